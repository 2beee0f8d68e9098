#pragma once

// Owners of COM and OLE Automation values: BSTRs, VARIANTs, EXCEPINFO texts and
// interface pointers.
#include <windows.h>

#include <oleauto.h>
#include <unknwn.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "os/win32/unique_handle.h"

namespace qn::os::win32 {

struct bstr_traits {
  using type = BSTR;
  static BSTR invalid() noexcept { return nullptr; }
  static void close(BSTR text) noexcept { ::SysFreeString(text); }
};

// A null BSTR is COM's empty string and owns nothing.
using unique_bstr = unique_any<bstr_traits>;

// Owns whatever a VARIANT holds (a BSTR, an interface, a SAFEARRAY) and clears it once.
class unique_variant {
 public:
  unique_variant() noexcept { ::VariantInit(&value_); }
  unique_variant(unique_variant&& other) noexcept : value_(other.value_) {
    ::VariantInit(&other.value_);
  }
  unique_variant(const unique_variant&) = delete;
  unique_variant& operator=(const unique_variant&) = delete;
  unique_variant& operator=(unique_variant&&) = delete;
  ~unique_variant() { ::VariantClear(&value_); }

  // COM methods take VARIANT arguments by value as a loan; the owner keeps them.
  const VARIANT& get() const noexcept { return value_; }
  // For APIs that only read the value but are declared with a non-const pointer
  // (VariantChangeType in mingw-w64's headers).
  VARIANT* address() noexcept { return &value_; }
  // The address for an out-parameter; the old value is cleared first.
  VARIANT* put() noexcept {
    ::VariantClear(&value_);
    return &value_;
  }

 private:
  VARIANT value_;
};

// Owns an array of VARIANTs in one block, as DISPPARAMS wants its arguments, and
// clears each once. Every element starts empty.
class unique_variant_array {
 public:
  explicit unique_variant_array(std::size_t size) : values_(size) {
    for (VARIANT& value : values_) ::VariantInit(&value);
  }
  unique_variant_array(const unique_variant_array&) = delete;
  unique_variant_array& operator=(const unique_variant_array&) = delete;
  ~unique_variant_array() {
    for (VARIANT& value : values_) ::VariantClear(&value);
  }

  VARIANT* data() noexcept { return values_.data(); }
  std::size_t size() const noexcept { return values_.size(); }
  // The address of one element for an out-parameter; its old value is cleared first.
  VARIANT* put(std::size_t index) noexcept {
    ::VariantClear(&values_[index]);
    return &values_[index];
  }

 private:
  std::vector<VARIANT> values_;
};

// Owns the texts a failed IDispatch::Invoke leaves in an EXCEPINFO and frees them once.
class unique_excepinfo {
 public:
  unique_excepinfo() noexcept = default;
  unique_excepinfo(const unique_excepinfo&) = delete;
  unique_excepinfo& operator=(const unique_excepinfo&) = delete;
  ~unique_excepinfo() { reset(); }

  const EXCEPINFO& get() const noexcept { return value_; }
  // The address for an out-parameter; the old texts are freed first.
  EXCEPINFO* put() noexcept {
    reset();
    return &value_;
  }
  // Lets the object fill in what it deferred (pfnDeferredFillIn), when it did.
  void fill_in() noexcept {
    if (value_.pfnDeferredFillIn != nullptr) {
      value_.pfnDeferredFillIn(&value_);
      value_.pfnDeferredFillIn = nullptr;
    }
  }

 private:
  void reset() noexcept {
    ::SysFreeString(value_.bstrSource);
    ::SysFreeString(value_.bstrDescription);
    ::SysFreeString(value_.bstrHelpFile);
    value_ = EXCEPINFO{};
  }

  EXCEPINFO value_{};
};

// A counted reference to a COM object: copies AddRef, destruction Releases.
template <typename T>
class com_ptr {
 public:
  com_ptr() noexcept = default;
  com_ptr(const com_ptr& other) noexcept : ptr_(other.ptr_) { AddRef(); }
  com_ptr(com_ptr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  com_ptr& operator=(com_ptr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~com_ptr() { reset(); }

  T* get() const noexcept { return ptr_; }
  T* operator->() const noexcept { return ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }

  [[nodiscard]] T* release() noexcept { return std::exchange(ptr_, nullptr); }
  void reset() noexcept {
    if (T* old = std::exchange(ptr_, nullptr)) old->Release();
  }

  // For out-parameters that hand over a reference already counted for us.
  T** put() noexcept {
    reset();
    return &ptr_;
  }
  // The same for APIs typed void** (CoCreateInstance, QueryInterface).
  void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

  // Another interface of the same object; empty when the object does not offer it.
  template <typename U>
  com_ptr<U> query() const noexcept {
    com_ptr<U> result;
    if (ptr_ != nullptr) ptr_->QueryInterface(__uuidof(U), result.put_void());
    return result;
  }

 private:
  void AddRef() noexcept {
    if (ptr_ != nullptr) ptr_->AddRef();
  }

  T* ptr_ = nullptr;
};

}  // namespace qn::os::win32
