#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "elosim/scenario.h"

namespace qn::elosim {

// One automation object's view of the client: the scenario it was created with and what
// its calls changed since.
struct Session {
  Scenario scenario;
  ClientState state;
  // The object PrepareObjectEx made current, as a copy that assignments change and
  // UpdateObject stores; ID 0 when there is none.
  ArchiveObject working;
  std::int32_t wvParent = 0;      // what WvParent answers after ReadWv
  std::int32_t mask = -1;         // the mask ReadObjMask made current; -1 none
  std::optional<User> user;       // the user ReadUser read
  std::int32_t postboxLine = -1;  // the postbox entry PrepareObjectEx(-1, line) made active
};

// A failure the client reports as an exception (DISP_E_EXCEPTION with this description).
struct ClientFault {
  std::wstring description;
};

enum class ArgType { Int, Text };
using ArgValue = std::variant<std::int32_t, std::wstring>;
using Args = std::vector<ArgValue>;

// A member of a client's automation interface: its name, the types its arguments are
// coerced to (in call order) and what it does. A property that can be assigned also has
// `assign`, with the type its value is coerced to. Both may throw ClientFault.
struct Member {
  std::wstring_view name;
  std::vector<ArgType> args;
  Value (*call)(Session&, const Args&);
  ArgType assignType = ArgType::Int;
  void (*assign)(Session&, const ArgValue&) = nullptr;
};

// The members of the ELO Windows client and of the ELO Java client; a member's DISPID is
// its position in the table plus 1.
const std::vector<Member>& WindowsClientMembers();
const std::vector<Member>& JavaClientMembers();

}  // namespace qn::elosim
