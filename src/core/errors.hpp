#pragma once
// Error types of the core library. Their texts are what users see; the command
// line prints "<type name>: <message>" from `what()` and `type_name()`.
#include <optional>
#include <stdexcept>
#include <string>

namespace vitrel::core {

// A structure or results file whose content cannot be read or written.
class FileError : public std::runtime_error {
 public:
  explicit FileError(const std::string& message, std::optional<std::string> cause = std::nullopt)
      : std::runtime_error(cause ? "FileError: " + message + " (caused by: " + *cause + ")"
                                 : "FileError: " + message),
        message_(message), cause_(std::move(cause)) {}
  const std::string& message() const { return message_; }
  const std::optional<std::string>& cause() const { return cause_; }

 private:
  std::string message_;
  std::optional<std::string> cause_;
};

// A lookup by key that failed (unknown element symbol, missing bond pair, ...).
class KeyError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

// An index outside its range ("Frame 3 not found").
class IndexError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

// An argument of the right type but an unusable value ("Unknown file format").
class ValueError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A conversion of a file field that failed (non-numeric coordinate, ...).
class ConversionError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Operating-system level file problems (missing file, no permission).
class FileSystemError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vitrel::core
