// OleVariant: an owned VARIANT, cleared when the holder goes away, so a value built for a call (the replacement
// text of Replace, for instance) is freed on every path. Entry points: the constructors, Get(), Detach().
// Tests: tests/com/bstr_variant_test.cpp.
//
// Invariant: v_ is a valid VARIANT that this object alone clears.
#pragma once

#include "com/oleauto.h"

#include <new>
#include <string_view>
#include <utility>

class OleVariant {
 public:
  OleVariant() { VariantInit(&v_); }
  // VT_BSTR holding a copy of text (the null BSTR for the empty text). Raises std::bad_alloc when memory runs out.
  explicit OleVariant(std::u16string_view text) : OleVariant() {
    if (!text.empty()) {
      v_.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      if (!v_.bstrVal) throw std::bad_alloc();
    } else {
      v_.bstrVal = nullptr;
    }
    v_.vt = VT_BSTR;
  }
  // A copy of value (its string duplicated, its interface AddRef'ed); VT_EMPTY when the kind cannot be copied.
  explicit OleVariant(const VARIANT& value) : OleVariant() {
    if (FAILED(VariantCopy(&v_, &value))) VariantInit(&v_);
  }
  OleVariant(const OleVariant& other) : OleVariant(other.v_) {}
  OleVariant(OleVariant&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }
  OleVariant& operator=(OleVariant other) noexcept {
    std::swap(v_, other.v_);
    return *this;
  }
  ~OleVariant() { VariantClear(&v_); }

  const VARIANT& Get() const { return v_; }
  operator const VARIANT&() const { return v_; }
  // For out-parameters: clears what is held, then exposes the VARIANT.
  VARIANT* Out() {
    VariantClear(&v_);
    return &v_;
  }
  // Hands the value to the caller, who must clear it; this holder becomes VT_EMPTY.
  VARIANT Detach() {
    VARIANT result = v_;
    VariantInit(&v_);
    return result;
  }

 private:
  VARIANT v_;
};
