// BSTR allocation and VARIANT ownership, copying and conversion.
#include "com/oleauto.h"
#include "com/olevariant.h"
#include "com/widestring.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Exercises counted strings and the tagged values that own them, from raw allocation through the
// wrapper classes to conversion between text and numbers. Tests that read SysLiveStringCount at
// the start expect the same number at the end, so a string left behind shows as a difference.
// Values are built zeroed with a given type, then filled in by the test. Text is read back by its
// stored length and without a look at vt, so the tests check the type separately.
std::u16string TextOf(const VARIANT& v) { return v.bstrVal ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : u""; }

// Sets only the type; the caller then fills the union member that goes with it, such as lVal for
// VT_I4.
VARIANT Make(VARTYPE vt) {
  VARIANT v{};  // value zeroed too: a VT_BSTR made here holds the null BSTR
  v.vt = vt;
  return v;
}

TEST(BstrTest, LengthPrefixedAndNullIsEmpty) {
  // Later counts are compared with this baseline and not with zero, so strings already alive in
  // the process do not matter.
  const long live = SysLiveStringCount();
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);

  // Three units of two bytes each: a search for the terminator would stop at length 1, while the
  // prefix must say 3 units and 6 bytes.
  const char16_t withZero[] = {u'a', 0, u'b'};
  BSTR s = SysAllocStringLen(withZero, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u) << "the prefix counts, not a search for 0";
  EXPECT_EQ(SysStringByteLen(s), 6u);
  EXPECT_EQ(s[3], 0) << "terminated";
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s) % 4, 0u);
  // An empty source still gets a block of its own, unlike the null source above, so two strings
  // are alive at the count below.
  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(SysLiveStringCount(), live + 2);
  SysFreeString(s);
  SysFreeString(empty);
  EXPECT_EQ(SysLiveStringCount(), live);
}

// Freed short strings are kept by size class and handed out again: every length around the class limits, made,
// freed and made again (also freed on another thread) keeps its own text, prefix and terminator, and the count
// balances. Run under valgrind's memcheck, this also shows that a reused block is never too small for its text.
TEST(BstrTest, ReusedBlocksHoldEveryLength) {
  const long live = SysLiveStringCount();
  constexpr UINT kLongest = 80;  // past the largest cached class
  auto textOf = [](UINT length, char16_t seed) {
    std::u16string text(length, u'\0');
    // Each round shifts the seed by one, so index 0 holds A in the first round and B in the
    // second. Text left over from a block's previous use would therefore not match.
    for (UINT i = 0; i < length; ++i) text[i] = static_cast<char16_t>(seed + i);
    return text;
  };
  // A failed ASSERT leaves only this lambda, so the loop that calls it goes on with the next
  // length.
  auto check = [&](BSTR s, UINT length, char16_t seed, const char* round) {
    ASSERT_NE(s, nullptr) << round << " length " << length;
    EXPECT_EQ(SysStringLen(s), length) << round;
    EXPECT_EQ(std::u16string(s, length), textOf(length, seed)) << round << " length " << length;
    EXPECT_EQ(s[length], 0) << round << " length " << length;
  };
  std::vector<BSTR> made;
  for (int round = 0; round < 3; ++round) {
    const char16_t seed = static_cast<char16_t>(u'A' + round);
    // Lengths are pushed in ascending order from 0, so the index into made is also the length;
    // clearing the vector after each round keeps that true.
    for (UINT length = 0; length <= kLongest; ++length)
      made.push_back(SysAllocStringLen(textOf(length, seed).data(), length));
    // The check waits until all 81 strings exist, so a block that overlaps another, or is written
    // past its end, has had its chance to spoil a neighbour.
    for (UINT length = 0; length <= kLongest; ++length) check(made[length], length, seed, "all alive");
    if (round == 1) {
      std::thread other([&made] {
        for (BSTR s : made) SysFreeString(s);
      });
      // The join makes sure all frees on the other thread are done before the next round allocates
      // and before made is cleared.
      other.join();
    } else {
      // Even lengths go first and odd ones second, so blocks come back in another order than they
      // were handed out.
      for (UINT length = 0; length <= kLongest; length += 2) SysFreeString(made[length]);  // half, then the rest
      for (UINT length = 1; length <= kLongest; length += 2) SysFreeString(made[length]);
    }
    made.clear();
  }
  EXPECT_EQ(SysLiveStringCount(), live);
}

