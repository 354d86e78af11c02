// The credentials file on any bytes, read as the service client reads the
// author's token. What must hold:
// - nothing throws;
// - the token found is the file's first line trimmed of blanks, and is
//   visible ASCII of at most 8192 bytes; a file whose first line is not such
//   a token is malformed and gives no token;
// - round trip: a token found, written alone on a line, reads back equal;
// - a status other than found has a description.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/client/credentials.h"

namespace {

// What the first line of the file says, trimmed as the reader trims it.
std::string ExpectedToken(const std::string& bytes) {
  std::size_t end = bytes.find('\n');
  if (end == std::string::npos) end = bytes.size();
  std::size_t begin = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (begin < end && blank(bytes[begin])) ++begin;
  while (end > begin && blank(bytes[end - 1])) --end;
  return bytes.substr(begin, end - begin);
}

bool Visible(const std::string& token) {
  if (token.empty() || token.size() > 8192) return false;
  for (char c : token) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

void WriteOwnerOnly(const std::string& path, const std::string& bytes) {
  vz_fuzz::WriteBytes(path, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  VZ_REQUIRE(::chmod(path.c_str(), 0600) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vz_fuzz::ScratchDir scratch;
  static const std::string path = scratch.File("credentials");
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  WriteOwnerOnly(path, bytes);

  std::string token = "untouched";
  const wn::TokenStatus status = wn::ReadTokenFile(path, &token);
  const std::string expected = ExpectedToken(bytes.substr(0, 65536));
  if (Visible(expected)) {
    VZ_REQUIRE(status == wn::TokenStatus::kFound);
    VZ_REQUIRE(token == expected);
  } else {
    VZ_REQUIRE(status == wn::TokenStatus::kMalformed);
    VZ_REQUIRE(token == "untouched");
  }
  if (status != wn::TokenStatus::kFound) VZ_REQUIRE(!wn::DescribeTokenStatus(status).empty());
  if (status != wn::TokenStatus::kFound) return 0;

  WriteOwnerOnly(path, token + "\n");
  std::string again;
  VZ_REQUIRE(wn::ReadTokenFile(path, &again) == wn::TokenStatus::kFound);
  VZ_REQUIRE(again == token);
  return 0;
}
