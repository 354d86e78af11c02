// A file system in memory for the targets that read and replace a document
// through the file-system seam when the file itself is not what they test:
// every run would otherwise write, sync and rename a file. Regular files
// only: reading, replacing, stat and removal; the other operations fail
// with ENOTSUP.
#ifndef VZ_FUZZ_MEMORY_FILE_SYSTEM_H_
#define VZ_FUZZ_MEMORY_FILE_SYSTEM_H_

#include <cerrno>
#include <cstddef>
#include <map>
#include <string>

#include "platform/framework/file_system.h"

namespace vz_fuzz {

class MemoryFileSystem : public fw::FileSystem {
 public:
  void Put(const std::string& path, const std::string& bytes) { files_[path] = bytes; }

  int ReadFile(const std::string& path, std::size_t maxBytes, std::string* bytes) override {
    const auto it = files_.find(path);
    if (it == files_.end()) return ENOENT;
    if (it->second.size() > maxBytes) return EFBIG;
    *bytes = it->second;
    return 0;
  }
  int ReplaceFile(const std::string& path, const std::string& bytes, unsigned) override {
    files_[path] = bytes;
    return 0;
  }
  int Stat(const std::string& path, bool, Info* info) override {
    const auto it = files_.find(path);
    if (it == files_.end()) return ENOENT;
    *info = Info();
    info->isRegular = true;
    info->size = it->second.size();
    info->mode = 0644;
    return 0;
  }
  int Remove(const std::string& path) override { return files_.erase(path) != 0 ? 0 : ENOENT; }
  int SyncFile(int) override { return ENOTSUP; }
  int Rename(const std::string&, const std::string&) override { return ENOTSUP; }
  int SyncFolder(const std::string&) override { return ENOTSUP; }
  int OpenLockFile(const std::string&, int*) override { return ENOTSUP; }
  int TryLock(int) override { return ENOTSUP; }
  int RealPath(const std::string&, std::string*) override { return ENOTSUP; }
  int ReadLink(const std::string&, std::string*) override { return ENOTSUP; }
  int OpenFile(const std::string&, int, unsigned, int*) override { return ENOTSUP; }
  int CreateTempFile(std::string*, int*) override { return ENOTSUP; }
  int RenameNoReplace(const std::string&, const std::string&) override { return ENOTSUP; }
  int MakeFolder(const std::string&, unsigned) override { return ENOTSUP; }
  int RemoveTree(const std::string&) override { return ENOTSUP; }
  int Walk(const std::string&, const Visitor&) override { return ENOTSUP; }

 private:
  std::map<std::string, std::string> files_;
};

}  // namespace vz_fuzz

#endif  // VZ_FUZZ_MEMORY_FILE_SYSTEM_H_
