// GUID text forms: parsing accepts exactly the registry form, printing gives it back in upper case.
#include "com/objbase.h"

#include <gtest/gtest.h>

namespace {

// Checks the braced text form of identifiers in both directions, in narrow and wide characters.
// Parsing must take either letter case, refuse other shapes and leave the target alone when it
// refuses; printing must give upper case, and parsing that result must give the same value again.
TEST(GuidTest, ParsesOnlyTheRegistryForm) {
  struct Row {
    const char* text;
    bool valid;
  } rows[] = {
      {"{3F4DACA4-160D-11D2-A8E9-00104B365C9F}", true},
      {"{3f4daca4-160d-11d2-a8e9-00104b365c9f}", true},
      {"{00000000-0000-0000-0000-000000000000}", true},
      {"3F4DACA4-160D-11D2-A8E9-00104B365C9F", false},    // no braces
      {"{3F4DACA4-160D-11D2-A8E9-00104B365C9F", false},   // no closing brace
      {"{3F4DACA4-160D-11D2-A8E900104B365C9F-}", false},  // dash misplaced
      {"{3F4DACA4-160D-11D2-A8E9-00104B365C9G}", false},  // not hex
      {"{3F4DACA4-160D-11D2-A8E9-00104B365C9F} ", false}, // trailing blank
      {"", false},
  };
  for (const Row& row : rows) {
    // Filled with a known identifier beforehand, so that a partial write by a failed parse would
    // show.
    GUID g = IID_IUnknown;
    EXPECT_EQ(GuidFromString(row.text, &g), row.valid) << row.text;
    if (!row.valid) {
      EXPECT_TRUE(g == IID_IUnknown) << "untouched on failure: " << row.text;
    }
  }
}

TEST(GuidTest, FieldsAndRoundTrip) {
  // constexpr has the literal parsed at compile time, which lets the static_asserts check the
  // fields.
  constexpr GUID g = GuidLiteral("{3f4dacb0-160d-11d2-a8e9-00104b365c9f}");
  static_assert(g.Data1 == 0x3F4DACB0 && g.Data2 == 0x160D && g.Data3 == 0x11D2);
  // The last two groups are stored byte by byte in text order: A8 and E9 first, 9F at the end.
  static_assert(g.Data4[0] == 0xA8 && g.Data4[1] == 0xE9 && g.Data4[7] == 0x9F);
  EXPECT_EQ(GuidToString(g), "{3F4DACB0-160D-11D2-A8E9-00104B365C9F}");
  EXPECT_EQ(GuidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");

  // The form has 32 digits, 4 dashes and 2 braces, 38 units in all, and the terminator makes 39.
  OLECHAR wide[39];
  EXPECT_EQ(StringFromGUID2(g, wide, 38), 0) << "one unit short of the terminator";
  ASSERT_EQ(StringFromGUID2(g, wide, 39), 39);
  CLSID back{};
  EXPECT_EQ(CLSIDFromString(wide, &back), S_OK);
  EXPECT_TRUE(back == g);
  EXPECT_EQ(CLSIDFromString(u"{3F4DACB0}", &back), CO_E_CLASSSTRING);
  // The length is right here, so it is the last unit, not a hex digit, that must cause the
  // refusal.
  EXPECT_EQ(CLSIDFromString(u"{3F4DACB0-160D-11D2-A8E9-00104B365C9\u00DF}", &back), CO_E_CLASSSTRING);
}

}  // namespace
