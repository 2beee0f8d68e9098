#pragma once

#include <windows.h>

#include <array>
#include <string_view>

namespace qn::elosim {

// The client classes the simulator offers: the ELO Windows client under both of its
// programmatic identifiers (one implementation; the call log says which was used) and
// the ELO Java client.
enum class ClientKind { Professional, Office, Enterprise };

struct ClientClass {
  ClientKind kind;
  std::wstring_view progId;
  std::wstring_view clsidText;  // in braces, as the registry holds it
  CLSID clsid;
  // The Windows client's members or the Java client's.
  bool IsWindowsClient() const { return kind != ClientKind::Enterprise; }
};

inline constexpr std::array<ClientClass, 3> kClientClasses{{
    {ClientKind::Professional,
     L"Elo.professional",
     L"{BE8B952E-AE7A-47DF-B8A1-2175E6034FCE}",
     {0xBE8B952E, 0xAE7A, 0x47DF, {0xB8, 0xA1, 0x21, 0x75, 0xE6, 0x03, 0x4F, 0xCE}}},
    {ClientKind::Office,
     L"Elo.office",
     L"{D05D42B6-2A09-4658-AE0D-8AE897B636FF}",
     {0xD05D42B6, 0x2A09, 0x4658, {0xAE, 0x0D, 0x8A, 0xE8, 0x97, 0xB6, 0x36, 0xFF}}},
    {ClientKind::Enterprise,
     L"ELO.enterprise",
     L"{E2A28C48-1BC5-407A-8F93-92680F728D29}",
     {0xE2A28C48, 0x1BC5, 0x407A, {0x8F, 0x93, 0x92, 0x68, 0x0F, 0x72, 0x8D, 0x29}}},
}};

inline const ClientClass& ClassOf(ClientKind kind) {
  return kClientClasses[static_cast<size_t>(kind)];
}

}  // namespace qn::elosim
