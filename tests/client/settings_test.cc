/*
 * Checks that registry-style lookups by key, section and name are answered from an INI file, and
 * which file a key leads to. SettingsFilePath is tested directly for the location, and
 * GetRegistryItem for parsing, mostly through the two helpers Text and Number. Tests write a file
 * into an IsolatedHome and look values up straight afterwards. Several rewrite the same file
 * within one test, so a lookup must see the current content and not an earlier copy.
 */
#include "platform/utility/settings.h"

#include <gtest/gtest.h>

#include "client/test_env.h"

namespace {

using vz_test::IsolatedHome;
using vz_test::WriteFile;
namespace reg = wn::reg_key;

// Calls the overload without a default, for which the tests expect empty text when nothing is
// found.
std::wstring Text(const std::wstring& name, const std::wstring& section = L"Common") {
  return GetRegistryItem(reg::PRODUCT_KEY, section, name);
}
// The default is 0, so a missing value and a stored 0 look alike. Tests that must tell them apart
// call GetRegistryItem with another default.
int Number(const std::wstring& name, const std::wstring& section = L"Common") {
  return GetRegistryItem(reg::PRODUCT_KEY, section, name, 0);
}

TEST(SettingsLocation, FollowsTheVariablesInOrder) {
  IsolatedHome home;
  const std::string root = home.root().string();
  // VUVUZA_SETTINGS names the file whatever the key.
  EXPECT_EQ(ZUZodev::SettingsFilePath(reg::PRODUCT_KEY), home.settings().string());
  EXPECT_EQ(ZUZodev::SettingsFilePath(L"Other\\Key"), home.settings().string());

  // From here on the key matters: its segments become folders and the last one gets the .ini
  // ending.
  home.env().Unset("VUVUZA_SETTINGS");
  EXPECT_EQ(ZUZodev::SettingsFilePath(reg::PRODUCT_KEY),
            root + "/config/Software/Orvane/Scrivane/16/x64.ini");
  // Forward slashes and doubled separators in the key make the same file.
  EXPECT_EQ(ZUZodev::SettingsFilePath(L"\\Software//Orvane\\Scrivane/16\\x64\\"),
            root + "/config/Software/Orvane/Scrivane/16/x64.ini");

  // An empty or relative XDG_CONFIG_HOME falls back to $HOME/.config.
  for (const char* xdg : {"", "relative/config"}) {
    home.env().Set("XDG_CONFIG_HOME", xdg);
    EXPECT_EQ(ZUZodev::SettingsFilePath(L"Software\\A"), root + "/home/.config/Software/A.ini")
        << "XDG_CONFIG_HOME=" << xdg;
  }
}

TEST(SettingsLocation, KeyThatClimbsOutHasNoFile) {
  IsolatedHome home;
  // Needed because a set VUVUZA_SETTINGS names the file for every key, which would hide the check
  // of the key itself.
  home.env().Unset("VUVUZA_SETTINGS");
  // A segment of one or two dots rejects the whole key, and so does a key with no segments, such
  // as the empty one or one made of separators only.
  for (const wchar_t* key : {L"Software\\..\\..\\etc\\passwd", L"..", L"a\\.\\b", L"", L"\\\\"}) {
    EXPECT_EQ(ZUZodev::SettingsFilePath(key), "") << std::wstring(key).size();
  }
  // A key without a file behaves like a missing value, so the caller gets its default.
  EXPECT_EQ(GetRegistryItem(L"..\\x", L"Common", L"Name", L"fallback"), L"fallback");
}

TEST(Settings, ReadsTextAndNumberFromTheIni) {
  IsolatedHome home;
  // The literal for the Unicode value is split because a hex escape takes in every hex digit that
  // follows; unsplit, the final e would become part of \x9F.
  WriteFile(home.settings(),
            "; settings of the review component\r\n"
            "[Other]\r\n"
            "WendrelPath = http://wrong.example/\r\n"
            "\r\n"
            "[ common ]\r\n"
            "# the service\r\n"
            "wendrelpath =  https://reviews.example.com/api/#frag  \r\n"
            "EnableWendrelServices=1\r\n"
            "Quoted = \"  padded value \"\r\n"
            "Empty =\r\n"
            "EnableWendrelServices=0\r\n"
            "Unicode = Gr\xC3\xBC\xC3\x9F"
            "e\r\n"
            "not a pair\r\n");
  // Section and name match regardless of case and surrounding blanks. A # inside a value is kept,
  // although it starts a comment at the beginning of a line.
  EXPECT_EQ(Text(reg::value::WENDREL_PATH), L"https://reviews.example.com/api/#frag");
  EXPECT_EQ(Number(reg::value::ENABLE_WENDREL_SERVICES), 1);  // the first occurrence wins
  // Quotes are removed but protect the blanks inside them, which would otherwise be trimmed.
  EXPECT_EQ(Text(L"Quoted"), L"  padded value ");
  EXPECT_EQ(Text(L"Unicode"), L"Gr\u00fc\u00dfe");
  // A name that is present without a value gives empty text, not the default.
  EXPECT_EQ(GetRegistryItem(reg::PRODUCT_KEY, L"Common", L"Empty", L"def"), L"");
  EXPECT_EQ(Text(reg::value::WENDREL_PATH, L"Other"), L"http://wrong.example/");
}

TEST(Settings, MissingFileSectionOrNameGiveEmptyTextAndZero) {
  IsolatedHome home;
  EXPECT_EQ(Text(reg::value::WENDREL_PATH), L"");
  EXPECT_EQ(Number(reg::value::ENABLE_WENDREL_SERVICES), 0);
  EXPECT_EQ(GetRegistryItem(reg::PRODUCT_KEY, L"Common", L"X", L"def"), L"def");
  EXPECT_EQ(GetRegistryItem(reg::PRODUCT_KEY, L"Common", L"X", 7), 7);

  // The wanted name exists here, but in another section, so it must not be found under Common.
  WriteFile(home.settings(), "[Elsewhere]\nEnableWendrelServices=1\n[Common]\nA=1\n");
  EXPECT_EQ(Number(reg::value::ENABLE_WENDREL_SERVICES), 0);
  EXPECT_EQ(Text(reg::value::WENDREL_PATH), L"");
  EXPECT_EQ(Text(L"A", L"Missing"), L"");
  EXPECT_EQ(Text(L""), L"");
}

TEST(Settings, NumberForms) {
  IsolatedHome home;
  const struct {
    const char* text;
    int expected;  // with the default 0; -99 marks "default used"
  } cases[] = {
      {"1", 1},
      {" 42 ", 42},
      {"-3", -3},
      {"+8", 8},
      {"true", 1},
      {"Yes", 1},
      {"ON", 1},
      {"false", 0},
      {"off", 0},
      {"no", 0},
      {"", -99},
      {"abc", -99},
      {"1x", -99},
      {"0x10", -99},
      {"99999999999", -99},
      {"2147483647", 2147483647},
      {"1 2", -99},
      {"\xEF\xBC\x91", -99},  // a full-width digit is not a number
  };
  for (const auto& c : cases) {
    WriteFile(home.settings(), std::string("[Common]\nN=") + c.text + "\n");
    // With -99 as the default, rejected text stays distinct from false, off and no, which give 0.
    // The largest int is accepted, while 99999999999 does not fit and yields the default.
    EXPECT_EQ(GetRegistryItem(reg::PRODUCT_KEY, L"Common", L"N", -99), c.expected)
        << "value '" << c.text << "'";
  }
}

TEST(Settings, ByteOrderMarksAndUtf16) {
  IsolatedHome home;
  // Unless the mark is skipped, the first line would not begin with a bracket and the section
  // would be lost.
  WriteFile(home.settings(), "\xEF\xBB\xBF[Common]\nWendrelPath=http://bom.example/\n");
  EXPECT_EQ(Text(reg::value::WENDREL_PATH), L"http://bom.example/");

  // UTF-16LE with a mark, as Windows editors save INI files.
  const std::wstring text = L"[Common]\r\nWendrelPath=http://w\u00e9/\U0001F600\r\n";
  std::string le = "\xFF\xFE";
  for (wchar_t c : text) {
    // Writes one 16-bit unit with its low byte first, so 0xE9 becomes the bytes E9 00.
    auto emit = [&le](unsigned unit) {
      le.push_back(static_cast<char>(unit & 0xFF));
      le.push_back(static_cast<char>(unit >> 8));
    };
    const unsigned cp = static_cast<unsigned>(c);
    // Where wchar_t has 32 bits, the emoji is a single element and must be split into a surrogate
    // pair. For 0x1F600 the offset is 0xF600, which gives 0xD83D and then 0xDE00.
    if (cp >= 0x10000) {
      emit(0xD800 + ((cp - 0x10000) >> 10));
      emit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      emit(cp);
    }
  }
  WriteFile(home.settings(), le);
  EXPECT_EQ(Text(reg::value::WENDREL_PATH), L"http://w\u00e9/\U0001F600");
}

TEST(Settings, DefaultLocationUnderTheConfigFolder) {
  IsolatedHome home;
  home.env().Unset("VUVUZA_SETTINGS");
  WriteFile(home.root() / "config/Software/Orvane/Scrivane/16/x64.ini",
            "[Common]\nEnableWendrelServices=1\nWendrelPath=http://127.0.0.1:9/\n");
  EXPECT_EQ(Number(reg::value::ENABLE_WENDREL_SERVICES), 1);
  EXPECT_EQ(Text(reg::value::WENDREL_PATH), L"http://127.0.0.1:9/");
}

TEST(Settings, FolderOrHugeFileIsNoSettingsFile) {
  IsolatedHome home;
  std::filesystem::create_directories(home.settings());
  EXPECT_EQ(Text(reg::value::WENDREL_PATH), L"");
  // The folder occupies the path of the file, so it has to be removed before WriteFile can create
  // one.
  std::filesystem::remove(home.settings());
  // The pair stands at the very top, followed by 2 MiB of line breaks, so only the size explains
  // the empty answer.
  WriteFile(home.settings(), "[Common]\nA=b\n" + std::string(2 << 20, '\n'));
  EXPECT_EQ(Text(L"A"), L"");
}

}  // namespace
