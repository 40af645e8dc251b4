// The RegExp object through its slots: defaults, flags, what Test, Execute and Replace answer, how the pattern
// is compiled (lazily, and afresh after a change), the replacement variant's conversion, and the failures:
// HRESULT 0x800A0000 + the engine's number with an error object carrying the source and the description.
#include "com_test_support.h"

#include "com/comptr.h"

#include <vector>

namespace regexp_test {
namespace {

// Drives one RegExp object, regExp_, through its properties and through Test, Execute and Replace,
// and compares the answers with tables. Configure writes the pattern and all three flags, and
// TestText, ExecuteText and ReplaceText then run one operation each and turn its result into a
// plain value. Settings stay in the object from one call to the next, so a table row has to write
// everything it depends on. Engine failures are expected as 0x800A0000 plus the number: 5017 is
// 0x1399, which gives 0x800A1399.
constexpr HRESULT EngineError(int number) { return MakeHResult(0x800A0000u + static_cast<std::uint32_t>(number)); }

class RegExpTest : public RegExpObjectTest {
 protected:
  // A failing ASSERT leaves only this function, not the test that called it, so the test would go
  // on with settings that are partly those of the previous row.
  void Configure(std::u16string_view pattern, bool ignoreCase, bool global, bool multiline) {
    Bstr text(pattern);
    ASSERT_EQ(regExp_->put_Pattern(text.Get()), S_OK);
    ASSERT_EQ(regExp_->put_IgnoreCase(ignoreCase ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    ASSERT_EQ(regExp_->put_Global(global ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    ASSERT_EQ(regExp_->put_Multiline(multiline ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
  }
  bool TestText(std::u16string_view source) {
    Bstr text(source);
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a result that was never written
    // fails the check below. So does a plain C++ true, which would arrive as 1.
    VARIANT_BOOL matched = 7;
    EXPECT_EQ(regExp_->Test(text.Get(), &matched), S_OK);
    EXPECT_TRUE(matched == VARIANT_TRUE || matched == VARIANT_FALSE) << matched;
    return matched == VARIANT_TRUE;
  }
  // The matches of Execute as "FirstIndex:Value" joined by "|".
  std::string ExecuteText(std::u16string_view source) {
    Bstr text(source);
    IDispatch* matches = nullptr;
    EXPECT_EQ(regExp_->Execute(text.Get(), &matches), S_OK);
    // The EXPECT above does not stop the function, so this return keeps a missing collection from
    // being dereferenced.
    if (!matches) return "<no collection>";
    ComPtr<IMatchCollection2> collection;
    EXPECT_EQ(matches->QueryInterface(IID_IMatchCollection2, collection.OutVoid()), S_OK);
    // The collection pointer has its own reference from QueryInterface, so the IDispatch one can
    // go before the matches are read.
    matches->Release();
    std::int32_t count = -1;
    EXPECT_EQ(collection->get_Count(&count), S_OK);
    std::string listing;
    for (std::int32_t i = 0; i < count; ++i) {
      ComPtr<IDispatch> item;
      ComPtr<IMatch2> match;
      EXPECT_EQ(collection->get_Item(i, &item), S_OK);
      EXPECT_EQ(item->QueryInterface(IID_IMatch2, match.OutVoid()), S_OK);
      BSTR value = nullptr;
      std::int32_t firstIndex = -1;
      EXPECT_EQ(match->get_Value(&value), S_OK);
      EXPECT_EQ(match->get_FirstIndex(&firstIndex), S_OK);
      // The separator goes before every match but the first: "a." with Global over "xabab" gives
      // "1:ab|3:ab". No match at all gives an empty string, which differs from "0:", an empty
      // match at the start.
      listing += (i ? "|" : "") + std::to_string(firstIndex) + ":" + Utf8(TakeText(value));
    }
    return listing;
  }
  std::u16string ReplaceText(std::u16string_view source, std::u16string_view replacement) {
    Bstr text(source), with(replacement);
    BSTR result = nullptr;
    EXPECT_EQ(regExp_->Replace(text.Get(), TextVariant(with.Get()), &result), S_OK);
    EXPECT_NE(result, nullptr) << "a result is a real string, also when empty";
    return TakeText(result);
  }

};

TEST_F(RegExpTest, NewObjectHasEmptyPatternAndFlagsOff) {
  BSTR pattern = reinterpret_cast<BSTR>(0x1);
  // ASSERT rather than EXPECT, because after a failure pattern could still be the 0x1 marker,
  // which must not be read as a string.
  ASSERT_EQ(regExp_->get_Pattern(&pattern), S_OK);
  EXPECT_EQ(TakeText(pattern), u"");
  using Getter = HRESULT (IRegExp2::*)(VARIANT_BOOL*);
  for (Getter get : {&IRegExp2::get_IgnoreCase, &IRegExp2::get_Global, &IRegExp2::get_Multiline}) {
    VARIANT_BOOL value = 7;
    // The inner parentheses are required, since a call binds tighter than the ->* operator.
    EXPECT_EQ((regExp_->*get)(&value), S_OK);
    EXPECT_EQ(value, VARIANT_FALSE);
  }
}

TEST_F(RegExpTest, FlagsAndPatternReadBackWhatWasWritten) {
  using Getter = HRESULT (IRegExp2::*)(VARIANT_BOOL*);
  using Putter = HRESULT (IRegExp2::*)(VARIANT_BOOL);
  const struct {
    const char* name;
    Putter put;
    Getter get;
  } kFlags[] = {
      {"IgnoreCase", &IRegExp2::put_IgnoreCase, &IRegExp2::get_IgnoreCase},
      {"Global", &IRegExp2::put_Global, &IRegExp2::get_Global},
      {"Multiline", &IRegExp2::put_Multiline, &IRegExp2::get_Multiline},
  };
  for (const auto& flag : kFlags) {
    SCOPED_TRACE(flag.name);
    // Any non-zero value switches a flag on, and it reads back as VARIANT_TRUE, not as the number
    // written: both 1 and -2 come back as -1.
    const struct {
      VARIANT_BOOL written, read;
    } kValues[] = {{VARIANT_TRUE, VARIANT_TRUE}, {1, VARIANT_TRUE}, {VARIANT_FALSE, VARIANT_FALSE}, {-2, VARIANT_TRUE}};
    for (const auto& v : kValues) {
      VARIANT_BOOL read = 7;
      EXPECT_EQ((regExp_->*flag.put)(v.written), S_OK);
      EXPECT_EQ((regExp_->*flag.get)(&read), S_OK);
      EXPECT_EQ(read, v.read) << "written " << v.written;
    }
  }
  // The length is given because a view built from the literal alone would end at U+0000 and hold
  // just "a".
  Bstr withNul(std::u16string_view(u"a\0b(", 4));  // U+0000 kept; a bad pattern accepted
  ASSERT_EQ(regExp_->put_Pattern(withNul.Get()), S_OK);
  BSTR read = nullptr;
  ASSERT_EQ(regExp_->get_Pattern(&read), S_OK);
  EXPECT_EQ(TakeText(read), std::u16string_view(u"a\0b(", 4));
}

// One pattern, flag setting and source with the answers of all three operations. The expected
// texts are views with a length of their own, so a row can contain U+0000.
struct OperationCase {
  const char* name;
  std::u16string_view pattern;
  bool ignoreCase, global, multiline;
  std::u16string_view source;
  bool test;                  // Test
  std::string_view execute;   // Execute, as "FirstIndex:Value|..."
  std::u16string_view with;   // Replace's replacement
  std::u16string_view replaced;
};

// The flags reach the engine: Global steers Execute and Replace only, IgnoreCase and Multiline the pattern.
const OperationCase kOperations[] = {
    {"leftmost only without Global", u"a.", false, false, false, u"xabab", true, "1:ab", u"-", u"x-ab"},
    {"every match with Global", u"a.", false, true, false, u"xabab", true, "1:ab|3:ab", u"-", u"x--"},
    {"no match", u"z", false, true, false, u"abc", false, "", u"-", u"abc"},
    {"IgnoreCase", u"AB", true, true, false, u"abAb", true, "0:ab|2:Ab", u"$&!", u"ab!Ab!"},
    {"case counts without IgnoreCase", u"AB", false, true, false, u"abAB", true, "2:AB", u"x", u"abx"},
    {"Multiline anchors at line breaks", u"^b", false, true, true, u"a\nb", true, "2:b", u"c", u"a\nc"},
    {"no line anchors without Multiline", u"^b", false, true, false, u"a\nb", false, "", u"c", u"a\nb"},
    {"empty source (a null BSTR)", u"^$", false, false, false, u"", true, "0:", u"e", u"e"},
    {"empty pattern matches everywhere", u"", false, true, false, u"xxx", true, "0:|1:|2:|3:", u"y", u"yxyxyxy"},
    {"groups in the replacement", u"(\\w+) (\\w+)", false, false, false, u"ab cd", true, "0:ab cd", u"$2 $1",
     u"cd ab"},
    {"text around the match, a group that took no part", u"(q)?b", false, true, false,
     u"0123456789ACDEFGHIJK b 0123456789ACDEFGHIJK", true, "21:b", u"[$`|$1|$'|$$]",
     u"0123456789ACDEFGHIJK [0123456789ACDEFGHIJK || 0123456789ACDEFGHIJK|$] 0123456789ACDEFGHIJK"},
    {"U+0000 is a character", std::u16string_view(u"\0", 1), false, true, false, std::u16string_view(u"a\0b", 3),
     true, std::string_view("1:\0", 3), u"-", u"a-b"},
};

TEST_F(RegExpTest, TestExecuteAndReplaceFollowTheFlags) {
  for (const OperationCase& c : kOperations) {
    SCOPED_TRACE(c.name);
    Configure(c.pattern, c.ignoreCase, c.global, c.multiline);
    // The three operations run one after another on the same object, and none may leave a search
    // position behind. With "a." and Global over "xabab", Execute must still list the match at 1
    // that Test has just found.
    EXPECT_EQ(TestText(c.source), c.test);
    EXPECT_EQ(ExecuteText(c.source), c.execute);
    // The replacement is expanded for each match. For "(q)?b", $` and $' give the text before and
    // after the match, $1 gives nothing because its group took no part, and $$ gives one dollar
    // sign.
    EXPECT_EQ(Utf8(ReplaceText(c.source, c.with)), Utf8(c.replaced));
  }
}

TEST_F(RegExpTest, TestIgnoresGlobal) {
  for (bool global : {false, true}) {
    Configure(u"b", false, global, false);
    EXPECT_TRUE(TestText(u"abc")) << "Global " << global;
  }
}

TEST_F(RegExpTest, PatternIsCompiledAfreshAfterEveryChangeThatAffectsIt) {
  Configure(u"A", false, false, false);
  // This call matters for more than its answer: it compiles the pattern with IgnoreCase off. If
  // that compiled form were kept after the next write, the following check would still answer no
  // match.
  EXPECT_FALSE(TestText(u"a"));
  ASSERT_EQ(regExp_->put_IgnoreCase(VARIANT_TRUE), S_OK);
  EXPECT_TRUE(TestText(u"a")) << "IgnoreCase written after a compile";
  Bstr other(u"^c");
  ASSERT_EQ(regExp_->put_Pattern(other.Get()), S_OK);
  // In "b\nc" the c stands after a line break, so ^c can match it only with Multiline on. Running
  // once without the flag again puts a compiled pattern in place before the change.
  EXPECT_FALSE(TestText(u"b\nc"));
  ASSERT_EQ(regExp_->put_Multiline(VARIANT_TRUE), S_OK);
  EXPECT_TRUE(TestText(u"b\nc")) << "Multiline written after a compile";
  // Global comes last to show that writing it does not disturb the pattern and flags already in
  // force.
  ASSERT_EQ(regExp_->put_Global(VARIANT_TRUE), S_OK);
  EXPECT_TRUE(TestText(u"b\nc"));
}

TEST_F(RegExpTest, ReplacementConvertsAsAVariant) {
  Configure(u"b", false, true, false);
  Bstr source(u"abcb"), byRefText(u"<$&>");
  // A by-reference variant holds the address of a BSTR variable, not the string. This variable
  // must therefore live as long as byRef is used, while the string still belongs to byRefText.
  BSTR byRefSlot = byRefText.Get();
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_BSTR | VT_BYREF;
  byRef.pbstrVal = &byRefSlot;
  VARIANT empty;
  VariantInit(&empty);
  // The source "abcb" has two matches, so each converted text appears twice: True becomes "-1" and
  // gives "a-1c-1". The by-reference row also shows that $& is expanded after the conversion.
  const struct {
    const char* name;
    VARIANT replacement;
    std::u16string_view expected;
  } kCases[] = {
      {"True is -1", BoolVariant(VARIANT_TRUE), u"a-1c-1"},
      {"False is 0", BoolVariant(VARIANT_FALSE), u"a0c0"},
      {"a number", IntVariant(42), u"a42c42"},
      {"Empty is the empty text", empty, u"ac"},
      {"a string by reference", byRef, u"a<b>c<b>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    BSTR result = nullptr;
    ASSERT_EQ(regExp_->Replace(source.Get(), c.replacement, &result), S_OK);
    EXPECT_EQ(Utf8(TakeText(result)), Utf8(c.expected));
  }
  EXPECT_EQ(byRefSlot, byRefText.Get()) << "the caller's variant is untouched";

  VARIANT null;
  VariantInit(&null);
  // Null has no text form, unlike Empty, which converts to "". The conversion fails with its own
  // HRESULT instead of an engine number, yet still leaves an error object.
  null.vt = VT_NULL;
  BSTR result = reinterpret_cast<BSTR>(0x1);
  EXPECT_EQ(regExp_->Replace(source.Get(), null, &result), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(result, nullptr);
  const ThreadError error = TakeThreadError();
  EXPECT_TRUE(error.present);
  EXPECT_EQ(error.source, u"Velmora RegExp");
}

struct BadPatternCase {
  const char* name;
  std::u16string_view pattern;
  int number;
  std::u16string_view description;
};

// The position in each description counts characters from 1. In "ab)" it is the stray parenthesis,
// 3, and in "a**" the second star, 3. For an unclosed "x[a" or "x(a" it is the opening bracket, 2,
// and for "[b-a]" the start of the range, 2.
const BadPatternCase kBadPatterns[] = {
    {"stray )", u"ab)", 5017, u"正規表現で構文エラーが発生しました。（3 文字目）"},
    {"doubled quantifier", u"a**", 5018, u"文字の繰り返しを表す正規表現演算子が不正です。（3 文字目）"},
    {"[ without ]", u"x[a", 5019, u"正規表現の中に ']' を指定してください。（2 文字目）"},
    {"( without )", u"x(a", 5020, u"正規表現の中に ')' を指定してください。（2 文字目）"},
    {"range out of order", u"[b-a]", 5021, u"文字セットの範囲が不正です。（2 文字目）"},
};

// A bad pattern is accepted when written and fails each operation with the engine's number and description.
TEST_F(RegExpTest, BadPatternFailsEveryOperationWithAnErrorObject) {
  Bstr source(u"abc"), with(u"x");
  for (const BadPatternCase& c : kBadPatterns) {
    Bstr pattern(c.pattern);
    ASSERT_EQ(regExp_->put_Pattern(pattern.Get()), S_OK);
    // All three operations run against the same bad pattern, so a failed compile must fail again
    // on the next call and set a new error object each time.
    for (int operation = 0; operation < 3; ++operation) {
      SCOPED_TRACE(std::string(c.name) + ", operation " + std::to_string(operation));
      VARIANT_BOOL matched = 7;
      // Non-null markers show whether a failing Execute or Replace clears its out pointer. The
      // value that a failing Test leaves in matched is not checked.
      IDispatch* matches = reinterpret_cast<IDispatch*>(0x1);
      BSTR replaced = reinterpret_cast<BSTR>(0x1);
      const HRESULT hr = operation == 0   ? regExp_->Test(source.Get(), &matched)
                         : operation == 1 ? regExp_->Execute(source.Get(), &matches)
                                          : regExp_->Replace(source.Get(), TextVariant(with.Get()), &replaced);
      EXPECT_EQ(hr, EngineError(c.number));
      const ThreadError error = TakeThreadError();
      EXPECT_TRUE(error.present);
      EXPECT_EQ(error.source, u"Velmora RegExp");
      EXPECT_EQ(Utf8(error.description), Utf8(c.description));
      if (operation == 1) {
        EXPECT_EQ(matches, nullptr);
      }
      if (operation == 2) {
        EXPECT_EQ(replaced, nullptr);
      }
    }
  }
}

TEST_F(RegExpTest, SuccessClearsTheThreadsErrorObject) {
  Configure(u"(", false, false, false);
  Bstr source(u"a");
  VARIANT_BOOL matched = 0;
  // The error object is deliberately not taken here, so that it can still be pending when the
  // successful calls below run.
  ASSERT_EQ(regExp_->Test(source.Get(), &matched), EngineError(5020));
  Bstr good(u"a");
  ASSERT_EQ(regExp_->put_Pattern(good.Get()), S_OK);
  ASSERT_EQ(regExp_->Test(source.Get(), &matched), S_OK);
  EXPECT_FALSE(TakeThreadError().present) << "no stale error object after a successful call";
}

TEST_F(RegExpTest, NullOutPointersFailWithEPointer) {
  Bstr source(u"a");
  // The calls run as the array is filled, on a new object whose empty pattern is valid, so the
  // null out pointer is the only thing wrong with them.
  const struct {
    const char* name;
    HRESULT hr;
  } kCalls[] = {
      {"get_Pattern", regExp_->get_Pattern(nullptr)},
      {"get_IgnoreCase", regExp_->get_IgnoreCase(nullptr)},
      {"get_Global", regExp_->get_Global(nullptr)},
      {"get_Multiline", regExp_->get_Multiline(nullptr)},
      {"Execute", regExp_->Execute(source.Get(), nullptr)},
      {"Test", regExp_->Test(source.Get(), nullptr)},
      {"Replace", regExp_->Replace(source.Get(), TextVariant(source.Get()), nullptr)},
  };
  for (const auto& call : kCalls) EXPECT_EQ(call.hr, E_POINTER) << call.name;
}

}  // namespace
}  // namespace regexp_test
