// Variant-to-text: each kind's text form, by value and by reference, and the conversion error of a null.
#include "vcl/variants.h"

#include "win/codepage.h"

#include <gtest/gtest.h>

namespace {

// Checks how VarToStr turns a VARIANT into text: directly, through a by-reference pointer, and as
// a cast error for kinds that have no text form. Each case starts from a zeroed VARIANT with its
// tag set, and the union member that belongs to the tag is filled in afterwards where a value is
// needed.
VARIANT Make(VARTYPE vt) {
  VARIANT v{};  // value zeroed too: a VT_BSTR made here holds the null BSTR
  v.vt = vt;
  return v;
}

TEST(VariantsTest, TextForms) {
  auto i4 = [](std::int32_t n) { VARIANT v = Make(VT_I4); v.lVal = n; return v; };
  auto i2 = [](std::int16_t n) { VARIANT v = Make(VT_I2); v.iVal = n; return v; };
  auto r8 = [](double d) { VARIANT v = Make(VT_R8); v.dblVal = d; return v; };
  auto boolean = [](VARIANT_BOOL b) { VARIANT v = Make(VT_BOOL); v.boolVal = b; return v; };
  // Reals are rounded to 15 significant digits, so 2/3 ends in 7. The exponent form starts between
  // 0.0001 and 0.00001 and has neither a plus sign nor padding zeros.
  struct Row {
    const char* name;
    VARIANT value;
    std::string text;
  } rows[] = {
      {"empty", Make(VT_EMPTY), ""},
      {"null BSTR", Make(VT_BSTR), ""},
      {"integer", i4(-2147483647 - 1), "-2147483648"},
      {"small integer", i2(7), "7"},
      {"real", r8(1.5), "1.5"},
      {"real, small", r8(0.0001), "0.0001"},
      {"real, exponent", r8(1e-5), "1E-5"},
      {"real, large", r8(1e20), "1E20"},
      {"real, 15 digits", r8(2.0 / 3.0), "0.666666666666667"},
      {"true", boolean(VARIANT_TRUE), "True"},
      {"any non-zero is true", boolean(1), "True"},
      {"false", boolean(VARIANT_FALSE), "False"},
  };
  for (const Row& row : rows) EXPECT_EQ(VarToStr(row.value), row.text) << row.name;
}

TEST(VariantsTest, StringsNarrowAndReferencesAreFollowed) {
  // Taken before the first allocation, so the later comparison does not depend on strings already
  // alive.
  const long live = SysLiveStringCount();
  VARIANT text = Make(VT_BSTR);
  text.bstrVal = SysAllocString(u"日本語\r\nabc");
  EXPECT_EQ(VarToStr(text), WideToAnsi(u"日本語\r\nabc"));
  VARIANT byRef = Make(VT_BSTR | VT_BYREF);
  // Borrows the string that text owns: only text is cleared, and byRef must not be used after
  // that.
  byRef.pbstrVal = &text.bstrVal;
  EXPECT_EQ(VarToStr(byRef), WideToAnsi(u"日本語\r\nabc"));
  VariantClear(&text);
  EXPECT_EQ(SysLiveStringCount(), live) << "the by-reference copy is freed";

  VARIANT inner = Make(VT_I4);
  inner.lVal = 5;
  VARIANT variantRef = Make(VT_VARIANT | VT_BYREF);
  // Here the reference leads to a whole VARIANT, whose own tag then decides the text form.
  variantRef.pvarVal = &inner;
  EXPECT_EQ(VarToStr(variantRef), "5");
}

TEST(VariantsTest, KindsWithoutTextRaiseTheCastError) {
  struct Row {
    VARTYPE vt;
    std::u16string message;
  } rows[] = {
      {VT_NULL, u"Null型から String 型へのバリアント型変換はできません"},
      {VT_ERROR, u"Error型から String 型へのバリアント型変換はできません"},
      {VT_UNKNOWN, u"Unknown型から String 型へのバリアント型変換はできません"},
  };
  for (const Row& row : rows) {
    VARIANT v = Make(row.vt);
    v.punkVal = nullptr;
    try {
      VarToStr(v);
      // ADD_FAILURE, unlike FAIL, lets the remaining rows run.
      ADD_FAILURE() << row.vt;
    } catch (const EVariantTypeCastError& e) {
      EXPECT_EQ(e.Message(), WideToAnsi(row.message));
    }
  }
}

}  // namespace
