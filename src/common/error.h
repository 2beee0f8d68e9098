#pragma once

#include <exception>
#include <string>

#include "common/text.h"

namespace qn {

// The general error class: every expected failure inside an operation is an Error
// (or another std::exception) and is caught at the operation's own boundary.
class Error : public std::exception {
 public:
  explicit Error(String message);
  const String& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  String message_;
  std::string utf8_;
};

// The message of any caught exception as UTF-16 text.
String MessageOf(const std::exception& error);

}  // namespace qn
