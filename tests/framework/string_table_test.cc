/*
 * Pins the exact wording of the texts that fw::LoadString gives for known ids, and the empty text
 * for others.
 */
#include "platform/framework/string_table.h"

#include <gtest/gtest.h>

namespace {

TEST(StringTable, HoldsTheModuleTextsExactly) {
  EXPECT_EQ(fw::LoadString(2000),
            L"Failed to authenticate. Please make sure you have signed in using your Orvane ID. "
            L"To Sign In, use Help > Sign In.");
  // The placeholder comes back unfilled; formatting is left to the caller.
  EXPECT_EQ(fw::LoadString(2001), L"Failed to authenticate. Error code: %ld");
  EXPECT_EQ(fw::LoadString(2002), L"No Orvane Wendrel account exists for your Orvane ID.");
  EXPECT_EQ(fw::LoadString(2003), L"Me");
  EXPECT_EQ(fw::LoadString(fw::kIdsMe), L"Me");
}

TEST(StringTable, UnknownIdsGiveEmptyText) {
  // 1999 and 2004 are the direct neighbours of the known range 2000 to 2003.
  for (unsigned id : {0u, 1u, 1999u, 2004u, 0xFFFFFFFFu}) {
    EXPECT_EQ(fw::LoadString(id), L"") << id;
  }
}

}  // namespace
