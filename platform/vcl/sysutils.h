// The toolkit's exception base class: every error that the tool raises carries a message, in the CP_ACP code
// page, and nothing else. The message loop shows Message() in the error box (forms.h).
// Tests: tests/vcl (every subclass is checked through the message it carries).
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A list or a control refused a resource (for instance a combo box list that cannot take another entry).
class EOutOfResources : public Exception {
 public:
  using Exception::Exception;
};
