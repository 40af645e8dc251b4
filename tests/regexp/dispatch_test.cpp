// IDispatch by name on the component's objects: names without regard to case, property writes in the forms the
// tool sends (flags as VT_BOOL | VT_BYREF, Pattern as VT_BSTR), reads and methods through Invoke with a script
// host's coercions, default members, a failing member reported through EXCEPINFO, and calls of the wrong shape.
#include "com_test_support.h"

#include "com/comptr.h"

#include <memory>
#include <vector>

namespace regexp_test {
namespace {

// Drives the RegExp object and the objects it hands out the way a script host does, resolving a
// name to a DISPID and then calling Invoke with packed variants. Results are checked against known
// matches, and writes are read back through the IRegExp2 getters, so the two routes into the
// object confirm one another. Argument variants borrow their strings from Bstr locals, while
// results sit in Variant, which clears them. The base fixture then demands that no BSTR and no
// reference to the object is left, so whatever a test receives must be given back before it ends.
constexpr WORD kRead = DISPATCH_METHOD | DISPATCH_PROPERTYGET;  // what a script host sends for a value it uses

// Holds no state of its own: both helpers act on regExp_, so a pattern set by AllObjects stays set
// for the rest of the test.
class DispatchTest : public RegExpObjectTest {
 protected:
  // An IDispatch of each kind of object: the RegExp, a match collection, a match, a submatches collection.
  std::vector<ComPtr<IDispatch>> AllObjects() {
    // The single group gives the submatches collection one entry, and the source matches, so item
    // 0 exists further down.
    Bstr pattern(u"(a)"), source(u"a");
    // EXPECT throughout, because gtest's fatal assertions work just in functions that return void.
    EXPECT_EQ(regExp_->put_Pattern(pattern.Get()), S_OK);
    std::vector<ComPtr<IDispatch>> objects{ComPtr<IDispatch>(regExp_)};
    ComPtr<IDispatch> collection, match, subMatches;
    EXPECT_EQ(regExp_->Execute(source.Get(), &collection), S_OK);
    ComPtr<IMatchCollection2> matches;
    EXPECT_EQ(collection.As(IID_IMatchCollection2, matches), S_OK);
    EXPECT_EQ(matches->get_Item(0, &match), S_OK);
    ComPtr<IMatch2> match2;
    EXPECT_EQ(match.As(IID_IMatch2, match2), S_OK);
    EXPECT_EQ(match2->get_SubMatches(&subMatches), S_OK);
    // The order of these pushes fixes the indices the tests use: 0 RegExp, 1 match collection, 2
    // match, 3 submatches.
    objects.push_back(collection);
    objects.push_back(match);
    objects.push_back(subMatches);
    return objects;
  }
  // The value is passed on without being cleared, so a string in it stays with the caller.
  HRESULT Put(std::u16string_view name, VARIANT value, EXCEPINFO* excepInfo = nullptr) {
    return InvokeByName(regExp_, name, DISPATCH_PROPERTYPUT, {value}, nullptr, excepInfo);
  }

};

TEST_F(DispatchTest, NamesAreFoundWithoutRegardToCase) {
  const struct {
    std::size_t object;  // index into AllObjects()
    std::u16string_view canonical, spelled;
  } kNames[] = {
      {0, u"Pattern", u"pattern"},       {0, u"IgnoreCase", u"IGNORECASE"}, {0, u"Global", u"gLoBaL"},
      {0, u"Multiline", u"MultiLine"},   {0, u"Execute", u"execute"},       {0, u"Test", u"TEST"},
      {0, u"Replace", u"rePlace"},       {1, u"Item", u"item"},             {1, u"Count", u"COUNT"},
      {2, u"Value", u"value"},           {2, u"FirstIndex", u"firstindex"}, {2, u"Length", u"LENGTH"},
      {2, u"SubMatches", u"Submatches"}, {3, u"Item", u"ITEM"},             {3, u"Count", u"count"},
  };
  const std::vector<ComPtr<IDispatch>> objects = AllObjects();
  for (const auto& n : kNames) {
    SCOPED_TRACE(Utf8(n.spelled));
    // Starts as a failure code, so S_OK below must have come from the lookup.
    HRESULT hr = E_FAIL;
    // The canonical identifier is looked up, not written out, so the table does not depend on the
    // numbering of members.
    const DISPID canonical = IdOf(objects[n.object].Get(), n.canonical, &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(IdOf(objects[n.object].Get(), n.spelled, &hr), canonical);
    EXPECT_EQ(hr, S_OK);
  }
  // DISPID_VALUE is what a host invokes when an object is used without a member name, so these
  // names must map to exactly that identifier.
  EXPECT_EQ(IdOf(objects[1].Get(), u"Item"), DISPID_VALUE) << "Item is the collection's default member";
  EXPECT_EQ(IdOf(objects[3].Get(), u"Item"), DISPID_VALUE);
  EXPECT_EQ(IdOf(objects[2].Get(), u"Value"), DISPID_VALUE) << "Value is the match's default member";
}

TEST_F(DispatchTest, UnknownNamesAndInterfacesAreRefused) {
  const std::vector<ComPtr<IDispatch>> objects = AllObjects();
  // A name with an extra letter, an empty one, a member of another object and a trailing space:
  // apart from case, the whole name has to agree.
  for (std::u16string_view name : {u"Patterns", u"", u"Item", u"Pattern "}) {
    SCOPED_TRACE(Utf8(name));
    HRESULT hr = S_OK;
    EXPECT_EQ(IdOf(regExp_, name, &hr), DISPID_UNKNOWN);
    EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);
  }
  HRESULT hr = S_OK;
  EXPECT_EQ(IdOf(objects[1].Get(), u"Pattern", &hr), DISPID_UNKNOWN) << "a collection has no Pattern";
  EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);

