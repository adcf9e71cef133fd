// The list server contract: what the store asks of a server, and the error
// detail that tells a refusal from a transient failure.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "lists/lists.h"

namespace cartly {

// A list server. Safe to call from several threads at once.
class Client {
 public:
  virtual ~Client() = default;
  // Creates an empty list named `name`; gives the server's copy with its ID.
  virtual Result<List> addList(const std::string& name) = 0;
  // Every list the server holds, complete.
  virtual Result<std::vector<List>> lists() = 0;
  // The server's copy of list `id`; a list with an empty name means the
  // server holds no list under that ID (no error).
  virtual Result<List> load(int64_t id) = 0;
  // Replaces the server's copy of the list bearing `list.id`.
  virtual Status save(const List& list) = 0;
  // The server's version as it names it (e.g. "v2.8.0"), once known; empty
  // before and when the server doesn't say.
  virtual std::string serverVersion() const { return {}; }
};

// The detail of an error caused by a server answer with an HTTP status other
// than success. Lets callers tell a refusal (405, 422) or a missing list (404)
// from a transient failure anywhere in a wrapped chain.
struct HttpStatus : ErrorDetail {
  int status = 0;
};

// An error carrying `status` as its HttpStatus detail.
inline Error httpStatusError(std::string message, int status) {
  auto detail = std::make_shared<HttpStatus>();
  detail->status = status;
  return Error(std::move(message), std::move(detail));
}

// The HTTP status carried anywhere in `err`'s chain, if any.
inline std::optional<int> httpStatusOf(const Error& err) {
  if (const auto* s = detailOf<HttpStatus>(err)) return s->status;
  return std::nullopt;
}

}  // namespace cartly
