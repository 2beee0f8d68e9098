#pragma once

namespace qn {

// The per-user key of both programs' settings (below HKEY_CURRENT_USER): the display
// mode and the diagnostic log's file.
inline constexpr char16_t kSettingsKey[] = u"Software\\korvane-systems\\Quillon Mondrel";

}  // namespace qn
