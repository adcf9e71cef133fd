// The command-line face: one synchronisation between the server and the
// database in ./cartly-db, then every list (-n) or the items of one list (-l)
// on standard output.
#include "cli/dump.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/file_system.h"
#include "base/folder_lock.h"
#include "base/log.h"
#include "lists/lists.h"
#include "net/sign_in.h"
#include "storage/marl_db/marl_db.h"
#include "sync/no_network_client.h"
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
  auto shown = [&](std::string text) {
    return options.escapeControls ? escapeControls(text) : text;
  };
  // Lists of one name (a current server allows them) in the order they
  // were made; the order is the keys' own for every other list.
  std::vector<const List*> ordered;
  ordered.reserve(lists.size());
  for (const auto& [key, list] : lists) ordered.push_back(&list);
  std::ranges::stable_sort(ordered,
                           [](const List* a, const List* b) { return listShownBefore(*a, *b); });
  if (options.all) {
    for (const List* list : ordered) printLine(shown(formatList(*list)));
    return 0;
  }
  std::vector<const List*> named;
  for (const List* list : ordered) {
    if (list->name == options.listName) named.push_back(list);
  }
  if (named.empty()) {
    printLine("no list " + shown(options.listName) + " found");
    return 1;
  }
  if (named.size() > 1) {
    logf("{} lists are named {}: printing the items of each, oldest first", named.size(),
         shown(options.listName));
  }
  for (const List* list : named) {
    for (const Item& item : list->items) {
      printLine((item.checked ? "\u2611 " : "\u2610 ") + shown(item.text));
    }
  }
  return 0;
}

// The invisible format characters a terminal would act on or hide: the
// soft hyphen, the Arabic letter mark, the zero-width and directional marks,
// the bidi embeddings, overrides and isolates, the invisible operators and
// the byte order mark.
bool invisibleFormat(char32_t c) {
  return c == 0xad || c == 0x61c || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206f) || c == 0xfeff;
}

}  // namespace

std::string escapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    auto at = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", c);
    } else if (c == 0xc2 && i + 1 < text.size() && at(1) >= 0x80 && at(1) <= 0x9f) {
      out += fmt::format("\\u{:04x}", at(1));
      ++i;
    } else if ((c == 0xc2 || c == 0xd8) && i + 1 < text.size() &&
               invisibleFormat(static_cast<char32_t>(((c & 0x1f) << 6) | (at(1) & 0x3f))) &&
               (at(1) & 0xc0) == 0x80) {
      out += fmt::format("\\u{:04x}", ((c & 0x1f) << 6) | (at(1) & 0x3f));
      ++i;
    } else if ((c == 0xe2 || c == 0xef) && i + 2 < text.size() && (at(1) & 0xc0) == 0x80 &&
               (at(2) & 0xc0) == 0x80 &&
               invisibleFormat(static_cast<char32_t>(((c & 0x0f) << 12) | ((at(1) & 0x3f) << 6) |
                                                     (at(2) & 0x3f)))) {
      out += fmt::format("\\u{:04x}", ((c & 0x0f) << 12) | ((at(1) & 0x3f) << 6) | (at(2) & 0x3f));
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

bool hasHttpScheme(std::string_view url) {
  auto startsWith = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    }
    return true;
  };
  return startsWith("http://") || startsWith("https://");
}

int runDump(const DumpOptions& options) {
  if (!options.offline && !options.server.empty() && !hasHttpScheme(options.server)) {
    logf("the server address {} must start with http:// or https://", options.server);
    return 1;
  }
  // The client is built in both modes. Offline nothing uses it, so a failed
  // sign-in (logged here either way) only matters online.
  std::shared_ptr<Client> client;
  if (auto signedIn = signIn(
          {.serverUrl = options.server, .username = options.user, .password = options.password})) {
    client = std::move(*signedIn);
  } else {
    logf("token fetch: {}", signedIn.error().message());
  }
  if (client == nullptr) {
    if (!options.offline) {
      printLine("failure to authenticate against server");
      return 1;
    }
    client = std::make_shared<NoNetworkClient>();
  }

  // One run per database folder at a time: a second waits for the first,
  // which may be in the middle of sending the changes both would send.
  // The folder is made here so that even the first run can lock it.
  if (::mkdir(kDatabaseDir, kPrivateFolderMode) != 0 && errno != EEXIST) {
    printLine(fmt::format("opening {}: {}", kDatabaseDir, std::strerror(errno)));
    return 1;
  }
  // A folder that can't be locked at all (not a folder, say) is the
  // database's open to report.
  auto lock = FolderLock::take(kDatabaseDir, options.lockWait);
  if (!lock && detailOf<FolderBusy>(lock.error())) {
    logLine(fmt::format("another cartly is using ./{}", kDatabaseDir));
    return 1;
  }

  auto db = newMarlDb(kDatabaseDir);
  if (!db) {
    printLine(db.error().message());
    logLine(openFailureAdvice(kDatabaseDir));
    return 1;
  }

  std::shared_ptr<Store> store = newStore(client, *db, {.flushInterval = options.flushInterval});
  store->setOnline(!options.offline);
  // A failed synchronisation does not end the dump: it shows the local copy,
  // and says so.
  if (Status synced = store->syncNow(); !synced && !options.offline) {
    logf("could not synchronise with {}: {}; showing the local copy", options.server,
         synced.error().message());
  }
  int status = printLists(options, store->lists());
  std::fflush(stdout);
  // The loop idles on a long timer; end it now rather than keep the process.
  store->bye();
  return status;
}

}  // namespace cartly
