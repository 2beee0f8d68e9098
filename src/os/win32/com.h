#pragma once

#include <windows.h>

namespace qn::os::win32 {

// COM for the calling thread as a single-threaded apartment, for the object's lifetime.
class ComApartment {
 public:
  ComApartment() noexcept;
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment();

  // True when this thread is in an apartment of its own, also when COM was already
  // initialised there (S_FALSE); each such success is balanced by the destructor.
  bool Started() const noexcept { return result_ == S_OK || result_ == S_FALSE; }
  HRESULT Result() const noexcept { return result_; }

  // Leaves COM initialised at destruction; the program's exception boundary wants that,
  // as it ends the process without tidying up after an unexpected failure.
  void Abandon() noexcept { abandoned_ = true; }

 private:
  HRESULT result_;
  bool abandoned_ = false;
};

}  // namespace qn::os::win32
