// qn_elosim.dll: the simulator as an in-process server (InprocServer32).
#include <windows.h>

#include <objbase.h>

#include "elosim/server.h"

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  return qn::elosim::GetClassObject(clsid, iid, object);
}

STDAPI DllCanUnloadNow() { return qn::elosim::ModuleLocks() == 0 ? S_OK : S_FALSE; }
