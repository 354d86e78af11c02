// Where the review service client finds the author's access token: the
// environment variable VUVUZA_TOKEN, or else the file "credentials" in the
// folder of the settings file. Like a private key, the file is refused when
// anyone but its owner may access it. The token is only ever read; nothing
// here writes, logs or reports it.
#ifndef VZ_PLATFORM_CLIENT_CREDENTIALS_H_
#define VZ_PLATFORM_CLIENT_CREDENTIALS_H_

#include <string>

namespace wn {

enum class TokenStatus {
  kFound,       // *token holds the token
  kMissing,     // no variable and no credentials file
  kInsecure,    // the file is not the user's own, or group or others may access it
  kUnreadable,  // the file exists but cannot be read, or is not a regular file
  kMalformed,   // empty, too long, or not visible ASCII (it must fit an HTTP header)
};

// Name of the environment variable that may hold the token.
inline constexpr const char* kTokenVariable = "VUVUZA_TOKEN";

// The credentials file: "credentials" beside the settings file of
// wn::reg_key::PRODUCT_KEY. Empty when there is no settings location.
std::string CredentialsFilePath();

// Reads the token from `path`: its first line, trimmed of blanks.
TokenStatus ReadTokenFile(const std::string& path, std::string* token);

// The default token source: $VUVUZA_TOKEN when set and not empty, else the
// credentials file.
TokenStatus ReadAccessToken(std::string* token);

// A short explanation of a status that is not kFound, naming the variable
// and, for file problems, the file; never the token.
std::wstring DescribeTokenStatus(TokenStatus status);

// Overwrites the text's bytes before clearing it, so a token does not linger
// in freed memory.
void WipeSecret(std::string* text);

}  // namespace wn

#endif  // VZ_PLATFORM_CLIENT_CREDENTIALS_H_
