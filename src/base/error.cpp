/*
 * Stores each error in an immutable shared node, so copies stay cheap and keep the identity that
 * is() compares along the cause chain.
 */
#include "base/error.h"

namespace cartly {

Error::Error(std::string message) : Error(std::move(message), nullptr) {}

Error::Error(std::string message, std::shared_ptr<const ErrorDetail> detail)
    : node_(std::make_shared<const Node>(Node{std::move(message), nullptr, std::move(detail)})) {}

Error Error::wrap(std::string message, const Error& cause) {
  Error err(std::move(message));
  // Nodes are const, so a new one replaces the first. The copied cause shares its node with the
  // original, which is() can therefore still find.
  err.node_ = std::make_shared<const Node>(
      Node{err.node_->message, std::make_unique<Error>(cause), nullptr});
  return err;
}

bool is(const Error& err, const Error& target) {
  for (const Error* e = &err; e != nullptr; e = e->cause()) {
    if (e->sameAs(target)) return true;
  }
  return false;
}

}  // namespace cartly
