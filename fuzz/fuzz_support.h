// Shared by the fuzz targets: the check that ends a run as a crash naming
// what failed, and a private scratch folder for files (on a memory file
// system when there is one, since every store write flushes to disk),
// removed when the process ends.
#ifndef VZ_FUZZ_FUZZ_SUPPORT_H_
#define VZ_FUZZ_FUZZ_SUPPORT_H_

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vz_fuzz {

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

// Ends the run as a crash, naming the check, when condition is false.
#define VZ_REQUIRE(condition) \
  ((condition) ? static_cast<void>(0) : ::vz_fuzz::Fail(#condition, __FILE__, __LINE__))

class ScratchDir {
 public:
  ScratchDir() {
    std::string base = "/dev/shm";
    if (::access(base.c_str(), W_OK) != 0) {
      const char* tmp = std::getenv("TMPDIR");
      base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    std::string pattern = base + "/vz_fuzz_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("vz_fuzz: mkdtemp");
      std::abort();
    }
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Replaces the file at path with size bytes of data; aborts when it cannot,
// since every later step would then test nothing.
inline void WriteBytes(const std::string& path, const unsigned char* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
    std::perror("vz_fuzz: writing the store file");
    std::abort();
  }
}

// The whole file at path; aborts when it cannot be read.
inline std::string ReadBytes(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    std::perror("vz_fuzz: reading a file");
    std::abort();
  }
  std::string bytes;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

inline bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace vz_fuzz

#endif  // VZ_FUZZ_FUZZ_SUPPORT_H_
