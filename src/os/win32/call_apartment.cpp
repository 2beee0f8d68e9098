#include "os/win32/call_apartment.h"

#include <windows.h>

#include <objbase.h>

#include <exception>
#include <utility>
#include <vector>

#include "os/automation.h"
#include "os/win32/com.h"
#include "os/win32/unique_handle.h"
#include "os/win32/wide.h"

namespace qn::os::win32 {

// One piece of work and what it left. Both threads hold it, so a piece the caller gave up
// on can still end without touching the caller's memory.
struct ApartmentWork {
  std::function<void()> work;
  std::exception_ptr failure;
  unique_handle done{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

// What the caller and the apartment's thread share. The thread holds it as long as it
// runs, so what it keeps outlives a CallApartment that left it hung.
struct ApartmentQueue {
  SRWLOCK lock = SRWLOCK_INIT;
  std::shared_ptr<ApartmentWork> next;  // handed in, not yet taken
  bool stop = false;
  // Objects that must not be released: their server hangs.
  std::vector<std::shared_ptr<void>> abandoned;
  unique_handle ready{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  unique_handle ended{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

namespace {

// Holds an apartment queue's lock for a scope. Win32's own lock and thread keep the
// release build free of the C runtime's thread library.
class QueueLock {
 public:
  explicit QueueLock(ApartmentQueue& queue) : lock_(queue.lock) {
    ::AcquireSRWLockExclusive(&lock_);
  }
  ~QueueLock() { ::ReleaseSRWLockExclusive(&lock_); }
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;

 private:
  SRWLOCK& lock_;
};

constexpr char16_t kNoAnswer[] = u"Das Automatisierungsobjekt antwortet nicht.";

// An apartment's thread serves the messages COM sends it while it waits for work.
void DispatchPending() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

void RunPiece(ApartmentWork& piece) noexcept {
  try {
    piece.work();
  } catch (...) {
    piece.failure = std::current_exception();
  }
  // What the work holds goes here, in the apartment that made it.
  piece.work = nullptr;
  ::SetEvent(piece.done.get());
}

void Serve(std::shared_ptr<ApartmentQueue> queue) noexcept {
  {
    const ComApartment com;
    HANDLE ready = queue->ready.get();
    for (;;) {
      const DWORD woke =
          ::MsgWaitForMultipleObjectsEx(1, &ready, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      if (woke == WAIT_OBJECT_0 + 1) {
        DispatchPending();
        continue;
      }
      if (woke != WAIT_OBJECT_0) break;
      std::shared_ptr<ApartmentWork> piece;
      {
        const QueueLock lock(*queue);
        if (queue->stop) break;
        piece = std::move(queue->next);
      }
      if (piece) RunPiece(*piece);
    }
  }
  ::SetEvent(queue->ended.get());
}

// The thread's start: it owns the reference to the queue it is handed.
DWORD WINAPI ServeThread(void* parameter) {
  const std::unique_ptr<std::shared_ptr<ApartmentQueue>> queue(
      static_cast<std::shared_ptr<ApartmentQueue>*>(parameter));
  Serve(std::move(*queue));
  return 0;
}

}  // namespace

CallApartment::CallApartment(std::chrono::milliseconds limit)
    : limit_(limit), queue_(std::make_shared<ApartmentQueue>()) {
  if (!queue_->ready || !queue_->ended) throw AutomationError(SystemMessage(::GetLastError()));
  auto reference = std::make_unique<std::shared_ptr<ApartmentQueue>>(queue_);
  thread_.reset(::CreateThread(nullptr, 0, ServeThread, reference.get(), 0, nullptr));
  if (!thread_) throw AutomationError(SystemMessage(::GetLastError()));
  static_cast<void>(reference.release());  // the thread owns it now
}

CallApartment::~CallApartment() {
  if (!hung_) {
    {
      const QueueLock lock(*queue_);
      queue_->stop = true;
    }
    ::SetEvent(queue_->ready.get());
    // An idle thread ends at once; one that does not is left like a hung one.
    if (::WaitForSingleObject(queue_->ended.get(), static_cast<DWORD>(limit_.count())) ==
        WAIT_OBJECT_0) {
      ::WaitForSingleObject(thread_.get(), INFINITE);
      return;
    }
  }
  // The handle closes; the thread runs on.
}

void CallApartment::Run(std::function<void()> work) {
  if (hung_) throw AutomationTimeout(kNoAnswer);
  auto piece = std::make_shared<ApartmentWork>();
  if (!piece->done) throw AutomationError(SystemMessage(::GetLastError()));
  piece->work = std::move(work);
  {
    const QueueLock lock(*queue_);
    queue_->next = piece;
  }
  ::SetEvent(queue_->ready.get());
  HANDLE done = piece->done.get();
  DWORD index = 0;
  const HRESULT waited =
      ::CoWaitForMultipleHandles(0, static_cast<DWORD>(limit_.count()), 1, &done, &index);
  if (FAILED(waited)) {
    // Whether the work still runs is unknown after a failed wait as after the limit.
    hung_ = true;
    if (waited == RPC_S_CALLPENDING) throw AutomationTimeout(kNoAnswer);
    throw AutomationError(SystemMessage(static_cast<DWORD>(waited)));
  }
  if (piece->failure) std::rethrow_exception(piece->failure);
}

void CallApartment::Release(std::shared_ptr<void> object) noexcept {
  if (!hung_) {
    try {
      Run([object = std::move(object)]() mutable { object.reset(); });
      return;
    } catch (...) {
      // The release did not end in time; the thread keeps it.
      return;
    }
  }
  // A proxy's release is a call to its server, which would not answer it either. The
  // hung thread keeps the queue, and with it the object, until the process ends.
  const QueueLock lock(*queue_);
  queue_->abandoned.push_back(std::move(object));
}

}  // namespace qn::os::win32
