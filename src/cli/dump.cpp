// The command-line face: one synchronisation between the server and the
// database in ./cartly-db, then every list (-n) or the items of one list (-l)
// on standard output.
#include "cli/dump.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "base/log.h"
#include "lists/lists.h"
#include "net/netclient.h"
#include "storage/marldb/marldb.h"
#include "sync/nonetworkclient.h"
#include "sync/store.h"

namespace cartly {

namespace {

// The database directory, relative to the working directory.
constexpr const char* kDatabaseDir = "cartly-db";

void printLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

// Prints what the dump asked for from the lists of "cache"; gives the exit status.
int printLists(const DumpOptions& options, const std::map<std::string, List>& lists) {
  if (options.all) {
    for (const auto& [name, list] : lists) printLine(formatList(list));
    return 0;
  }
  auto found = lists.find(options.listName);
  if (found == lists.end()) {
    printLine("no list " + options.listName + " found");
    return 1;
  }
  for (const Item& item : found->second.Items) {
    printLine((item.Checked ? "\u2611 " : "\u2610 ") + item.Text);
  }
  return 0;
}

}  // namespace

int runDump(const DumpOptions& options) {
  // The client is built in both modes. Offline nothing uses it, so a failed
  // sign-in (already logged by NewClient) only matters online.
  std::shared_ptr<Client> client = NewClient(options.server, options.user, options.password);
  if (client == nullptr) {
    if (!options.offline) {
      printLine("failure to authenticate against server");
      return 1;
    }
    client = std::make_shared<NoNetworkClient>();
  }

  auto db = NewMarlDB(kDatabaseDir);
  if (!db) {
    printLine(db.error().message());
    logLine(openFailureAdvice(kDatabaseDir));
    return 1;
  }

  std::shared_ptr<Store> store = NewStore(client, *db, {.flushInterval = options.flushInterval});
  store->IsOnline = !options.offline;
  // A failed synchronisation does not end the dump: it shows the local copy.
  // Its reasons are already in the log.
  (void)store->SyncNow();
  int status = printLists(options, store->Lists());
  std::fflush(stdout);
  // The loop idles on a long timer; end it now rather than keep the process.
  store->Bye();
  return status;
}

}  // namespace cartly