// Long strings get blocks of their own, mapped in whole huge pages: lengths on both sides of where that starts
// (4 MiB blocks) and of a huge-page boundary keep every unit, their prefix and terminator, and free cleanly.
TEST(BstrTest, LongStringsKeepEveryUnit) {
  const long live = SysLiveStringCount();
  // 2097149 units take 4194298 bytes; with the 4-byte prefix and the 2-byte terminator that is
  // exactly 4194304. One unit less stays below the limit.
  constexpr UINT kMappedUnits = (4u << 20) / 2 - 3;  // the first length whose block is 4 MiB
  // The last two lengths do the same around 6 MiB: 3145725 units fill three 2 MiB pages exactly,
  // and one more unit spills over by two bytes.
  for (const UINT length : {kMappedUnits - 1, kMappedUnits, (6u << 20) / 2 - 3, (6u << 20) / 2 - 2}) {
    std::u16string text(length, u'\0');
    // The cycle of 26 letters does not divide a 2 MiB page (1048576 units leave 22 over), so a
    // page that ended up in the wrong place would show other letters.
    for (UINT i = 0; i < length; ++i) text[i] = static_cast<char16_t>(u'a' + i % 26);
    BSTR s = SysAllocStringLen(text.data(), length);
    ASSERT_NE(s, nullptr) << length;
    EXPECT_EQ(SysStringLen(s), length);
    EXPECT_EQ(s[length], 0) << length;
    // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would print both strings, millions
    // of units long.
    EXPECT_TRUE(std::u16string_view(s, length) == text) << length;
    BSTR blank = SysAllocStringLen(nullptr, length);  // room only: written by the caller
    ASSERT_NE(blank, nullptr) << length;
    // Writing the first and last unit touches both ends of the block, and the terminator behind
    // them must still be zero.
    blank[0] = blank[length - 1] = u'x';
    EXPECT_EQ(blank[length], 0) << length;
    SysFreeString(blank);
    SysFreeString(s);
  }
  EXPECT_EQ(SysLiveStringCount(), live);
}

TEST(BstrTest, WideStringHoldsTheEmptyTextAsNull) {
  const long live = SysLiveStringCount();
  {
    WideString empty(u"");
    EXPECT_EQ(empty.Bstr(), nullptr);
    WideString text(u"日本");
    WideString copy = text;
    EXPECT_NE(copy.Bstr(), text.Bstr());
    EXPECT_EQ(copy.View(), u"日本");
    // The move hands over the string that copy held, so together with text two strings are alive
    // and not three; the empty one adds none.
    WideString moved = std::move(copy);
    EXPECT_EQ(moved.Length(), 2u);
    EXPECT_EQ(SysLiveStringCount(), live + 2);
  }
  EXPECT_EQ(SysLiveStringCount(), live);
}

TEST(VariantTest, CopyAndClearOwnWhatTheyShould) {
  const long live = SysLiveStringCount();
  VARIANT text = Make(VT_BSTR);
  text.bstrVal = SysAllocString(u"abc");
  // The target starts with a type that owns nothing; the next copy into it meets a BSTR and has to
  // free that first.
  VARIANT copy = Make(VT_I4);
  ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
  EXPECT_NE(copy.bstrVal, text.bstrVal) << "the string is duplicated";
  EXPECT_EQ(TextOf(copy), u"abc");

  VARIANT_BOOL flag = VARIANT_TRUE;
  // With VT_BYREF the value holds the address of flag, so a plain copy duplicates the pointer,
  // while VariantCopyInd follows it and stores the boolean itself, without the VT_BYREF bit.
  VARIANT byRef = Make(VT_BOOL | VT_BYREF);
  byRef.pboolVal = &flag;
  ASSERT_EQ(VariantCopy(&copy, &byRef), S_OK) << "clears the BSTR it held";
  EXPECT_EQ(copy.pboolVal, &flag);
  ASSERT_EQ(VariantCopyInd(&copy, &byRef), S_OK);
  EXPECT_EQ(copy.vt, VT_BOOL);
  EXPECT_EQ(copy.boolVal, VARIANT_TRUE);

  EXPECT_EQ(VariantClear(&text), S_OK);
  EXPECT_EQ(text.vt, VT_EMPTY);
  EXPECT_EQ(VariantClear(&byRef), S_OK) << "a reference owns nothing";
  EXPECT_EQ(flag, VARIANT_TRUE);
  // copy is not cleared here: it ends as a plain boolean, and its duplicate of the text had to go
  // when byRef was copied over it.
  EXPECT_EQ(SysLiveStringCount(), live);

  // For an unknown type the clear must fail and leave vt as it was, not turn the value into
  // VT_EMPTY.
  VARIANT bad = Make(0x0FFF);
  EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
  EXPECT_EQ(bad.vt, 0x0FFF);
}

