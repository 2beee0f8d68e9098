#pragma once

#include <windows.h>

#include <objbase.h>

#include "elosim/classes.h"

namespace qn::elosim {

// Which of the two builds serves the objects; the call log names it at each creation.
enum class ServerForm { Local, InProcess };
// Set once by the local server's entry before it registers its class objects; the DLL
// keeps the default, InProcess.
void SetServerForm(ServerForm form) noexcept;
ServerForm CurrentServerForm() noexcept;

// The objects alive and the LockServer(TRUE) calls not yet undone. The DLL may unload
// and the local server ends when this is 0.
void LockModule() noexcept;
void UnlockModule() noexcept;
long ModuleLocks() noexcept;
// Called on the thread whose UnlockModule brought the count to 0; null for none.
void SetLastUnlockHandler(void (*handler)()) noexcept;

// The class object of a client class. It lives as long as the module; its own references
// do not keep the module loaded.
IClassFactory* ClassFactory(ClientKind kind) noexcept;
// DllGetClassObject: CLASS_E_CLASSNOTAVAILABLE for a class the simulator does not offer.
HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) noexcept;

// Creates an automation object of the class with the scenario and call log the registry
// names at this moment (HKCU\Software\Quillon Test\EloSim). A scenario that cannot be
// read fails the creation with E_FAIL and a line in the call log.
HRESULT CreateClientObject(const ClientClass& clientClass, REFIID iid, void** object) noexcept;

}  // namespace qn::elosim
