#pragma once

// The owner of OS handles, and its traits for the kernel's and the registry's handles
// and memory. The other subsystems' traits are beside the code that uses them
// (unique_gdi.h, unique_com.h, unique_winhttp.h, ...), so a file that needs a handle
// pulls in no more than windows.h.
#include <windows.h>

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

// CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null.
struct file_handle_traits {
  using type = HANDLE;
  static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE handle) noexcept { ::CloseHandle(handle); }
};

// A search of FindFirstFileW or FindFirstFileExW, which also fail with
// INVALID_HANDLE_VALUE.
struct find_handle_traits {
  using type = HANDLE;
  static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE search) noexcept { ::FindClose(search); }
};

// Memory from GlobalAlloc, e.g. clipboard data until SetClipboardData takes it.
struct hglobal_traits {
  using type = HGLOBAL;
  static HGLOBAL invalid() noexcept { return nullptr; }
  static void close(HGLOBAL memory) noexcept { ::GlobalFree(memory); }
};

using unique_hkey = unique_any<hkey_traits>;
using unique_handle = unique_any<handle_traits>;
using unique_process_handle = unique_handle;
using unique_file = unique_any<file_handle_traits>;
using unique_find = unique_any<find_handle_traits>;
using unique_hmodule = unique_any<hmodule_traits>;
using unique_hlocal = unique_any<hlocal_traits>;
using unique_hglobal = unique_any<hglobal_traits>;

}  // namespace qn::os::win32