TEST(VariantTest, OleVariantFreesWhatItHolds) {
  const long live = SysLiveStringCount();
  {
    OleVariant text(u"置換");
    EXPECT_EQ(text.Get().vt, VT_BSTR);
    EXPECT_EQ(TextOf(text), u"置換");
    OleVariant copy = text;
    EXPECT_NE(copy.Get().bstrVal, text.Get().bstrVal);
    OleVariant empty(u"");
    EXPECT_EQ(empty.Get().vt, VT_BSTR);
    EXPECT_EQ(empty.Get().bstrVal, nullptr) << "the empty text is the null BSTR";
    // Only text and copy own a string. The scope closes before the last count so that the
    // destructors have run by then.
    EXPECT_EQ(SysLiveStringCount(), live + 2);
  }
  EXPECT_EQ(SysLiveStringCount(), live);
}

TEST(VariantTest, ChangeTypeToText) {
  struct Row {
    const char* name;
    VARIANT value;
    USHORT flags;
    HRESULT hr;
    std::u16string text;
  };
  auto i4 = [](std::int32_t n) { VARIANT v = Make(VT_I4); v.lVal = n; return v; };
  auto r8 = [](double d) { VARIANT v = Make(VT_R8); v.dblVal = d; return v; };
  auto boolean = [](VARIANT_BOOL b) { VARIANT v = Make(VT_BOOL); v.boolVal = b; return v; };
  const Row rows[] = {
      {"empty", Make(VT_EMPTY), 0, S_OK, u""},
      {"null", Make(VT_NULL), 0, DISP_E_TYPEMISMATCH, u""},
      {"integer", i4(-42), 0, S_OK, u"-42"},
      {"real", r8(1.5), 0, S_OK, u"1.5"},
      {"large real", r8(1e20), 0, S_OK, u"1E+20"},
      {"true as number", boolean(VARIANT_TRUE), 0, S_OK, u"-1"},
      {"false as number", boolean(VARIANT_FALSE), 0, S_OK, u"0"},
      {"any non-zero boolean is true", boolean(1), 0, S_OK, u"-1"},
      {"true as word", boolean(VARIANT_TRUE), VARIANT_ALPHABOOL, S_OK, u"True"},
  };
  const long live = SysLiveStringCount();
  for (const Row& row : rows) {
    // Starting from VT_EMPTY makes the failure check possible: the VT_NULL row must leave this
    // type in place.
    VARIANT out = Make(VT_EMPTY);
    EXPECT_EQ(VariantChangeType(&out, &row.value, row.flags, VT_BSTR), row.hr) << row.name;
    if (row.hr == S_OK) {
      EXPECT_EQ(out.vt, VT_BSTR) << row.name;
      EXPECT_EQ(TextOf(out), row.text) << row.name;
    } else {
      EXPECT_EQ(out.vt, VT_EMPTY) << "untouched on failure: " << row.name;
    }
    VariantClear(&out);
  }
  EXPECT_EQ(SysLiveStringCount(), live);
}

TEST(VariantTest, ChangeTypeFromText) {
  // One double column serves all target types: a true boolean is expected as -1, the numeric value
  // of VARIANT_TRUE, and 2.5 becomes the even neighbour 2.
  struct Row {
    const char* name;
    std::u16string text;
    VARTYPE to;
    HRESULT hr;
    double value;
  } rows[] = {
      {"integer", u" 12 ", VT_I4, S_OK, 12},
      {"rounds half to even", u"2.5", VT_I4, S_OK, 2},
      {"short overflow", u"40000", VT_I2, DISP_E_OVERFLOW, 0},
      {"not a number", u"12a", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"hex is not decimal", u"0x10", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"word true", u"TRUE", VT_BOOL, S_OK, -1},
      {"number to boolean", u"0", VT_BOOL, S_OK, 0},
      {"real", u"-0.25", VT_R8, S_OK, -0.25},
  };
  for (const Row& row : rows) {
    VARIANT text = Make(VT_BSTR);
    text.bstrVal = SysAllocStringLen(row.text.data(), static_cast<UINT>(row.text.size()));
    // Converting in place: the source's string must be freed only after the conversion succeeded.
    EXPECT_EQ(VariantChangeType(&text, &text, 0, row.to), row.hr) << row.name;
    if (row.hr == S_OK) {
      EXPECT_EQ(text.vt, row.to) << row.name;
      // Reads the member that belongs to the target type. VT_I2 needs no branch, since its only
      // row expects an overflow: 40000 is above 32767.
      const double got = row.to == VT_I4 ? text.lVal : row.to == VT_BOOL ? text.boolVal : text.dblVal;
      EXPECT_EQ(got, row.value) << row.name;
    } else {
      // After a failure the value must still be the string it was, and the clear below then frees
      // it.
      EXPECT_EQ(text.vt, VT_BSTR) << row.name;
    }
    VariantClear(&text);
  }
}

}  // namespace
