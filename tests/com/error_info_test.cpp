// Error objects and the thread's slot: GetErrorInfo hands the object over once, per thread.
#include "com/comptr.h"
#include "com/oleauto.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Builds error objects through their creating interface and follows them through the per-thread
// slot. The tests read the texts back, fill, replace, take and clear the slot, and use further
// threads to show that each has a slot of its own and gives up its reference at the end. Texts
// that come out belong to the caller, so they are turned into ordinary strings and freed in one
// step.
ComPtr<IErrorInfo> MakeError(const char16_t* description) {
  ComPtr<ICreateErrorInfo> create;
  EXPECT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetDescription(const_cast<LPOLESTR>(description));
  create->SetSource(const_cast<LPOLESTR>(u"source"));
  create->SetHelpContext(42);
  ComPtr<IErrorInfo> info;
  EXPECT_EQ(create.As(IID_IErrorInfo, info), S_OK);
  return info;
}

// Takes ownership of the BSTR. Null is shown as a word of its own, so an unset text cannot be
// mistaken for an empty one.
std::u16string Take(BSTR text) {
  std::u16string result = text ? std::u16string(text, SysStringLen(text)) : u"(null)";
  SysFreeString(text);
  return result;
}

TEST(ErrorInfoTest, ObjectCarriesItsTexts) {
  ComPtr<IErrorInfo> info = MakeError(u"説明");
  BSTR text = nullptr;
  info->GetDescription(&text);
  EXPECT_EQ(Take(text), u"説明");
  info->GetSource(&text);
  EXPECT_EQ(Take(text), u"source");
  info->GetHelpFile(&text);
  EXPECT_EQ(Take(text), u"(null)") << "an unset text comes back as the null BSTR";
  DWORD context = 0;
  info->GetHelpContext(&context);
  EXPECT_EQ(context, 42u);
}

TEST(ErrorInfoTest, GetErrorInfoHandsOverAndClears) {
  ComPtr<IErrorInfo> none;
  EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
  EXPECT_FALSE(none);

  // The temporary pointer lets go at the end of this statement, so from then on the object lives
  // only by the slot's reference.
  EXPECT_EQ(SetErrorInfo(0, MakeError(u"first").Get()), S_OK);
  EXPECT_EQ(SetErrorInfo(0, MakeError(u"second").Get()), S_OK) << "replaces the first";
  // This thread's slot is full at this point, so an empty answer in the other thread proves that
  // they are separate.
  std::thread other([] {
    ComPtr<IErrorInfo> elsewhere;
    EXPECT_EQ(GetErrorInfo(0, &elsewhere), S_FALSE) << "the slot is per thread";
  });
  other.join();

  ComPtr<IErrorInfo> got;
  ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
  BSTR text = nullptr;
  got->GetDescription(&text);
  EXPECT_EQ(Take(text), u"second");
  EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE) << "read once";

  SetErrorInfo(0, MakeError(u"x").Get());
  EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
  EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE) << "null clears";
  EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
}

// The slot holds its own reference, given back when the thread ends; a slot never filled costs nothing.
TEST(ErrorInfoTest, ThreadEndReleasesTheSlotsObject) {
  ComPtr<IErrorInfo> info = MakeError(u"left behind");
  // A raw pointer is captured so that the thread holds no counted reference besides the slot's;
  // info keeps the object alive until after the join.
  std::thread filled([raw = info.Get()] { EXPECT_EQ(SetErrorInfo(0, raw), S_OK); });
  filled.join();
  // One reference is info's and one is added here. A reference still held by the slot would make
  // it 3.
  EXPECT_EQ(info->AddRef(), 2u) << "the ended thread's slot gave its reference back";
  EXPECT_EQ(info->Release(), 1u);
  std::thread cleared([] { EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK); });
  cleared.join();
}

}  // namespace
