/*
 * Checks the text form, creation and comparison of GUIDs, including the error code for a null
 * output pointer.
 */
#include "platform/framework/guid.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Guid, TextFormIsLowerCaseGroupsOfHexDigits) {
  // Data1 to Data3 print as whole numbers, while Data4 prints byte by byte with a dash after its
  // second byte: 0x88, 0x3F gives 883f.
  const GUID guid{0x1B4E28BA, 0x2FA1, 0x11D2, {0x88, 0x3F, 0x00, 0x16, 0xD3, 0xCC, 0xA4, 0x27}};
  EXPECT_EQ(fw::GuidToString(guid), L"1b4e28ba-2fa1-11d2-883f-0016d3cca427");
  const GUID zero{};
  EXPECT_EQ(fw::GuidToString(zero), L"00000000-0000-0000-0000-000000000000");
}

TEST(Guid, NewGuidsAreRandomVersionFourAndUnique) {
  std::set<std::wstring> seen;
  for (int i = 0; i < 1000; ++i) {
    GUID guid;
    ASSERT_EQ(CoCreateGuid(&guid), S_OK);
    const std::wstring text = fw::GuidToString(guid);
    ASSERT_EQ(text.size(), 36u);
    // Groups of 8 and 4 digits with their dashes take 14 places, so index 14 starts the third
    // group and index 19 the fourth.
    EXPECT_EQ(text[14], L'4') << text;                                            // version
    EXPECT_NE(std::wstring(L"89ab").find(text[19]), std::wstring::npos) << text;  // variant
    EXPECT_TRUE(seen.insert(text).second) << "repeated " << text.c_str();
  }
}

TEST(Guid, NullPointerIsRefused) { EXPECT_EQ(CoCreateGuid(nullptr), E_POINTER); }

TEST(Guid, EqualityComparesAllBytes) {
  const GUID a{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  GUID b = a;
  EXPECT_TRUE(a == b);
  b.Data4[7] = 12;
  EXPECT_TRUE(a != b);
}

}  // namespace
