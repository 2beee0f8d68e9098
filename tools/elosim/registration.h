#pragma once

#include <string>

#include "elosim/server.h"

namespace qn::elosim {

// Registers the three client classes for the current user (common/registry.h says where):
// each ProgID → its CLSID, and the CLSID → the local server `exePath` (LocalServer32) or
// the in-process server `dllPath` (InprocServer32, apartment-threaded). Either form
// removes the other, as COM would take an in-process server first. Throws
// std::system_error.
void RegisterServer(ServerForm form, const std::wstring& exePath, const std::wstring& dllPath);

// Removes what RegisterServer wrote, in either form.
void UnregisterServer();

}  // namespace qn::elosim
