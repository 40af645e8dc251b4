// The result objects of Execute through their slots: the match collection (Count, Item), a match (Value,
// FirstIndex, Length, SubMatches), the submatches collection (Empty for a group that took no part, an empty
// string for a group that matched nothing), out-of-range indices, and lifetimes independent of each other.
#include "com_test_support.h"

#include "com/comptr.h"

#include <vector>

namespace regexp_test {
namespace {

// Runs patterns over short sources and compares the collection, match and submatches objects that
// come back with expected values. Execute makes a collection from a RegExp object of its own, Item
// takes a match out of the collection, and SubMatchesOf takes the submatches object out of a
// match. Each of these receives an IDispatch, asks it for the specific interface and gives the
// IDispatch reference back, so the returned ComPtr holds the reference that remains. The lifetime
// tests also check the counts that Release returns, so an extra reference kept in a helper would
// make them fail.
class MatchCollectionTest : public ComTest {
 protected:
  // Execute of pattern (Global on) over source, as the collection's interface.
  ComPtr<IMatchCollection2> Execute(std::u16string_view pattern, std::u16string_view source) {
    IRegExp2* regExp = NewRegExp();
    if (!regExp) return {};
    Bstr patternText(pattern), sourceText(source);
    EXPECT_EQ(regExp->put_Pattern(patternText.Get()), S_OK);
    EXPECT_EQ(regExp->put_Global(VARIANT_TRUE), S_OK);
    IDispatch* matches = nullptr;
    EXPECT_EQ(regExp->Execute(sourceText.Get(), &matches), S_OK);
    // The RegExp object goes before the collection is read, so every test in this fixture works on
    // results whose maker is gone.
    EXPECT_EQ(regExp->Release(), 0u) << "the collection does not hold the RegExp object";
    ComPtr<IMatchCollection2> collection;
    if (matches) {
      EXPECT_EQ(matches->QueryInterface(IID_IMatchCollection2, collection.OutVoid()), S_OK);
      // QueryInterface added a second reference to the same object. Dropping the IDispatch one
      // must leave exactly the one that collection holds.
      EXPECT_EQ(matches->Release(), 1u);
    }
    return collection;
  }
  // A failed get_Item is recorded by EXPECT_EQ, which does not stop the test, and the result is
  // then an empty ComPtr. Callers check it before they use it.
  static ComPtr<IMatch2> Item(const ComPtr<IMatchCollection2>& collection, std::int32_t index) {
    IDispatch* item = nullptr;
    EXPECT_EQ(collection->get_Item(index, &item), S_OK);
    ComPtr<IMatch2> match;
    if (item) {
      EXPECT_EQ(item->QueryInterface(IID_IMatch2, match.OutVoid()), S_OK);
      item->Release();
    }
    return match;
  }
  static ComPtr<ISubMatches> SubMatchesOf(const ComPtr<IMatch2>& match) {
    IDispatch* object = nullptr;
    EXPECT_EQ(match->get_SubMatches(&object), S_OK);
    ComPtr<ISubMatches> subMatches;
    if (object) {
      EXPECT_EQ(object->QueryInterface(IID_ISubMatches, subMatches.OutVoid()), S_OK);
      object->Release();
    }
    return subMatches;
  }
  // A submatch as text: "<empty>" for VT_EMPTY, "<null bstr>" for a VT_BSTR without a string, else the value.
  static std::string SubMatchText(const ComPtr<ISubMatches>& subMatches, std::int32_t index) {
    Variant value;
    EXPECT_EQ(subMatches->get_Item(index, &value.v), S_OK);
    // The two kinds of nothing must stay apart: (a)(x)?(b*) at index 3 of "ab a" gives "<empty>"
    // for the second group, which took no part, and "" for the third, which matched zero
    // characters.
    if (value.v.vt == VT_EMPTY) return "<empty>";
    if (value.v.vt != VT_BSTR) return "<vt " + std::to_string(value.v.vt) + ">";
    // A null BSTR usually counts as an empty string, so it gets a text of its own here. Otherwise
    // it would pass for the real empty string that the tables expect.
    if (!value.v.bstrVal) return "<null bstr>";
    return Utf8(TextOf(value.v.bstrVal));
  }
};

// There is no field for Length, because the test derives it from value.size(), which counts UTF-16
// units.
struct ExpectedMatch {
  std::int32_t firstIndex;
  std::u16string_view value;
  std::vector<std::string> subMatches;  // "<empty>" for a group that took no part
};

struct ExecuteCase {
  const char* name;
  std::u16string_view pattern;
  std::u16string_view source;
  std::vector<ExpectedMatch> matches;
};

// Matches are listed left to right. In the "empty matches" row, x* finds nothing at 0 because "a"
// is no x, then takes "x" at 1, and then matches once more at 2, the end of the source.
const ExecuteCase kExecuteCases[] = {
    {"Empty vs empty string", u"(a)(x)?(b*)", u"ab a",
     {{0, u"ab", {"a", "<empty>", "b"}}, {3, u"a", {"a", "<empty>", ""}}}},
    {"no groups", u"\\d+", u"a12b3", {{1, u"12", {}}, {4, u"3", {}}}},
    {"no match", u"z", u"abc", {}},
    {"empty matches", u"x*", u"ax", {{0, u"", {}}, {1, u"x", {}}, {2, u"", {}}}},
    {"nested groups in order of their opening", u"((a)(b))", u"zab", {{1, u"ab", {"ab", "a", "b"}}}},
};

TEST_F(MatchCollectionTest, ListsMatchesAndSubMatches) {
  for (const ExecuteCase& c : kExecuteCases) {
    SCOPED_TRACE(c.name);
    ComPtr<IMatchCollection2> collection = Execute(c.pattern, c.source);
    ASSERT_TRUE(collection);
    // The count starts at -1, which no row expects, so a call that returns S_OK without writing
    // its result is noticed.
    std::int32_t count = -1;
    ASSERT_EQ(collection->get_Count(&count), S_OK);
    // This has to be an ASSERT: the loop below indexes c.matches up to count, and a count that is
    // too high would read past its end.
    ASSERT_EQ(count, static_cast<std::int32_t>(c.matches.size()));
    for (std::int32_t i = 0; i < count; ++i) {
      SCOPED_TRACE("match " + std::to_string(i));
      const ExpectedMatch& expected = c.matches[i];
      ComPtr<IMatch2> match = Item(collection, i);
      ASSERT_TRUE(match);
      BSTR value = nullptr;
      std::int32_t firstIndex = -1, length = -1;
      ASSERT_EQ(match->get_Value(&value), S_OK);
      EXPECT_NE(value, nullptr) << "a real string, also when empty";
      EXPECT_EQ(Utf8(TakeText(value)), Utf8(expected.value));
      ASSERT_EQ(match->get_FirstIndex(&firstIndex), S_OK);
      EXPECT_EQ(firstIndex, expected.firstIndex);
      ASSERT_EQ(match->get_Length(&length), S_OK);
      EXPECT_EQ(length, static_cast<std::int32_t>(expected.value.size()));
      ComPtr<ISubMatches> subMatches = SubMatchesOf(match);
      ASSERT_TRUE(subMatches);
      std::int32_t subCount = -1;
      ASSERT_EQ(subMatches->get_Count(&subCount), S_OK);
      // This also guards the index into expected.subMatches in the loop below.
      ASSERT_EQ(subCount, static_cast<std::int32_t>(expected.subMatches.size()));
      for (std::int32_t j = 0; j < subCount; ++j) EXPECT_EQ(SubMatchText(subMatches, j), expected.subMatches[j]) << j;
    }
  }
}

TEST_F(MatchCollectionTest, OutOfRangeIndicesFailWithAnErrorObject) {
  // The pattern gives two matches, at 0 and 2, and has two groups. Index 2 is therefore one past
  // the end of both the collection and the submatches, and one list of indices serves both.
  ComPtr<IMatchCollection2> collection = Execute(u"(a)(b)?", u"a-a");
  ASSERT_TRUE(collection);
  ComPtr<ISubMatches> subMatches = SubMatchesOf(Item(collection, 0));
  ASSERT_TRUE(subMatches);
  // The last value is the smallest 32-bit integer. It is written as a subtraction because
  // 0x80000000 is an unsigned literal, and the list needs a single element type.
  for (std::int32_t index : {-1, 2, 0x7FFFFFFF, -0x7FFFFFFF - 1}) {
    SCOPED_TRACE(index);
    // A non-null marker, so that the nullptr expected below can only come from the failing call
    // itself.
    IDispatch* match = reinterpret_cast<IDispatch*>(0x1);
    EXPECT_EQ(collection->get_Item(index, &match), DISP_E_BADINDEX);
    EXPECT_EQ(match, nullptr);
    ThreadError error = TakeThreadError();
    EXPECT_TRUE(error.present);
    EXPECT_EQ(error.source, u"Velmora RegExp");
    EXPECT_FALSE(error.description.empty());

    Variant value;
    EXPECT_EQ(subMatches->get_Item(index, &value.v), DISP_E_BADINDEX);
    EXPECT_EQ(value.v.vt, VT_EMPTY);
    error = TakeThreadError();
    EXPECT_TRUE(error.present);
    EXPECT_EQ(error.source, u"Velmora RegExp");
  }
  ComPtr<IMatchCollection2> empty = Execute(u"z", u"abc");
  ASSERT_TRUE(empty);
  IDispatch* match = nullptr;
  EXPECT_EQ(empty->get_Item(0, &match), DISP_E_BADINDEX) << "an empty collection has no item 0";
}

TEST_F(MatchCollectionTest, NullOutPointersAndEnumeration) {
  ComPtr<IMatchCollection2> collection = Execute(u"(a)", u"a");
  ASSERT_TRUE(collection);
  ComPtr<IMatch2> match = Item(collection, 0);
  ComPtr<ISubMatches> subMatches = SubMatchesOf(match);
  ASSERT_TRUE(subMatches);
  // The calls run while the array is being filled, and the loop below only compares their results.
  // Index 0 is valid for both Item calls, which leaves the null pointer as the only reason to
  // fail.
  const struct {
    const char* name;
    HRESULT hr;
  } kCalls[] = {
      {"collection Item", collection->get_Item(0, nullptr)},
      {"collection Count", collection->get_Count(nullptr)},
      {"match Value", match->get_Value(nullptr)},
      {"match FirstIndex", match->get_FirstIndex(nullptr)},
      {"match Length", match->get_Length(nullptr)},
      {"match SubMatches", match->get_SubMatches(nullptr)},
      {"submatch Item", subMatches->get_Item(0, nullptr)},
      {"submatch Count", subMatches->get_Count(nullptr)},
  };
  for (const auto& call : kCalls) EXPECT_EQ(call.hr, E_POINTER) << call.name;
  IUnknown* enumerator = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(collection->get__NewEnum(&enumerator), E_NOTIMPL);
  EXPECT_EQ(enumerator, nullptr);
  enumerator = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(subMatches->get__NewEnum(&enumerator), E_NOTIMPL);
  EXPECT_EQ(enumerator, nullptr);
}

// Each object holds the shared result, not its maker: any release order works and every count ends at 0.
TEST_F(MatchCollectionTest, ObjectsOutliveTheirMakers) {
  // The only match is "bb" at index 1, and its single group holds the same text.
  ComPtr<IMatchCollection2> collection = Execute(u"(b+)", u"abba");
  ASSERT_TRUE(collection);
  IDispatch* item = nullptr;
  ASSERT_EQ(collection->get_Item(0, &item), S_OK);
  // Raw pointers are used from here on because the test needs the count that each Release returns.
  IMatch2* match = nullptr;
  ASSERT_EQ(item->QueryInterface(IID_IMatch2, reinterpret_cast<void**>(&match)), S_OK);
  EXPECT_EQ(item->Release(), 1u);
  // Detach hands over the pointer without releasing it, so this Release drops the last reference.
  // A result of 0 shows that the match did not add one to the collection.
  EXPECT_EQ(collection.Detach()->Release(), 0u);
  IDispatch* subObject = nullptr;
  // The submatches object is first made here, after the collection is gone, so the match alone
  // must be able to supply it.
  ASSERT_EQ(match->get_SubMatches(&subObject), S_OK);
  EXPECT_EQ(match->Release(), 0u);
  ISubMatches* subMatches = nullptr;
  ASSERT_EQ(subObject->QueryInterface(IID_ISubMatches, reinterpret_cast<void**>(&subMatches)), S_OK);
  EXPECT_EQ(subObject->Release(), 1u);
  Variant value;
  ASSERT_EQ(subMatches->get_Item(0, &value.v), S_OK);
  ASSERT_EQ(value.v.vt, VT_BSTR);
  EXPECT_EQ(TextOf(value.v.bstrVal), u"bb");
  EXPECT_EQ(subMatches->Release(), 0u);
}

// Match and submatches objects are made and dropped per item, and their blocks are reused: an object made after
// another went away must never share a block with one still alive, in any order of making and releasing.
TEST_F(MatchCollectionTest, ObjectsMadeAfterOthersWentAwayKeepTheirOwnValues) {
  // Four matches with different letters and digits, so an object that shares a block with another
  // shows a wrong value.
  ComPtr<IMatchCollection2> collection = Execute(u"(\\w)\\d", u"a1 b2 c3 d4");
  ASSERT_TRUE(collection);
  struct Held {
    std::int32_t index;
    ComPtr<IMatch2> match;
    ComPtr<ISubMatches> subMatches;
  };
  std::vector<Held> held;
  for (std::int32_t i = 0; i < 4; ++i) {
    ComPtr<IMatch2> dropped = Item(collection, i);  // made and released before the kept one
    ASSERT_TRUE(dropped);
    ComPtr<ISubMatches> droppedSub = SubMatchesOf(dropped);
    // Both objects go before the kept ones are made, which leaves their blocks free for the next
    // Item and SubMatchesOf calls.
    droppedSub.Reset();
    dropped.Reset();
    Held h{i, Item(collection, i), {}};
    ASSERT_TRUE(h.match);
    h.subMatches = SubMatchesOf(h.match);
    // For 0 and 2 this frees a match block while its submatches object stays alive, so the next
    // round makes its objects between live and freed ones.
    if (i % 2 == 0) h.match.Reset();  // the submatches object outlives its match
    held.push_back(std::move(h));
  }
  const std::string letters[] = {"a", "b", "c", "d"};
  // Values are read only after all four rounds, so damage done to an early object by a later one
  // is seen.
  for (Held& h : held) {
    EXPECT_EQ(SubMatchText(h.subMatches, 0), letters[h.index]) << "match " << h.index;
    if (h.match) {
      BSTR value = nullptr;
      ASSERT_EQ(h.match->get_Value(&value), S_OK);
      const std::u16string_view expected[] = {u"a1", u"b2", u"c3", u"d4"};
      EXPECT_EQ(TextOf(value), expected[h.index]) << "match " << h.index;
      SysFreeString(value);
      // The submatches object is still alive at this point. A count of 0 shows that it holds no
      // reference to its match.
      EXPECT_EQ(h.match.Detach()->Release(), 0u) << "match " << h.index;
    }
    EXPECT_EQ(h.subMatches.Detach()->Release(), 0u) << "match " << h.index;
  }
}

}  // namespace
}  // namespace regexp_test
