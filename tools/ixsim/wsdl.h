// The service description the simulator publishes at <base>ix?WSDL.
#pragma once

#include <cstddef>
#include <string>

namespace ixsim {

// Target namespace of the description: the namespace of the operations.
inline constexpr const char* kOpsNamespace = "urn:ixsim:IndexServer";
// Namespace of every data type and array type.
inline constexpr const char* kTypesNamespace = "urn:ixsim:IndexServer:types";

// endpoint is the absolute address written into soap:address, e.g.
// "http://127.0.0.1:8080/ix-demo/ix". The description is about 270 KB; with minBytes
// above that, its schema grows by record types no operation uses until the whole is at
// least minBytes long (a real service's description is about 1.15 MB).
std::string BuildWsdl(const std::string& endpoint, size_t minBytes = 0);

}  // namespace ixsim
