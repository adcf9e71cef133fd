// The client in place whenever there is no signed-in server connection: every
// call fails with "not connected to a server", so the upload queue keeps what
// it holds until a real client takes over. Holds no state; safe from any thread.
#pragma once

#include <memory>

#include "sync/client.h"

namespace cartly {

class NoNetworkClient : public Client {
 public:
  Result<List> AddList(const std::string& name) override;
  Result<std::vector<List>> Lists() override;
  Result<List> Load(int64_t id) override;
  Status Save(const List& list) override;
};

std::shared_ptr<NoNetworkClient> NewNoNetworkClient();

}  // namespace cartly