  // In GetIDsOfNames the entries after the first name parameters of that member. The call as a
  // whole fails, yet the member's own identifier is still filled in.
  std::u16string test(u"Test"), parameter(u"sourceString");
  LPOLESTR names[] = {test.data(), parameter.data()};
  DISPID ids[2] = {0, 0};
  EXPECT_EQ(regExp_->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME) << "no named parameters";
  EXPECT_EQ(ids[0], IdOf(regExp_, u"Test"));
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  // Just the valid first name is passed, so the refusal can come only from the interface
  // identifier, which has to be IID_NULL.
  EXPECT_EQ(regExp_->GetIDsOfNames(IID_IRegExp2, names, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);
  // Preloaded with 7 so that the 0 below, meaning no type information, must have been written by
  // the call.
  UINT typeInfoCount = 7;
  EXPECT_EQ(regExp_->GetTypeInfoCount(&typeInfoCount), S_OK);
  EXPECT_EQ(typeInfoCount, 0u);
}

TEST_F(DispatchTest, PropertyWritesInTheFormsATooSends) {
  VARIANT_BOOL on = VARIANT_TRUE, off = VARIANT_FALSE;
  // The variant holds the address of the flag, so the variable must outlive the write.
  auto byRef = [](VARIANT_BOOL* value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL | VT_BYREF;
    v.pboolVal = value;
    return v;
  };
  Bstr trueText(u"True"), pattern(u"a+");
  // The rows run in order on one object, and a false result follows a true one on the same flag,
  // so it cannot be a leftover default: Global goes true then false, Multiline true, then 0, then
  // 5.
  const struct {
    const char* name;
    std::u16string_view member;
    VARIANT value;
    HRESULT (IRegExp2::*get)(VARIANT_BOOL*);
    VARIANT_BOOL expected;
  } kWrites[] = {
      {"IgnoreCase by reference", u"IgnoreCase", byRef(&on), &IRegExp2::get_IgnoreCase, VARIANT_TRUE},
      {"Global by reference", u"Global", byRef(&on), &IRegExp2::get_Global, VARIANT_TRUE},
      {"Multiline by reference", u"Multiline", byRef(&on), &IRegExp2::get_Multiline, VARIANT_TRUE},
      {"false by reference", u"Global", byRef(&off), &IRegExp2::get_Global, VARIANT_FALSE},
      {"a number", u"Multiline", IntVariant(0), &IRegExp2::get_Multiline, VARIANT_FALSE},
      {"a non-zero number", u"Multiline", IntVariant(5), &IRegExp2::get_Multiline, VARIANT_TRUE},
      {"the text True", u"ignorecase", TextVariant(trueText.Get()), &IRegExp2::get_IgnoreCase, VARIANT_TRUE},
  };
  for (const auto& w : kWrites) {
    SCOPED_TRACE(w.name);
    ASSERT_EQ(Put(w.member, w.value), S_OK);
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that writes nothing is
    // caught.
    VARIANT_BOOL read = 7;
    ASSERT_EQ((regExp_->*w.get)(&read), S_OK);
    EXPECT_EQ(read, w.expected);
  }
  EXPECT_EQ(on, VARIANT_TRUE) << "a flag by reference is read, not written";

  ASSERT_EQ(Put(u"Pattern", TextVariant(pattern.Get())), S_OK);
  BSTR read = nullptr;
  ASSERT_EQ(regExp_->get_Pattern(&read), S_OK);
  EXPECT_EQ(TakeText(read), u"a+");
  // Comes after the write of a+, so reading back empty text shows that the old pattern was
  // replaced.
  ASSERT_EQ(Put(u"Pattern", TextVariant(nullptr)), S_OK) << "a null BSTR is the empty pattern";
  ASSERT_EQ(regExp_->get_Pattern(&read), S_OK);
  EXPECT_EQ(TakeText(read), u"");
}

TEST_F(DispatchTest, ReadsAndMethodsThroughInvoke) {
  // On abc the pattern matches b at index 1, with group 1 holding b and the optional group 2
  // unmatched. The expected values below follow from this one match.
  Bstr pattern(u"(b)(x)?"), source(u"abc"), with(u"[$1]");
  ASSERT_EQ(Put(u"Pattern", TextVariant(pattern.Get())), S_OK);
  ASSERT_EQ(Put(u"Global", BoolVariant(VARIANT_TRUE)), S_OK);

  Variant value;
  ASSERT_EQ(InvokeByName(regExp_, u"Pattern", DISPATCH_PROPERTYGET, {}, &value.v), S_OK);
  ASSERT_EQ(value.v.vt, VT_BSTR);
  // This view runs to the terminating null and not to the BSTR's length, which is enough for text
  // without embedded nulls.
  EXPECT_EQ(std::u16string_view(value.v.bstrVal), u"(b)(x)?");
  Variant global;
  ASSERT_EQ(InvokeByName(regExp_, u"Global", kRead, {}, &global.v), S_OK);
  EXPECT_EQ(global.v.vt, VT_BOOL);
  EXPECT_EQ(global.v.boolVal, VARIANT_TRUE);

  Variant matched;
  ASSERT_EQ(InvokeByName(regExp_, u"Test", kRead, {TextVariant(source.Get())}, &matched.v), S_OK);
  EXPECT_EQ(matched.v.vt, VT_BOOL);
  EXPECT_EQ(matched.v.boolVal, VARIANT_TRUE);
  EXPECT_EQ(InvokeByName(regExp_, u"Test", DISPATCH_METHOD, {TextVariant(source.Get())}, nullptr), S_OK)
      << "a result nobody asked for is dropped";

  Variant replaced;
  ASSERT_EQ(InvokeByName(regExp_, u"Replace", kRead, {TextVariant(source.Get()), TextVariant(with.Get())},
                         &replaced.v),
            S_OK);
  ASSERT_EQ(replaced.v.vt, VT_BSTR);
  EXPECT_EQ(std::u16string_view(replaced.v.bstrVal), u"a[b]c");
  Variant replacedByTrue;
  ASSERT_EQ(InvokeByName(regExp_, u"Replace", kRead, {TextVariant(source.Get()), BoolVariant(VARIANT_TRUE)},
                         &replacedByTrue.v),
            S_OK);
  // The Boolean turns into text through its numeric value: VARIANT_TRUE is -1, so b is replaced by
  // -1 and not by the word True.
  EXPECT_EQ(std::u16string_view(replacedByTrue.v.bstrVal), u"a-1c");

  Variant collection;
  ASSERT_EQ(InvokeByName(regExp_, u"Execute", kRead, {TextVariant(source.Get())}, &collection.v), S_OK);
  ASSERT_EQ(collection.v.vt, VT_DISPATCH);
  // A borrowed pointer: the collection variant owns the reference and must stay alive while
  // matches is used.
  IDispatch* matches = collection.v.pdispVal;
  Variant count;
  ASSERT_EQ(InvokeByName(matches, u"Count", DISPATCH_PROPERTYGET, {}, &count.v), S_OK);
  EXPECT_EQ(count.v.vt, VT_I4);
  EXPECT_EQ(count.v.lVal, 1);

  // Default members by DISPID_VALUE, the index coerced from text as a script host would.
  Bstr zero(u"0");
  // A plain VARIANT and not the clearing wrapper, since the string belongs to zero.
  VARIANT index = TextVariant(zero.Get());
  DISPPARAMS params = {&index, nullptr, 1, 0};
  Variant match;
  ASSERT_EQ(matches->Invoke(DISPID_VALUE, IID_NULL, 0, kRead, &params, &match.v, nullptr, nullptr), S_OK);
  ASSERT_EQ(match.v.vt, VT_DISPATCH);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  Variant matchValue;
  ASSERT_EQ(match.v.pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0, kRead, &none, &matchValue.v, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::u16string_view(matchValue.v.bstrVal), u"b");
  Variant firstIndex;
  ASSERT_EQ(InvokeByName(match.v.pdispVal, u"FirstIndex", kRead, {}, &firstIndex.v), S_OK);
  // FirstIndex counts from 0: a is at 0 and b at 1.
  EXPECT_EQ(firstIndex.v.lVal, 1);
  Variant subMatches;
  ASSERT_EQ(InvokeByName(match.v.pdispVal, u"SubMatches", kRead, {}, &subMatches.v), S_OK);
  ASSERT_EQ(subMatches.v.vt, VT_DISPATCH);
  Variant first, second;
  // Submatches count from 0 while groups count from 1, so item 0 is group 1 and item 1 is group 2.
  ASSERT_EQ(InvokeByName(subMatches.v.pdispVal, u"Item", kRead, {IntVariant(0)}, &first.v), S_OK);
  EXPECT_EQ(first.v.vt, VT_BSTR);
  EXPECT_EQ(std::u16string_view(first.v.bstrVal), u"b");
  ASSERT_EQ(InvokeByName(subMatches.v.pdispVal, u"Item", kRead, {IntVariant(1)}, &second.v), S_OK);
  // VT_EMPTY keeps a group that took no part apart from one that matched empty text, which would
  // be a VT_BSTR.
  EXPECT_EQ(second.v.vt, VT_EMPTY) << "group 2 took no part";
}

TEST_F(DispatchTest, FailingMemberIsReportedThroughExcepInfo) {
  // The closing parenthesis has no partner and is character 2, the position the description
  // reports. The fault surfaces at Test, not at the property write.
  Bstr pattern(u"a)"), source(u"a");
  ASSERT_EQ(Put(u"Pattern", TextVariant(pattern.Get())), S_OK) << "writing a bad pattern succeeds";
  EXCEPINFO info = {};
  Variant result;
  ASSERT_EQ(InvokeByName(regExp_, u"Test", kRead, {TextVariant(source.Get())}, &result.v, &info), DISP_E_EXCEPTION);
  // 5017 is 0x1399, so the expected code is 0x800A1399.
  EXPECT_EQ(info.scode, MakeHResult(0x800A0000u + 5017));
  // EXCEPINFO carries its error in either wCode or scode; the one not used must be 0.
  EXPECT_EQ(info.wCode, 0);
  EXPECT_EQ(TextOf(info.bstrSource), u"Velmora RegExp");
  EXPECT_EQ(Utf8(TextOf(info.bstrDescription)), "正規表現で構文エラーが発生しました。（2 文字目）");
  EXPECT_EQ(result.v.vt, VT_EMPTY);
  // The caller owns these strings, and leaving them would fail the BSTR count in TearDown.
  ClearExcepInfo(&info);
  EXPECT_TRUE(TakeThreadError().present) << "the error object stays on the thread too";

  EXPECT_EQ(InvokeByName(regExp_, u"Execute", kRead, {TextVariant(source.Get())}, &result.v, nullptr),
            MakeHResult(0x800A0000u + 5017))
      << "without an EXCEPINFO the member's own HRESULT comes back";
}

TEST_F(DispatchTest, CallsOfTheWrongShapeAreRefused) {
  // Real identifiers are looked up first, so apart from the row with an unknown identifier a
  // refusal is due to the shape of the call.
  const DISPID test = IdOf(regExp_, u"Test"), pattern = IdOf(regExp_, u"Pattern");
  Bstr text(u"a");
  VARIANT nullValue;
  VariantInit(&nullValue);
  nullValue.vt = VT_NULL;
  VARIANT oneText[] = {TextVariant(text.Get())};
  // Both entries borrow the same BSTR; the array is never cleared, so text frees it once.
  VARIANT twoTexts[] = {TextVariant(text.Get()), TextVariant(text.Get())};
  VARIANT oneNull[] = {nullValue};
  // The table stores the addresses of these two, so they must live until the last Invoke.
  // otherName just has to differ from DISPID_PROPERTYPUT.
  DISPID putId = DISPID_PROPERTYPUT, otherName = 5;
  // The params columns are the arguments, the named identifiers, the argument count and the named
  // count: {oneText, &putId, 1, 1} is one argument, and that one is named.
  const struct {
    const char* name;
    DISPID id;
    WORD flags;
    DISPPARAMS params;
    HRESULT expected;
  } kCalls[] = {
      {"no argument for Test", test, kRead, {nullptr, nullptr, 0, 0}, DISP_E_BADPARAMCOUNT},
      {"two arguments for Test", test, kRead, {twoTexts, nullptr, 2, 0}, DISP_E_BADPARAMCOUNT},
      {"Null for Test's text", test, kRead, {oneNull, nullptr, 1, 0}, DISP_E_TYPEMISMATCH},
      {"a named argument for Test", test, kRead, {oneText, &otherName, 1, 1}, DISP_E_NONAMEDARGS},
      {"writing a method", test, DISPATCH_PROPERTYPUT, {oneText, &putId, 1, 1}, DISP_E_MEMBERNOTFOUND},
      {"an unknown identifier", 4711, kRead, {nullptr, nullptr, 0, 0}, DISP_E_MEMBERNOTFOUND},
      {"a put by reference", pattern, DISPATCH_PROPERTYPUTREF, {oneText, &putId, 1, 1}, DISP_E_MEMBERNOTFOUND},
      {"a put without a value", pattern, DISPATCH_PROPERTYPUT, {nullptr, nullptr, 0, 0}, DISP_E_BADPARAMCOUNT},
      {"a put with another name", pattern, DISPATCH_PROPERTYPUT, {oneText, &otherName, 1, 1}, DISP_E_NONAMEDARGS},
  };
  for (const auto& c : kCalls) {
    SCOPED_TRACE(c.name);
    // Copied because the table is const and Invoke takes a non-const pointer.
    DISPPARAMS params = c.params;
    EXCEPINFO info = {};
    Variant result;
    UINT argError = 99;
    EXPECT_EQ(regExp_->Invoke(c.id, IID_NULL, 0, c.flags, &params, &result.v, &info, &argError), c.expected);
    EXPECT_EQ(info.bstrDescription, nullptr) << "a wrong call is no exception of the member";
    // argError is an index into rgvarg, so 0 is the sole argument. It is checked just for the
    // mismatch, where one argument is to blame.
    if (c.expected == DISP_E_TYPEMISMATCH) {
      EXPECT_EQ(argError, 0u);
    }
    ClearExcepInfo(&info);
  }
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  EXPECT_EQ(regExp_->Invoke(pattern, IID_IRegExp2, 0, kRead, &none, nullptr, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
}

}  // namespace
}  // namespace regexp_test
