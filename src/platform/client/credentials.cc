#include "platform/client/credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "platform/framework/file_system.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/settings.h"

namespace wn {
namespace {

constexpr std::size_t kMaxTokenLength = 8192;
// A token file is one short line; reading stops well past any real token.
constexpr std::size_t kMaxFileBytes = 65536;

// Visible ASCII only: anything else could not travel in the Authorization
// header unchanged, and CR or LF would let it forge further headers.
bool IsValidToken(const std::string& token) {
  if (token.empty() || token.size() > kMaxTokenLength) return false;
  for (char c : token) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string CredentialsFilePath() {
  const std::string settings = ZUZodev::SettingsFilePath(reg_key::PRODUCT_KEY);
  if (settings.empty()) return std::string();
  const std::size_t slash = settings.rfind('/');
  if (slash == std::string::npos) return "credentials";
  return settings.substr(0, slash + 1) + "credentials";
}

TokenStatus ReadTokenFile(const std::string& path, std::string* token) {
  if (path.empty()) return TokenStatus::kMissing;
  // O_NONBLOCK keeps a FIFO planted under the name from blocking the open;
  // fstat below refuses anything but a regular file.
  int opened = -1;
  if (const int error =
          fw::CurrentFileSystem()->OpenFile(path, O_RDONLY | O_NOCTTY | O_NONBLOCK, 0, &opened)) {
    return error == ENOENT || error == ENOTDIR ? TokenStatus::kMissing : TokenStatus::kUnreadable;
  }
  Descriptor fd(opened);
  // The checks apply to the file actually opened, so a swap of the name
  // between check and read cannot slip another file in.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return TokenStatus::kUnreadable;
  if (info.st_uid != ::geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return TokenStatus::kInsecure;
  }

  std::string bytes;
  char buffer[4096];
  while (bytes.size() < kMaxFileBytes) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      WipeSecret(&bytes);
      return TokenStatus::kUnreadable;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  std::fill(std::begin(buffer), std::end(buffer), '\0');

  std::size_t end = bytes.find('\n');
  if (end == std::string::npos) end = bytes.size();
  std::size_t begin = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (begin < end && blank(bytes[begin])) ++begin;
  while (end > begin && blank(bytes[end - 1])) --end;
  std::string found = bytes.substr(begin, end - begin);
  WipeSecret(&bytes);
  if (!IsValidToken(found)) {
    WipeSecret(&found);
    return TokenStatus::kMalformed;
  }
  *token = std::move(found);
  return TokenStatus::kFound;
}

TokenStatus ReadAccessToken(std::string* token) {
  const char* variable = std::getenv(kTokenVariable);
  if (variable != nullptr && variable[0] != '\0') {
    std::string found(variable);
    if (!IsValidToken(found)) {
      WipeSecret(&found);
      return TokenStatus::kMalformed;
    }
    *token = std::move(found);
    return TokenStatus::kFound;
  }
  return ReadTokenFile(CredentialsFilePath(), token);
}

std::wstring DescribeTokenStatus(TokenStatus status) {
  const std::wstring file = fw::FromUtf8(CredentialsFilePath());
  switch (status) {
    case TokenStatus::kFound:
      return std::wstring();
    case TokenStatus::kMissing:
      return L"no access token: set VUVUZA_TOKEN or write the token into " + file;
    case TokenStatus::kInsecure:
      return L"the credentials file " + file +
             L" may be accessed by others or is not yours; it is ignored (chmod 600 it)";
    case TokenStatus::kUnreadable:
      return L"the credentials file " + file + L" cannot be read";
    case TokenStatus::kMalformed:
      return L"the access token is empty, too long or not visible ASCII";
  }
  return std::wstring();
}

void WipeSecret(std::string* text) {
  volatile char* bytes = text->data();
  for (std::size_t i = 0; i < text->size(); ++i) bytes[i] = '\0';
  text->clear();
}

}  // namespace wn
