#pragma once

#include <windows.h>

#include <commctrl.h>
#include <oleauto.h>
#include <unknwn.h>
#include <winhttp.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace qn::os::win32 {

// Owns one OS resource and frees it exactly once. Traits name the resource type, the
// value that means "empty" and the function that frees a valid value.
template <typename Traits>
class unique_any {
 public:
  using pointer = typename Traits::type;

  unique_any() noexcept = default;
  explicit unique_any(pointer value) noexcept : value_(value) {}
  unique_any(const unique_any&) = delete;
  unique_any& operator=(const unique_any&) = delete;
  unique_any(unique_any&& other) noexcept : value_(other.release()) {}
  unique_any& operator=(unique_any&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~unique_any() { reset(); }

  pointer get() const noexcept { return value_; }
  explicit operator bool() const noexcept { return value_ != Traits::invalid(); }

  // Gives up ownership without freeing, e.g. once the OS has accepted the resource.
  [[nodiscard]] pointer release() noexcept { return std::exchange(value_, Traits::invalid()); }

  void reset(pointer value = Traits::invalid()) noexcept {
    const pointer old = std::exchange(value_, value);
    if (old != Traits::invalid()) Traits::close(old);
  }

  // The address for an out-parameter; the old value is freed first so nothing leaks.
  pointer* put() noexcept {
    reset();
    return &value_;
  }

 private:
  pointer value_ = Traits::invalid();
};

struct hkey_traits {
  using type = HKEY;
  static HKEY invalid() noexcept { return nullptr; }
  static void close(HKEY key) noexcept { ::RegCloseKey(key); }
};

// Kernel handles that report failure as null (processes, threads, events, ...).
struct handle_traits {
  using type = HANDLE;
  static HANDLE invalid() noexcept { return nullptr; }
  static void close(HANDLE handle) noexcept { ::CloseHandle(handle); }
};

struct hmodule_traits {
  using type = HMODULE;
  static HMODULE invalid() noexcept { return nullptr; }
  static void close(HMODULE module) noexcept { ::FreeLibrary(module); }
};

struct hlocal_traits {
  using type = HLOCAL;
  static HLOCAL invalid() noexcept { return nullptr; }
  static void close(HLOCAL memory) noexcept { ::LocalFree(memory); }
};

// CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null.
struct file_handle_traits {
  using type = HANDLE;
  static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE handle) noexcept { ::CloseHandle(handle); }
};

// Strings that an API hands out to be freed with GlobalFree (e.g.
// WinHttpGetIEProxyConfigForCurrentUser).
struct hglobal_text_traits {
  using type = LPWSTR;
  static LPWSTR invalid() noexcept { return nullptr; }
  static void close(LPWSTR text) noexcept { ::GlobalFree(text); }
};

// Memory from GlobalAlloc, e.g. clipboard data until SetClipboardData takes it.
struct hglobal_traits {
  using type = HGLOBAL;
  static HGLOBAL invalid() noexcept { return nullptr; }
  static void close(HGLOBAL memory) noexcept { ::GlobalFree(memory); }
};

struct hinternet_traits {
  using type = HINTERNET;
  static HINTERNET invalid() noexcept { return nullptr; }
  static void close(HINTERNET handle) noexcept { ::WinHttpCloseHandle(handle); }
};

struct bstr_traits {
  using type = BSTR;
  static BSTR invalid() noexcept { return nullptr; }
  static void close(BSTR text) noexcept { ::SysFreeString(text); }
};

struct hwnd_traits {
  using type = HWND;
  static HWND invalid() noexcept { return nullptr; }
  static void close(HWND window) noexcept { ::DestroyWindow(window); }
};

// A device context of the screen, from GetDC(nullptr).
struct screen_dc_traits {
  using type = HDC;
  static HDC invalid() noexcept { return nullptr; }
  static void close(HDC dc) noexcept { ::ReleaseDC(nullptr, dc); }
};

// A device context from CreateCompatibleDC.
struct memory_dc_traits {
  using type = HDC;
  static HDC invalid() noexcept { return nullptr; }
  static void close(HDC dc) noexcept { ::DeleteDC(dc); }
};

// Bitmaps, brushes, fonts, pens.
struct gdi_object_traits {
  using type = HGDIOBJ;
  static HGDIOBJ invalid() noexcept { return nullptr; }
  static void close(HGDIOBJ object) noexcept { ::DeleteObject(object); }
};

struct himagelist_traits {
  using type = HIMAGELIST;
  static HIMAGELIST invalid() noexcept { return nullptr; }
  static void close(HIMAGELIST list) noexcept { ::ImageList_Destroy(list); }
};

// Icons from LoadImage or CreateIcon (not shared ones).
struct hicon_traits {
  using type = HICON;
  static HICON invalid() noexcept { return nullptr; }
  static void close(HICON icon) noexcept { ::DestroyIcon(icon); }
};

using unique_hkey = unique_any<hkey_traits>;
using unique_handle = unique_any<handle_traits>;
using unique_process_handle = unique_handle;
using unique_file = unique_any<file_handle_traits>;
using unique_hmodule = unique_any<hmodule_traits>;
using unique_hlocal = unique_any<hlocal_traits>;
using unique_hglobal_text = unique_any<hglobal_text_traits>;
using unique_hglobal = unique_any<hglobal_traits>;
using unique_hinternet = unique_any<hinternet_traits>;
using unique_hwnd = unique_any<hwnd_traits>;
// A null BSTR is COM's empty string and owns nothing.
using unique_bstr = unique_any<bstr_traits>;
using unique_screen_dc = unique_any<screen_dc_traits>;
using unique_memory_dc = unique_any<memory_dc_traits>;
using unique_gdi_object = unique_any<gdi_object_traits>;
using unique_himagelist = unique_any<himagelist_traits>;
using unique_hicon = unique_any<hicon_traits>;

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
