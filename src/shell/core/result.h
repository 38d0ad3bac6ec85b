#pragma once
// Errors travel as values across every native interface. The kind says what went wrong for the
// code that answers (the bridge's status, a caller's retry); the message is the text people read.

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace shell {

enum class ErrorKind {
  invalid_argument,   // the caller's input is malformed: arguments, a name, a version, a URL
  not_found,          // what the call names does not exist: a command, a window, a file, an offer
  permission_denied,  // refused: no grant, not the app's page, no right to the file, an untrusted update
  scope_denied,       // a path or address outside every scope of the call
  invalid_state,      // not now: no pointer pressed, an installation already running, a name taken
  unsupported,        // this build or this platform does not offer it
  io,                 // a file, socket, bus, display or remote peer failed or answered wrongly
  internal,           // the program's own fault: a missing part, no thread, no memory
};

struct Error {
  ErrorKind kind;
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

inline Error make_error(ErrorKind kind, std::string message) { return Error{kind, std::move(message)}; }

// The kind of a failed system call's errno.
inline ErrorKind errno_kind(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return ErrorKind::not_found;
    case EACCES:
    case EPERM:
      return ErrorKind::permission_denied;
    case EISDIR:  // a directory named where a file is wanted: the caller's mistake
      return ErrorKind::invalid_argument;
    default:
      return ErrorKind::io;
  }
}

}  // namespace shell
