// Helpers of the HTML suites: fixture files and a scratch folder per test.
#ifndef VZ_TESTS_HTML_HTML_TEST_UTIL_H_
#define VZ_TESTS_HTML_HTML_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace html_test {

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string FixturePath(const std::string& name) {
  return std::string(VZ_HTML_FIXTURES) + "/" + name;
}

inline std::string Fixture(const std::string& name) { return ReadBytes(FixturePath(name)); }

inline std::wstring Wide(const std::string& ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

// A fresh folder under the test temporary folder, removed with its content.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::path(testing::TempDir()) / "vz-html-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Copies a fixture in and returns the copy's path.
  std::string CopyFixture(const std::string& name) const {
    const std::string target = File(name);
    WriteBytes(target, Fixture(name));
    return target;
  }

 private:
  std::string path_;
};

}  // namespace html_test

#endif  // VZ_TESTS_HTML_HTML_TEST_UTIL_H_
