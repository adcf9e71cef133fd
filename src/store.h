// The list store: joins a local database and a server client. Saves land in
// the database and its upload queue at once; a loop thread owned by the store
// flushes the queue on a timer or on request, merging each change into the
// server's copy, then refetches every list.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "client.h"
#include "db.h"
#include "error.h"
#include "lists.h"
#include "process.h"

namespace cartly {

class Store {
 public:
  // Told the outcome of every synchronisation that ran while online, on the
  // thread that ran it.
  using Listener = std::function<void(const Status&)>;

  ~Store();  // calls Bye()
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Records a user's change of one list: its original, the list itself and a
  // queue entry. Never waits for the network and does not wake the loop.
  Status Save(const List& list);
  // blocking: runs one synchronisation on the calling thread and gives its
  // result. Otherwise hands a flush request to the loop, returning once the
  // loop took it (at once after Bye).
  Status Sync(bool blocking);
  // Every list of "cache" by name, items sorted into item order.
  std::map<std::string, List> Lists();

  // Whether synchronisations talk to the server at all. False when built.
  std::atomic<bool> IsOnline{false};
  void SetListener(Listener listener);
  // Puts a new client in place; each server call uses the client in place then.
  void SetClient(std::shared_ptr<Client> client);
  // Stops the loop (after a synchronisation in progress ends) and joins it.
  void Bye();

 private:
  friend std::shared_ptr<Store> NewStore(std::shared_ptr<Client>, std::shared_ptr<DB>);
  Store(std::shared_ptr<Client> client, std::shared_ptr<DB> db);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Builds a store over `client` and `db` and starts its loop.
std::shared_ptr<Store> NewStore(std::shared_ptr<Client> client, std::shared_ptr<DB> db);

}  // namespace cartly
