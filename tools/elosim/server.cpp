#include "elosim/server.h"

#include <algorithm>
#include <atomic>

namespace qn::elosim {
namespace {

std::atomic<long> g_locks{0};
std::atomic<void (*)()> g_lastUnlock{nullptr};
ServerForm g_form = ServerForm::InProcess;

class Factory final : public IClassFactory {
 public:
  explicit Factory(ClientKind kind) : kind_(kind) {}
  Factory(const Factory&) = delete;
  Factory& operator=(const Factory&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) noexcept override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Lives as long as the module: counting references would only keep it loaded.
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 2; }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                           void** object) noexcept override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // Held during the attempt, so that a local server whose only creation failed ends
    // when the attempt does, as it would after the object's release.
    LockModule();
    const HRESULT result = CreateClientObject(ClassOf(kind_), iid, object);
    UnlockModule();
    return result;
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override {
    if (lock) {
      LockModule();
    } else {
      UnlockModule();
    }
    return S_OK;
  }

 private:
  ClientKind kind_;
};

Factory g_factories[] = {Factory(ClientKind::Professional), Factory(ClientKind::Office),
                         Factory(ClientKind::Enterprise)};

}  // namespace

void SetServerForm(ServerForm form) noexcept { g_form = form; }

ServerForm CurrentServerForm() noexcept { return g_form; }

void LockModule() noexcept { ++g_locks; }

void UnlockModule() noexcept {
  if (--g_locks == 0) {
    if (void (*handler)() = g_lastUnlock.load()) handler();
  }
}

long ModuleLocks() noexcept { return g_locks.load(); }

void SetLastUnlockHandler(void (*handler)()) noexcept { g_lastUnlock = handler; }

IClassFactory* ClassFactory(ClientKind kind) noexcept {
  return &g_factories[static_cast<size_t>(kind)];
}

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) noexcept {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  const auto found = std::find_if(kClientClasses.begin(), kClientClasses.end(),
                                  [&clsid](const ClientClass& c) { return c.clsid == clsid; });
  if (found == kClientClasses.end()) return CLASS_E_CLASSNOTAVAILABLE;
  return ClassFactory(found->kind)->QueryInterface(iid, object);
}

}  // namespace qn::elosim
