// TStringList and TStrings::IndexOf: whole-text search that ignores letter case in every script, and the
// positions that Insert accepts.
#include <gtest/gtest.h>

#include "vcl/classes.h"
#include "vcl/sysutils.h"
#include "win/codepage.h"

namespace {

// Each literal goes through WideToAnsi, so the entries hold the same encoding as the texts that
// IndexOf is given below. Add keeps order and duplicates, which the expected positions rely on.
TStringList ListOf(std::initializer_list<std::u16string> texts) {
  TStringList list;
  for (const auto& text : texts) list.Add(WideToAnsi(text));
  return list;
}

TEST(StringList, IndexOfComparesWholeTextsIgnoringCase) {
  struct Row {
    const char* name;
    std::u16string wanted;
    int expected;
  };
  // "abc" stands at 0 and again at 6, so a search from the end would give itself away by returning
  // 6. "ABCD" at 1 is there to tempt the "ab" and "abcde" rows, and the empty entry at 5 must be
  // found like any other text.
  const TStringList list = ListOf({u"abc", u"ABCD", u"Äpfel", u"ＦＵＬＬ", u"Σίσυφος", u"", u"abc"});
  const Row rows[] = {
      {"exact", u"abc", 0},
      {"other case finds the first equal entry", u"ABC", 0},
      {"a prefix is no match", u"ab", -1},
      {"a longer text is no match", u"abcde", -1},
      {"Latin-1 letters", u"äPFEL", 2},
      {"full-width letters", u"ｆｕｌｌ", 3},
      {"Greek", u"ΣΊΣΥΦΟΣ", 4},
      {"the empty text", u"", 5},
      {"absent", u"xyz", -1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(list.IndexOf(WideToAnsi(row.wanted)), row.expected) << row.name;
  }
}

TEST(StringList, InsertTakesPositionsFromZeroToCount) {
  TStringList list;
  list.Insert(0, "b");
  list.Insert(0, "a");
  // The list holds two entries here, so position 2 equals the count and Insert appends: a, b
  // becomes a, b, c.
  list.Insert(2, "c");
  EXPECT_EQ(list.Add("d"), 3);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Strings(0) + list.Strings(1) + list.Strings(2) + list.Strings(3), "abcd");
  // With four entries, 4 would still append and 5 is the first position past the range. The count
  // checked last shows that a rejected Insert adds nothing.
  EXPECT_THROW(list.Insert(5, "x"), Exception);
  EXPECT_THROW(list.Insert(-1, "x"), Exception);
  EXPECT_EQ(list.Count(), 4);
}

}  // namespace
