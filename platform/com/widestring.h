// WideString: an owned BSTR, the toolkit's wide string type at the COM boundary. The empty text is held as a
// null BSTR, so an empty WideString crosses to a server as a null BSTR. Entry points: the constructors, Bstr(),
// Attach/Detach. Tests: tests/com/bstr_variant_test.cpp.
//
// Invariant: bstr_ is null or a BSTR that this object alone frees.
#pragma once

#include "com/oleauto.h"

#include <new>
#include <string>
#include <string_view>
#include <utility>

class WideString {
 public:
  WideString() = default;
  // Copies the text into a fresh BSTR (none for the empty text). Raises std::bad_alloc when memory runs out.
  WideString(std::u16string_view text) {
    if (!text.empty()) {
      bstr_ = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      if (!bstr_) throw std::bad_alloc();
    }
  }
  WideString(const std::u16string& text) : WideString(std::u16string_view(text)) {}
  WideString(const char16_t* text) : WideString(text ? std::u16string_view(text) : std::u16string_view()) {}
  WideString(const WideString& other) : WideString(other.View()) {}
  WideString(WideString&& other) noexcept : bstr_(std::exchange(other.bstr_, nullptr)) {}
  WideString& operator=(WideString other) noexcept {
    std::swap(bstr_, other.bstr_);
    return *this;
  }
  ~WideString() { SysFreeString(bstr_); }

  // Takes over a BSTR that the caller owns (for instance one returned through an out-parameter).
  static WideString Attach(BSTR text) {
    WideString result;
    result.bstr_ = text;
    return result;
  }
  BSTR Detach() { return std::exchange(bstr_, nullptr); }

  // The BSTR itself, to pass to a server (which must not free it); null for the empty text.
  BSTR Bstr() const { return bstr_; }
  UINT Length() const { return SysStringLen(bstr_); }
  bool IsEmpty() const { return Length() == 0; }
  std::u16string_view View() const { return bstr_ ? std::u16string_view(bstr_, Length()) : std::u16string_view(); }
  std::u16string ToU16String() const { return std::u16string(View()); }
  friend bool operator==(const WideString& a, const WideString& b) { return a.View() == b.View(); }

 private:
  BSTR bstr_ = nullptr;
};
