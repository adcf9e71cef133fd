// Error values shared by every module: an Error is a message plus an optional
// cause (the error it wraps) and optional typed detail. Results carry either a
// value or an Error; nothing throws across a module boundary.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

namespace cartly {

// Typed information that an error can carry (a NotFound's fields, an HTTP
// status). Recovered anywhere in a cause chain with detailOf<T>().
class ErrorDetail {
 public:
  virtual ~ErrorDetail() = default;
};

class Error {
 public:
  explicit Error(std::string message);
  Error(std::string message, std::shared_ptr<const ErrorDetail> detail);

  // The full text, the messages of the wrapped errors included.
  const std::string& message() const { return node_->message; }
  // The wrapped error, or null.
  const Error* cause() const { return node_->cause.get(); }
  const ErrorDetail* detail() const { return node_->detail.get(); }

  // A new error whose message is `message` (already holding the cause's text
  // where the format wanted it) and whose cause is `cause`.
  static Error wrap(std::string message, const Error& cause);

  // Identity: copies of one error are the same error; two errors made
  // separately never are, whatever their messages.
  bool sameAs(const Error& other) const { return node_ == other.node_; }

 private:
  struct Node {
    std::string message;
    std::unique_ptr<Error> cause;
    std::shared_ptr<const ErrorDetail> detail;
  };
  std::shared_ptr<const Node> node_;
};

// Whether `target` is `err` or any error in its cause chain (by identity).
bool is(const Error& err, const Error& target);

// The first detail of type T in the cause chain of `err`, or null.
template <class T>
const T* detailOf(const Error& err) {
  for (const Error* e = &err; e != nullptr; e = e->cause()) {
    if (auto* d = dynamic_cast<const T*>(e->detail())) return d;
  }
  return nullptr;
}

namespace detail {
template <class T>
inline constexpr bool isError = std::is_same_v<std::remove_cvref_t<T>, Error>;

template <class First, class... Rest>
const Error* firstError(const First& first, const Rest&... rest) {
  if constexpr (isError<First>) {
    return &first;
  } else if constexpr (sizeof...(Rest) > 0) {
    return firstError(rest...);
  } else {
    return nullptr;
  }
}
inline const Error* firstError() { return nullptr; }
}  // namespace detail

// Builds an error from a fmt format. An Error argument prints as its message
// and becomes the cause of the new error (the first one, if several), so
// errorf("sync Lists: {}", err) is the wrapping "sync Lists: %w".
template <class... Args>
Error errorf(fmt::format_string<Args...> format, Args&&... args) {
  std::string text = fmt::format(format, std::forward<Args>(args)...);
  if (const Error* cause = detail::firstError(args...)) return Error::wrap(std::move(text), *cause);
  return Error(std::move(text));
}

// A value or an error. Dropping one unread is a visible decision.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result(std::expected<T, Error> e) : std::expected<T, Error>(std::move(e)) {}
};

// Success or an error.
using Status = Result<void>;

inline std::unexpected<Error> fail(Error err) { return std::unexpected<Error>(std::move(err)); }

// The message of a failed Status, or empty text on success.
inline std::string messageOf(const Status& st) { return st ? std::string() : st.error().message(); }

}  // namespace cartly

template <>
struct fmt::formatter<cartly::Error> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const cartly::Error& err, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(err.message(), ctx);
  }
};

// Returns the error of a Status-like expression from the enclosing function.
#define CARTLY_RETURN_IF_ERROR(expr)                                  \
  do {                                                                \
    auto cartly_status_ = (expr);                                     \
    if (!cartly_status_) return ::cartly::fail(cartly_status_.error()); \
  } while (0)

#define CARTLY_CONCAT_INNER_(a, b) a##b
#define CARTLY_CONCAT_(a, b) CARTLY_CONCAT_INNER_(a, b)
// Declares `lhs` from a Result's value, or returns its error.
#define CARTLY_ASSIGN_OR_RETURN(lhs, expr)                                         \
  auto CARTLY_CONCAT_(cartly_result_, __LINE__) = (expr);                          \
  if (!CARTLY_CONCAT_(cartly_result_, __LINE__))                                   \
    return ::cartly::fail(CARTLY_CONCAT_(cartly_result_, __LINE__).error());       \
  lhs = std::move(*CARTLY_CONCAT_(cartly_result_, __LINE__))
