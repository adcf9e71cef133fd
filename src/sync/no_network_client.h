// The client in place whenever there is no signed-in server connection: every
// call fails with "not connected to a server", so the upload queue keeps what
// it holds until a real client takes over. Holds no state; safe from any thread.
#pragma once

#include <memory>

#include "sync/client.h"

namespace cartly {

class NoNetworkClient : public Client {
 public:
  Result<List> addList(const std::string& name) override;
  Result<std::vector<List>> lists() override;
  Result<List> load(int64_t id) override;
  Status save(const List& list) override;
  Result<Catalog> catalog() override;
  Status reachable() override;
};

std::shared_ptr<NoNetworkClient> newNoNetworkClient();

}  // namespace cartly
