// What the store's work tells its caller: a save left to the writer, a poll
// and a synchronisation, each as a value the window can take on its own
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "lists/lists.h"

namespace cartly {

// What the writer thread tells after it stored a change asked by saveLater.
struct SaveReport {
  // The save's failure, if it failed (the change is not stored).
  Status status{};
  // The list's name, for a message.
  std::string listName{};
};

// What one Store::poll found.
struct PollOutcome {
  // False: the server can't tell cheaply which lists moved (see
  // Client::changedLists), and nothing was sent.
  bool supported = true;
  // A synchronisation was running, which brings whatever moved; nothing was
  // sent.
  bool busy = false;
  // The lists whose copies here the poll replaced with the server's, as
  // stored, items in item order.
  std::vector<List> changed{};
  // Where the store's local state stood when the poll left it; see showing().
  uint64_t revision = 0;
  // Changes wait in the queue, or on their way to it: what moved on the
  // server is left to the synchronisation that sends them, which merges it.
  bool unsent = false;
  // Something moved that only a synchronisation can bring (a list renamed
  // on the server, a save that landed during the poll).
  bool needsSync = false;
};

// What one synchronisation did to the local copies, told to the store's
// ReportListener on the synchronising thread, so that the window can show
// it without reading the lists again.
struct SyncReport {
  // The synchronisation's outcome, as the Listener is told it.
  Status status{};
  // The lists of "cache" whose stored copy differs after the synchronisation
  // from before it, as stored, items in item order.
  std::vector<List> changed{};
  // The listKeys of the lists "cache" held before the synchronisation and
  // no longer holds.
  std::vector<std::string> removedKeys{};
  // Where the store's local state stood when the report was made; see
  // Store::showing.
  uint64_t revision = 0;
  // The synchronisation got as far as reading the server's lists; false when
  // it failed before.
  bool listsRead = false;
};

}  // namespace cartly
