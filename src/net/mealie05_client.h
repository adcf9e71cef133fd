// Mealie05Client: the list server contract over the Mealie REST API, signing in
// through the token layer.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "lists/lists.h"
#include "sync/client.h"

namespace cartly {

class AuthorizingClient;

// A Client over the Mealie REST API. Authenticates once, in signIn
// (net/sign_in.h); the token layer renews the token before it expires. Not changed after it is
// built; safe from several threads at once.
class Mealie05Client : public Client {
 public:
  // The deadline of one list request, all attempts and the body included.
  static constexpr std::chrono::milliseconds kRequestTimeout{10000};

  Mealie05Client(std::shared_ptr<AuthorizingClient> httpClient, std::string username,
                 std::string password, std::string serverUrl,
                 std::chrono::milliseconds requestTimeout = kRequestTimeout);

  Result<List> addList(const std::string& name) override;
  // readLists, with the lists it leaves out dropped.
  Result<std::vector<List>> lists() override;
  // Reads IDs from 0 up until ten in a row hold no list. A list whose body
  // is a JSON object with a list's members that the reader refuses (a
  // quantity of 0.5, a name that is a number, an ID that is text) is left
  // out, named in `skipped` and logged; any other failure fails the read.
  Result<std::vector<List>> readLists(std::vector<SkippedList>& skipped) override;
  Result<List> load(int64_t id) override;
  Status save(const List& list) override;
  // Mealie 0.5 keeps no units, foods or labels: an error, and no request.
  Result<Catalog> catalog() override { return fail(noCatalogError()); }

  // One exchange for a list operation: the body of a 200 answer, or an error
  // (carrying an HttpStatus for any other answer). Temporary transport
  // failures are retried at once within the deadline. `listId` is the list
  // the request is about, named when the server has no such list.
  Result<std::string> doListRequest(std::string_view method, const std::string& url,
                                    std::optional<std::string> body,
                                    std::optional<int64_t> listId = std::nullopt) const;
  // Decodes a list from a response body.
  static Result<List> extractList(std::string_view body);

  const std::string& serverUrl() const { return serverUrl_; }
  const std::shared_ptr<AuthorizingClient>& httpClient() const { return httpClient_; }
  std::chrono::milliseconds requestTimeout() const { return requestTimeout_; }

 private:
  // The answer to GET of list `id`.
  Result<std::string> loadBody(int64_t id) const;

  const std::shared_ptr<AuthorizingClient> httpClient_;
  const std::string username_;
  const std::string password_;
  const std::string serverUrl_;  // as the caller gave it; a trailing slash stays
  const std::chrono::milliseconds requestTimeout_;
};

}  // namespace cartly
