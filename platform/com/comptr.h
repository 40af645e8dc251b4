// ComPtr<T>: one counted reference to a COM interface, released when the holder goes away, so that every path
// out of a block (exceptions included) gives its reference back. Entry points: ComPtr, Attach/Detach, operator&.
// Tests: tests/com/runtime_test.cpp uses it throughout.
//
// Invariant: a non-null Get() is a reference that this holder owns (one AddRef's worth).
#pragma once

#include "com/objbase.h"

#include <utility>

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Shares p: AddRef's it.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  // Takes over a reference that the caller owns (no AddRef).
  static ComPtr Attach(T* p) {
    ComPtr result;
    result.p_ = p;
    return result;
  }
  // Gives the reference to the caller, who must release it.
  T* Detach() { return std::exchange(p_, nullptr); }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what is held, then exposes the slot.
  T** operator&() {
    Reset();
    return &p_;
  }
  void** OutVoid() {
    Reset();
    return reinterpret_cast<void**>(&p_);
  }
  // QueryInterface into another holder; the result is empty on failure.
  template <class U>
  HRESULT As(REFIID iid, ComPtr<U>& out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(iid, out.OutVoid());
  }

 private:
  T* p_ = nullptr;
};
