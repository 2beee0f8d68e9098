#pragma once

#include <windows.h>

#include <unknwn.h>

#include <utility>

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

using unique_hkey = unique_any<hkey_traits>;
using unique_handle = unique_any<handle_traits>;
using unique_process_handle = unique_handle;
using unique_hmodule = unique_any<hmodule_traits>;
using unique_hlocal = unique_any<hlocal_traits>;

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
