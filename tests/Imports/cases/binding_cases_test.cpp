// Every case file of tests/cases through the binding TRegExp and the real component, reached as the tool
// reaches it: the build tree's class registration, CoCreateInstance, property writes by name, slot calls and the
// checked walk of the match collection. Texts go in as UTF-16 (the tool's code-page step is tested elsewhere), so
// every case, lone surrogates included, crosses unchanged. A failure prints the case's file, line and id.
#include "Imports/VBScript_RegExp_55_TLB.h"

#include "regexp-cases/case_file.h"
#include "vcl/comobj.h"
#include "win/codepage.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>

namespace {

// The component's own codes are 0x800A0000 plus the error number; its descriptions end in "（N 文字目）".
cases::Result ErrorResult(const EOleException& e) {
  const auto code = static_cast<std::uint32_t>(e.ErrorCode());
  const int number = (code & 0xFFFF0000u) == 0x800A0000u ? static_cast<int>(code & 0xFFFFu) : static_cast<int>(code);
  int position = 0;
  const std::string open = WideToAnsi(u"（"), close = WideToAnsi(u" 文字目）");
  const std::string& m = e.Message();
  const auto at = m.rfind(open);
  if (at != std::string::npos && m.size() >= close.size() && m.compare(m.size() - close.size(), close.size(), close) == 0)
    position = std::atoi(m.c_str() + at + open.size());
  return cases::Result::Error(number, position);
}

cases::Result RunThroughBinding(const cases::Case& c) {
  auto regExp = std::make_unique<TRegExp>(nullptr);
  regExp->Set_Global(c.global ? VARIANT_TRUE : VARIANT_FALSE);
  regExp->Set_IgnoreCase(c.ignoreCase ? VARIANT_TRUE : VARIANT_FALSE);
  regExp->Set_Multiline(c.multiline ? VARIANT_TRUE : VARIANT_FALSE);
  regExp->Set_Pattern(c.pattern);
  cases::Result r;
  try {
    switch (c.op) {
      case cases::Op::kCompile:
        regExp->Test(u"");  // a bad pattern shows at its first use
        r.kind = cases::Result::Kind::kCompileOk;
        break;
      case cases::Op::kTest:
        r.kind = cases::Result::Kind::kBool;
        r.boolean = regExp->Test(c.input) != 0;
        break;
      case cases::Op::kReplace:
        r.kind = cases::Result::Kind::kText;
        r.text = regExp->Replace(c.input, OleVariant(std::u16string_view(c.replacement))).ToU16String();
        break;
      case cases::Op::kExecute: {
        r.kind = cases::Result::Kind::kMatches;
        ComPtr<IMatchCollection2> collection = MatchCollectionOf(regExp->Execute(c.input));
        for (std::int32_t i = 0, n = MatchCount(collection); i < n; ++i) {
          ComPtr<IMatch2> match = MatchItem(collection, i);
          cases::MatchResult m;
          BSTR value = nullptr;
          SafeCallCheck(match->get_Value(&value));
          m.value = WideString::Attach(value).ToU16String();
          std::int32_t index = 0;
          SafeCallCheck(match->get_FirstIndex(&index));
          m.index = index;
          ComPtr<ISubMatches> subMatches = SubMatchesOf(match);
          for (std::int32_t j = 0, count = SubMatchCount(subMatches); j < count; ++j) {
            VARIANT sub{};
            SubMatchValue(subMatches, j, &sub);
            if (sub.vt == VT_BSTR)
              m.subs.emplace_back(std::u16string(sub.bstrVal ? sub.bstrVal : u"", SysStringLen(sub.bstrVal)));
            else
              m.subs.emplace_back(std::nullopt);
            VariantClear(&sub);
          }
          r.matches.push_back(std::move(m));
        }
        break;
      }
    }
  } catch (const EOleException& e) {
    return ErrorResult(e);
  }
  return r;
}

TEST(BindingCasesTest, EveryCaseThroughTheBinding) {
  std::setlocale(LC_ALL, "");
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  const long strings = SysLiveStringCount();
  int ran = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VELMORA_CASES_DIR)) {
    if (entry.path().extension() != ".jsonl") continue;
    for (const cases::CaseLine& line : cases::LoadCaseFile(entry.path().string())) {
      const std::string where = entry.path().filename().string() + ":" + std::to_string(line.line);
      if (!line.value) {
        ADD_FAILURE() << where << ": malformed: " << line.error;
        continue;
      }
      const cases::Case& c = *line.value;
      try {
        if (auto difference = cases::Compare(c, RunThroughBinding(c))) ADD_FAILURE() << where << " " << c.id << ": " << *difference;
      } catch (const Exception& e) {
        ADD_FAILURE() << where << " " << c.id << ": raised " << e.Message();
      }
      ++ran;
    }
  }
  EXPECT_GT(ran, 0) << "no case file in " << VELMORA_CASES_DIR;
  EXPECT_EQ(SysLiveStringCount(), strings) << "a BSTR of the binding or the component was not freed";
  CoUninitialize();
}

}  // namespace
