#include "sync/no_network_client.h"

namespace cartly {
namespace {

// A fresh error on every call: callers must not rely on its identity. It
// carries NotConnected and no HTTP status, so the store treats it as a transient failure and
// keeps its queue.
Error notConnected() {
  return Error("not connected to a server", std::make_shared<NotConnected>());
}

}  // namespace

std::shared_ptr<NoNetworkClient> newNoNetworkClient() {
  return std::make_shared<NoNetworkClient>();
}

Result<List> NoNetworkClient::addList(const std::string&) {
  return fail(notConnected());
}

Result<std::vector<List>> NoNetworkClient::lists() {
  return fail(notConnected());
}

Result<List> NoNetworkClient::load(int64_t) {
  return fail(notConnected());
}

Status NoNetworkClient::save(const List&) {
  return fail(notConnected());
}

Result<Catalog> NoNetworkClient::catalog() {
  return fail(notConnected());
}

Status NoNetworkClient::reachable() {
  return fail(notConnected());
}

}  // namespace cartly
