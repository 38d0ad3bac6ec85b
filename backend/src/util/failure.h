#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tavro::backend {

// A refused request: the HTTP status plus the fields each API renders in its own shape.
struct Failure {
  int status = 500;
  std::string code;
  std::string message;
  std::string details;
  std::string hint;
};

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return value_.has_value(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  const Failure& failure() const { return *failure_; }

 private:
  std::optional<T> value_;
  std::optional<Failure> failure_;
};

// For operations that yield nothing but may fail.
using Status = std::optional<Failure>;

}  // namespace tavro::backend
