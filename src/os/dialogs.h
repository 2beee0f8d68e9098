#pragma once

#include <utility>

#include "common/text.h"

namespace qn::os {

// None: a plain message box with the text and an OK button only (no heading).
enum class DialogIcon { Information, Error, None };

// A modal message with exactly one OK button.
struct MessageDialog {
  String caption;  // window caption
  String heading;  // main instruction; shown where task dialogs are available
  String text;
  DialogIcon icon = DialogIcon::Information;
};

// The two kinds of message both programs show, with the platform's German captions:
// information (caption "Informationen", heading "Info") and error (caption and heading
// "Fehler").
inline MessageDialog InformationDialog(String text) {
  return {u"Informationen", u"Info", std::move(text), DialogIcon::Information};
}
inline MessageDialog ErrorDialog(String text) {
  return {u"Fehler", u"Fehler", std::move(text), DialogIcon::Error};
}

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows the dialog and returns when the user has closed it. The text may hold what a
  // server or the ELO client sent: it is shown as ShownText gives it.
  virtual void ShowMessage(const MessageDialog& dialog) = 0;
};

}  // namespace qn::os
