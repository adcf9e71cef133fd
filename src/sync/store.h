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
#include <vector>

#include "base/error.h"
#include "lists/lists.h"
#include "sync/client.h"
#include "sync/db.h"

namespace cartly {

struct StoreOptions {
  // The time between timed synchronisations of the loop.
  std::chrono::nanoseconds flushInterval = std::chrono::seconds(30);
};

class Store {
 public:
  // Told the outcome of every synchronisation that ran while online, on the
  // thread that ran it.
  using Listener = std::function<void(const Status&)>;
  // Told, once per synchronisation and list, that a queued change was dropped
  // because its list no longer exists on the server: the list as last saved
  // here and its items the server never got (added or changed here; never
  // empty). Called on the synchronising thread, before the Listener.
  using GoneListener = std::function<void(const List& lastCopy, const std::vector<Item>& unsent)>;

  ~Store();  // calls bye()
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Records a user's change of one list: its original, the list itself and a
  // queue entry. Never waits for the network and does not wake the loop. A
  // new list of a current server, and each new item in a list of one, is
  // given its identity first (see ListDetails, ItemDetails); `saved`, when
  // given, receives the list as stored, whose listKey is the list's key from
  // then on.
  Status save(const List& list, List* saved = nullptr);
  // Runs one synchronisation on the calling thread, after any running one
  // ends, and gives its result (success at once while offline).
  Status syncNow();
  // Asks the loop for a synchronisation and returns at once, without waiting
  // for one in progress. Requests the loop has not taken yet fold into one
  // pass; after bye, nothing happens.
  void requestSync();
  // Every list of "cache" by listKey, items sorted into item order.
  std::map<std::string, List> lists();

  // Whether synchronisations talk to the server at all. False when built;
  // safe from any thread.
  bool isOnline() const { return online_.load(); }
  void setOnline(bool online) { online_.store(online); }

  void setListener(Listener listener);
  // Without one, such changes are dropped with a log line only.
  void setGoneListener(GoneListener listener);
  // Puts a new client in place; each server call uses the client in place then.
  void setClient(std::shared_ptr<Client> client);
  // Stops the loop (after a synchronisation in progress ends) and joins it.
  void bye();

 private:
  friend std::shared_ptr<Store> newStore(std::shared_ptr<Client>, std::shared_ptr<DB>,
                                         StoreOptions);
  Store(std::shared_ptr<Client> client, std::shared_ptr<DB> db, StoreOptions options);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::atomic<bool> online_{false};
};

// Builds a store over `client` and `db` and starts its loop.
std::shared_ptr<Store> newStore(std::shared_ptr<Client> client, std::shared_ptr<DB> db,
                                StoreOptions options = {});

}  // namespace cartly
