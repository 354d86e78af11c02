/*
 * Pins down where an access token comes from and when it is refused: the environment variable is
 * asked first, then the first line of a credentials file that must be private to its owner. Each
 * test builds an IsolatedHome, which points the environment at a temporary folder, puts a file of
 * some shape there, and compares the status and the token text from ReadAccessToken. The home has
 * to exist before the first call, because the paths are derived from environment variables.
 */
#include "platform/client/credentials.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "client/test_env.h"

namespace {

using vz_test::IsolatedHome;
using vz_test::WriteFile;
using wn::TokenStatus;

TEST(Credentials, FileLivesBesideTheSettingsFile) {
  IsolatedHome home;
  EXPECT_EQ(wn::CredentialsFilePath(), home.credentials().string());
  // Without that variable the path is built from XDG_CONFIG_HOME, which IsolatedHome sets to the
  // config folder under its root.
  home.env().Unset("VUVUZA_SETTINGS");
  EXPECT_EQ(wn::CredentialsFilePath(),
            (home.root() / "config/Software/Orvane/Scrivane/16/credentials").string());
}

TEST(Credentials, EnvironmentWinsOverTheFile) {
  IsolatedHome home;
  WriteFile(home.credentials(), "file-token\n");
  home.env().Set("VUVUZA_TOKEN", "env-token");
  std::string token;
  EXPECT_EQ(wn::ReadAccessToken(&token), TokenStatus::kFound);
  EXPECT_EQ(token, "env-token");

  home.env().Set("VUVUZA_TOKEN", "");  // empty counts as unset
  EXPECT_EQ(wn::ReadAccessToken(&token), TokenStatus::kFound);
  EXPECT_EQ(token, "file-token");

  // The file still holds a good token here, so kMalformed shows that a bad variable is reported
  // and does not fall back to the file.
  home.env().Set("VUVUZA_TOKEN", "two words");
  // The string still holds "file-token" from the call before; without the clear, the check below
  // would fail unless the call emptied it.
  token.clear();
  EXPECT_EQ(wn::ReadAccessToken(&token), TokenStatus::kMalformed);
  EXPECT_EQ(token, "");
}

TEST(Credentials, FileReadableByOthersIsRefused) {
  IsolatedHome home;
  const struct {
    mode_t mode;
    TokenStatus expected;
  } cases[] = {
      {0600, TokenStatus::kFound},    {0400, TokenStatus::kFound},
      {0700, TokenStatus::kFound},    {0640, TokenStatus::kInsecure},
      {0604, TokenStatus::kInsecure}, {0644, TokenStatus::kInsecure},
      {0620, TokenStatus::kInsecure}, {0602, TokenStatus::kInsecure},
      {0610, TokenStatus::kInsecure}, {0666, TokenStatus::kInsecure},
  };
  // Any permission bit for group or others means refusal, even execute alone as in 0610, while the
  // owner's bits make no difference.
  for (const auto& c : cases) {
    // All cases write the same bytes on purpose. After the 0400 case an ordinary user cannot
    // reopen the file for writing, so the old content stays and only the chmod in WriteFile takes
    // effect.
    WriteFile(home.credentials(), "s3cret-token\n", c.mode);
    std::string token;
    EXPECT_EQ(wn::ReadAccessToken(&token), c.expected) << std::oct << c.mode;
    EXPECT_EQ(token, c.expected == TokenStatus::kFound ? "s3cret-token" : "") << std::oct << c.mode;
  }
}

TEST(Credentials, SymlinkIsJudgedByItsTarget) {
  IsolatedHome home;
  const auto target = home.root() / "elsewhere" / "token";
  WriteFile(target, "linked-token\n", 0644);
  // WriteFile has created only the target's folder so far, and the link needs its own parent.
  std::filesystem::create_directories(home.credentials().parent_path());
  std::filesystem::create_symlink(target, home.credentials());
  std::string token;
  EXPECT_EQ(wn::ReadAccessToken(&token), TokenStatus::kInsecure);
  ::chmod(target.c_str(), 0600);
  EXPECT_EQ(wn::ReadAccessToken(&token), TokenStatus::kFound);
  EXPECT_EQ(token, "linked-token");
}

TEST(Credentials, FileNotOwnedByTheUserIsRefused) {
  // Only root may give a file to another user, so the test is skipped for everyone else.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
  IsolatedHome home;
  WriteFile(home.credentials(), "someone-elses\n", 0600);
  ASSERT_EQ(::chown(home.credentials().c_str(), 4242, 4242), 0);
  std::string token;
  // Mode 0600 passes in the tests above, so the owner alone accounts for this refusal.
  EXPECT_EQ(wn::ReadAccessToken(&token), TokenStatus::kInsecure);
}

TEST(Credentials, ContentForms) {
  IsolatedHome home;
  const struct {
    std::string bytes;
    TokenStatus expected;
    std::string token;
  } cases[] = {
      {"  abc.DEF-123_~+/=  \r\nsecond line\n", TokenStatus::kFound, "abc.DEF-123_~+/="},
      {"no-newline", TokenStatus::kFound, "no-newline"},
      {"", TokenStatus::kMalformed, ""},
      {"\n\ntoken-on-line-3\n", TokenStatus::kMalformed, ""},  // the first line holds it
      {"tab\tinside\n", TokenStatus::kMalformed, ""},
      {"caf\xC3\xA9\n", TokenStatus::kMalformed, ""},
      {std::string(9000, 'a'), TokenStatus::kMalformed, ""},
  };
  for (const auto& c : cases) {
    WriteFile(home.credentials(), c.bytes, 0600);
    std::string token;
    // The message is cut to 40 bytes to keep the 9000-byte case readable. That case consists of
    // acceptable characters only, so its length is what makes it malformed.
    EXPECT_EQ(wn::ReadAccessToken(&token), c.expected) << c.bytes.substr(0, 40);
    EXPECT_EQ(token, c.token);
  }
}

TEST(Credentials, MissingOrNotAFile) {
  IsolatedHome home;
  std::string token;
  EXPECT_EQ(wn::ReadAccessToken(&token), TokenStatus::kMissing);
  std::filesystem::create_directories(home.credentials());
  EXPECT_EQ(wn::ReadAccessToken(&token), TokenStatus::kUnreadable);
  // The folder must go first, since mkfifo fails when the path already exists.
  std::filesystem::remove(home.credentials());
  // Nobody writes to this pipe, so an ordinary blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(home.credentials().c_str(), 0600), 0);
  EXPECT_EQ(wn::ReadAccessToken(&token), TokenStatus::kUnreadable);  // and does not block
  EXPECT_EQ(token, "");
}

TEST(Credentials, DescriptionsNameTheFileButNoToken) {
  IsolatedHome home;
  WriteFile(home.credentials(), "visible-secret\n", 0644);
  std::string token;
  ASSERT_EQ(wn::ReadAccessToken(&token), TokenStatus::kInsecure);
  const std::wstring text = wn::DescribeTokenStatus(TokenStatus::kInsecure);
  EXPECT_NE(text.find(L"credentials"), std::wstring::npos);
  // The file really contains this text, so finding it in the description would mean that a token
  // leaks into messages.
  EXPECT_EQ(text.find(L"visible-secret"), std::wstring::npos);
  EXPECT_NE(wn::DescribeTokenStatus(TokenStatus::kMissing).find(L"VUVUZA_TOKEN"),
            std::wstring::npos);
}

}  // namespace
