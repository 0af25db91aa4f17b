// Result<T> and Status: the error values that every fallible operation of the
// tool returns beside its result. The tool is built without exceptions, so a
// failure travels back as a message that the caller tests on the next line.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace whichimage {

/// A failure: the message that a report or a caller will show.
struct Error {
  std::string message;
};

/// Either a value or an Error; never both, never neither.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}              // NOLINT(google-explicit-constructor)
  Result(Error error) : error_(std::move(error.message)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }

  /// The value; only valid when ok().
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }

  /// The failure's message; only meaningful when !ok().
  const std::string& error() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

/// The outcome of an operation that yields nothing but success or a failure.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error)
      : failed_(true), error_(std::move(error.message)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

 private:
  bool failed_ = false;
  std::string error_;
};

}  // namespace whichimage
