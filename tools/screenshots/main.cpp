// Writes PNGs of the window, with sample lists, to the directory given as the
// first argument: the first run's sign-in page, the two panes side by side and
// folded into one (the lists, the items), the Server settings dialog, the
// status bar in each sync state, an item being
// edited, the keyboard's current row, an empty list, the filter, a current
// Mealie list in store sections with recipe lines (its Done section expanded
// and collapsed), the panes under a dark palette, the item editor in both
// palettes, and an item's context menu. With --screen, only the whole screen
// with the window as it first opens (to see that it fits a small screen at a
// large scale). With --server, the window connected to a real server instead.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "gui/app_id.h"
#include "gui/item_editor.h"
#include "gui/items_model.h"
#include "gui/items_tab.h"
#include "gui/main_window.h"
#include "gui/messages.h"
#include "gui/server_form.h"
#include "gui/set_aside_dialog.h"
#include "gui/sync_status_bar.h"
#include "gui/window_deps.h"
#include "gui/window_pages.h"
#include "lists/lists.h"
#include "net/sign_in.h"
#include "session/list_session.h"
#include "sync/store.h"
#include "sync/volatile_memory_db.h"

namespace {

// The quantity defaults to 1, so a row may leave it out: {"Milk", false, 2} sets it and {"2 cups
// flour", false} doesn't.
struct Sample {
  const char* text;
  bool checked;
  int64_t quantity = 1;
};

// Builds a list of plain items, with no details set on the list or its items, unlike weeklyShop
// and bakingList. An empty vector of samples gives a list without items, as for "Party".
cartly::List list(std::string name, int64_t id, std::vector<Sample> items) {
  cartly::List l = cartly::newList(std::move(name));
  l.id = id;
  for (const auto& s : items) {
    l.items.push_back(
        cartly::Item{.title = "", .text = s.text, .quantity = s.quantity, .checked = s.checked});
  }
  // Sorting comes last, once every item is in. From here on an index into the items means the
  // sorted order, not the order in which the samples were written.
  cartly::sortItems(l);
  return l;
}

// The units, foods and labels of a current Mealie server, for the item
// editor, and a list of items made of them.
std::string sampleId(int kind, int n) {
  // Room for the 36 characters of a UUID (32 hex digits and 4 hyphens) and the closing null.
  // sampleId(2, 1) gives "00000002-0000-4000-8000-000000000001": the kind fills the first group
  // and n the last. The same arguments give the same id each time, which is how the catalog and
  // the list refer to each other without sharing any objects.
  char id[37];
  std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012x", kind, n);
  return id;
}

// The kinds passed to sampleId keep the ids apart: 1 for units, 2 for foods, 3 for labels. The n
// of each entry is its place in its vector, and bakingList relies on those numbers, so entries
// can't be reordered or renumbered here alone.
cartly::Catalog sampleCatalog() {
  cartly::Catalog c;
  c.units = {{.id = sampleId(1, 0), .name = "cup", .pluralName = "cups"},
             {.id = sampleId(1, 1),
              .name = "gram",
              .abbreviation = "g",
              .useAbbreviation = true,
              .fraction = false},
             {.id = sampleId(1, 2), .name = "tablespoon", .pluralName = "tablespoons"}};
  // Each food names its label by id: flour and sugar share label 0, Baking, and butter has label
  // 1, Dairy.
  c.foods = {{.id = sampleId(2, 0), .name = "flour", .labelId = sampleId(3, 0)},
             {.id = sampleId(2, 1), .name = "sugar", .labelId = sampleId(3, 0)},
             {.id = sampleId(2, 2), .name = "butter", .labelId = sampleId(3, 1)}};
  c.labels = {{.id = sampleId(3, 0), .name = "Baking"}, {.id = sampleId(3, 1), .name = "Dairy"}};
  return c;
}

// Its items point into sampleCatalog by id, so the two must be changed together. Kind 4 is used
// for the list's own id and kind 5 for its items. The items stay in the order written, with flour
// at index 0, the index that the editor's pictures open.
cartly::List bakingList() {
  cartly::List l = cartly::newList("Baking");
  l.id = 9;
  l.details = cartly::ListDetails{.uuid = sampleId(4, 0)};
  const struct {
    const char* text;
    const char* title;
    double quantity;
    // These are the n of sampleId, not ids themselves. For "2 tablespoons sugar" they are 2, 1 and
    // 0: the unit tablespoon, the food sugar and the label Baking.
    int unit, food, label;
    const char* note;
  } items[] = {{"1 ³/₄ cups flour", "Baking", 1.75, 0, 0, 0, "sifted"},
               {"250 g butter", "Dairy", 250, 1, 2, 1, ""},
               {"2 tablespoons sugar", "Baking", 2, 2, 1, 0, ""}};
  int position = 0;
  for (const auto& i : items) {
    // The item's own quantity is a whole number, so the cast cuts 1.75 to 1. The details keep the
    // exact 1.75.
    l.items.push_back({.title = i.title,
                       .text = i.text,
                       .quantity = static_cast<int64_t>(i.quantity),
                       .details = cartly::ItemDetails{.id = sampleId(5, position),
                                                      .quantity = i.quantity,
                                                      .note = i.note,
                                                      .unitId = sampleId(1, i.unit),
                                                      .foodId = sampleId(2, i.food),
                                                      .labelId = sampleId(3, i.label),
                                                      .position = double(position),
                                                      .stamp = "2026-01-01T00:00:00Z"}});
    ++position;
  }
  // The text now carries the note as well, matching the details, where "sifted" is held apart from
  // the quantity, unit and food.
  l.items[0].text = "1 ³/₄ cups flour sifted";
  return l;
}

// A list as a current Mealie server gives it: store sections in the list's
// label order, items for recipes, some ticked.
cartly::List weeklyShop() {
  struct Detailed {
    const char* text;
    const char* label;
    bool checked;
    // The empty default lets rows without recipes stop after the ticked flag.
    std::vector<std::string> recipes = {};
  };
  const Detailed items[] = {
      {"3 ripe bananas", "Produce", false},
      {"1 lemon", "Produce", false, {"Pancakes"}},
      {"2 cups flour", "Baking", false, {"Pancakes", "Waffles"}},
      {"1 tsp baking powder", "Baking", false, {"Waffles"}},
      {"Sourdough loaf", "Bakery", false},
      {"2 Milk", "Dairy", false, {"Pancakes"}},
      {"Kitchen roll", "", false},
      {"12 Eggs", "Dairy", true, {"Pancakes"}},
      {"Butter", "Dairy", true},
      {"Coffee beans", "", true},
  };
  cartly::List l = cartly::newList("Weekly shop");
  l.id = 5;
  // The entries of labelOrder must equal the label ids made below, which are the label names in
  // lower case. A new label in the table needs its lower-case form here to have a place in the
  // order.
  l.details = cartly::ListDetails{.uuid = cartly::newUuid(),
                                  .labelOrder = {"produce", "bakery", "baking", "dairy"}};
  double position = 0;
  for (const auto& d : items) {
    std::string labelId = d.label;
    // Turns the name into the id, "Produce" into "produce". The inner cast is needed because
    // tolower is undefined for negative values, which a plain char can hold. An empty label stays
    // empty, so "Kitchen roll" and "Coffee beans" have neither a title nor a label id.
    for (char& c : labelId) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Positions count up from 0 in the order of the table, so "3 ripe bananas" gets 0 and "Coffee
    // beans" gets 9. The ids are new on each run, unlike those of bakingList.
    l.items.push_back(cartly::Item{.title = d.label,
                                   .text = d.text,
                                   .quantity = 1,
                                   .checked = d.checked,
                                   .details = cartly::ItemDetails{.id = cartly::newUuid(),
                                                                  .quantity = 1,
                                                                  .labelId = labelId,
                                                                  .position = position++,
                                                                  .stamp = "2026-12-16T08:00:00",
                                                                  .recipes = d.recipes}});
  }
  cartly::sortItems(l);
  return l;
}

// Only the roles set here are changed; the others keep the values of a default-constructed
// palette.
QPalette darkPalette() {
  QPalette p;
  const QColor window(0x2b, 0x2b, 0x2b), base(0x1e, 0x1e, 0x1e), text(0xe6, 0xe6, 0xe6);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Highlight, QColor(0x3d, 0x7d, 0xca));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
  p.setColor(QPalette::ToolTipBase, window);
  p.setColor(QPalette::ToolTipText, text);
  // The calls above, which name no group, set the color for the active, inactive and disabled
  // groups alike. These three must come after them, or the disabled gray would be overwritten.
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
  return p;
}

// The window connected to a real server, over a fresh database of its own:
// the lists, then the items of each list in turn.
int shootServer(const QString& out, const std::string& url, const std::string& user,
                const std::string& password) {
  // Uses the default dependencies unchanged, so neither the in-memory database nor the sample
  // catalog that main puts in place for the sample pictures is used here.
  cartly::MainWindow window(cartly::defaultWindowDeps());
  window.start();
  window.resize(cartly::MainWindow::kDefaultSize);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  cartly::ListSession& session = window.session();
  session.connect(url, user, password);
  // The wait keeps the event loop running while it checks, so the window stays alive in the
  // meantime. It ends as soon as the session is no longer connecting, or gives up after 60
  // seconds.
  if (!QTest::qWaitFor([&] { return !session.connecting(); }, 60000)) return 1;
  auto* pages = window.findChild<cartly::WindowPages*>(QStringLiteral("pages"));
  if (pages == nullptr) return 1;
  // Reports a failed save to its caller, which then returns 1, so that this function ends by
  // returning rather than by leaving the program.
  auto shoot = [&](const QString& name) {
    QTest::qWait(150);  // let the window paint before grabbing it
    const QString file = out + "/" + name + ".png";
    if (!window.grab().save(file)) return false;
    std::printf("%s\n", qPrintable(file));
    return true;
  };
  pages->choose(cartly::ListSession::kListsTab);
  if (!shoot(QStringLiteral("server-lists"))) return 1;
  // A copy of the rows, so the loop works through a fixed set while choosing lists changes the
  // session. The pictures are numbered by place, from server-items-0, and not named after the
  // lists.
  const std::vector<cartly::ListRow> rows = session.rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    session.chooseList(rows[i].key);
    if (!shoot(QStringLiteral("server-items-%1").arg(i))) return 1;
  }

  // Another person ticks the first open item of the first list through the
  // server's API; the live poll brings it, its row shaded for a moment.
  if (rows.empty()) return 0;
  // The loop above leaves the last list chosen, so the first one is chosen again before the change
  // is made.
  session.chooseList(rows.front().key);
  pages->choose(cartly::ListSession::kItemsTab);
  QTest::qWait(300);
  // A second sign-in, separate from the window's session. The change is made without the window's
  // knowledge, so it can only show up there by way of the server.
  auto other = cartly::signIn({.serverUrl = url, .username = user, .password = password});
  if (!other) return 1;
  auto lists = (*other)->lists();
  if (!lists) return 1;
  const cartly::List shown = session.shownList();
  // The window's list is matched by id among the lists the second sign-in sees, then loaded by
  // that id to get at its items.
  auto found =
      std::ranges::find_if(*lists, [&](const cartly::List& l) { return l.id == shown.id; });
  if (found == lists->end()) return 1;
  auto theirs = (*other)->load(found->id);
  if (!theirs) return 1;
  // With no open item there is nothing to tick. That counts as success, and the run ends without
  // the live update's picture.
  auto open = std::ranges::find_if(theirs->items, [](const cartly::Item& i) { return !i.checked; });
  if (open == theirs->items.end()) return 0;
  open->checked = true;
  const std::string text = open->text;
  // This writes to the real server, and the tick isn't taken back afterwards: each run leaves one
  // more item of the first list ticked.
  if (!(*other)->save(*theirs)) return 1;
  // The clock starts once the save has returned, so the time printed is how long the change took
  // to reach the window, without the time spent saving.
  const auto start = std::chrono::steady_clock::now();
  const bool arrived = QTest::qWaitFor(
      [&] {
        return std::ranges::any_of(session.shownList().items, [&](const cartly::Item& i) {
          return i.text == text && i.checked;
        });
      },
      15000);
  if (!arrived) return 1;
  std::printf("another person's tick of %s shown after %lld ms\n", text.c_str(),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count()));
  // Taken as soon as the tick has arrived, with only the short paint wait in between, because the
  // row is shaded just for a moment.
  return shoot(QStringLiteral("server-live-update")) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The counts include the program's name: --server takes four more arguments and --screen two.
  const bool server = argc == 6 && std::string_view(argv[1]) == "--server";
  const bool wholeScreen = argc == 4 && std::string_view(argv[1]) == "--screen";
  // A mode's name with the wrong number of arguments gets the usage text too, instead of being
  // taken for a directory. The exit code is 2 for wrong usage and 1 for a picture or step that
  // failed.
  if (argc < 2 || (std::string_view(argv[1]) == "--server" && !server) ||
      (std::string_view(argv[1]) == "--screen" && !wholeScreen)) {
    std::fputs(
        "usage: gui_screenshots <directory>\n"
        "       gui_screenshots --screen <directory> <name>\n"
        "       gui_screenshots --server <url> <user> <password> <directory>\n",
        stderr);
    return 2;
  }
  // Stands in for the user's data and config directories during the run. It is declared before the
  // application and the window, so it is destroyed after them, when they no longer need its files.
  QTemporaryDir home;
  // Both variables are set before the application exists, so that whatever looks up these
  // locations later gets the temporary ones.
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  QApplication app(argc, argv);
  // Fusion is drawn by Qt itself and follows the palette, so the pictures don't depend on the
  // desktop's theme and the dark palette takes effect.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  cartly::registerAppIdentity();
  // The directory is the last argument with --server, the second with --screen and the first
  // otherwise.
  const QString out = QString::fromLocal8Bit(argv[server ? 5 : wholeScreen ? 2 : 1]);
  QDir().mkpath(out);
  if (server) return shootServer(out, argv[2], argv[3], argv[4]);

  // Starts from the default dependencies and replaces two of them. The window is given deps after
  // both are replaced, so a further replacement belongs before it.
  cartly::WindowDeps deps = cartly::defaultWindowDeps();
  // The path asked for is ignored: the samples live in memory and nothing of them is written to
  // disk.
  deps.openDb = [](const std::string&) -> cartly::Result<std::shared_ptr<cartly::Db>> {
    return std::make_shared<cartly::VolatileMemoryDb>("cartly-db");
  };
  // Gives the item editor its units, foods and labels without a server. bakingList uses the same
  // ids.
  deps.loadCatalog = [] { return std::optional(sampleCatalog()); };
  cartly::MainWindow window(deps);
  window.start();
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  auto* pages = window.findChild<cartly::WindowPages*>(QStringLiteral("pages"));
  auto* bar = window.findChild<cartly::SyncStatusBar*>();
  auto* filter = window.findChild<QLineEdit*>(QStringLiteral("filter"));
  // The lookups go by object name and type. Checking them here ends the run at once if one was
  // renamed, before any picture is taken.
  if (pages == nullptr || bar == nullptr || filter == nullptr) return 1;
  // Ends the whole program with 1 if the file can't be written, so the many calls below need no
  // check of their own.
  auto shoot = [&](const char* name) {
    QTest::qWait(100);  // let the window paint before grabbing it
    const QString file = out + "/" + name + ".png";
    if (!window.grab().save(file)) std::exit(1);
    std::printf("%s\n", qPrintable(file));
  };
  // Must come before the samples are stored and a list is chosen, while the database is still
  // empty as on a first run.
  if (!wholeScreen) shoot("sign-in");

  // The names matter as well as the contents: chooseList is called with them below. "Party" has no
  // items for the picture of an empty list, and the ids 1 to 5 leave 9 free for Baking.
  const std::vector<cartly::List> lists = {
      list("Groceries", 1,
           {{"2 cups flour", false},
            {"Eggs", true, 12},
            {"Milk", false, 2},
            {"3 ripe bananas", false},
            {"Butter", true},
            {"1 can fresh tomatoes", false}}),
      list("Hardware store", 2, {{"Wood screws", false, 40}, {"Sandpaper", false}}),
      list("Camping trip", 3, {{"Tent", false}, {"Stove", false}}), list("Party", 4, {}),
      weeklyShop()};
  // The samples go straight into the session's database. The cache and the original get the same
  // lists, so that the two don't differ.
  cartly::ListSession& session = window.session();
  (void)session.db()->replace(cartly::Collection::kCache, lists);
  (void)session.db()->replace(cartly::Collection::kOriginal, lists);
  session.storeListener({});
  session.chooseList("Groceries");

  if (wholeScreen) {
    QTest::qWait(300);
    const QString file = out + "/" + QString::fromLocal8Bit(argv[3]) + ".png";
    // Window 0 means the entire screen, so the picture shows the window's frame and whether any of
    // it runs past the edge, which a grab of the window alone would not.
    if (!window.screen()->grabWindow(0).save(file)) return 1;
    std::printf("%s\n", qPrintable(file));
    return 0;
  }

  // Side by side, then folded into one: the lists, and the items with the
  // way back.
  const auto shootPanes = [&](const char* wide, const char* lists, const char* items) {
    const QSize size = window.size();
    pages->choose(cartly::ListSession::kItemsTab);
    shoot(wide);
    window.resize(480, size.height());
    // The panes fold once the resize has been handled, not within the call, so the pictures wait
    // for it, at most 2 seconds. The same goes for unfolding at the end, so that later pictures
    // show the wide window.
    if (!QTest::qWaitFor([&] { return pages->narrow(); }, 2000)) std::exit(1);
    pages->choose(cartly::ListSession::kListsTab);
    shoot(lists);
    pages->choose(cartly::ListSession::kItemsTab);
    shoot(items);
    window.resize(size);
    if (!QTest::qWaitFor([&] { return !pages->narrow(); }, 2000)) std::exit(1);
  };
  shootPanes("panes", "narrow-lists", "narrow-items");

  // The status bar in each state, over the Items tab.
  using namespace std::chrono_literals;
  // Taken once, so that all the ages below are counted from the same moment.
  const auto now = std::chrono::system_clock::now();
  auto status = [](cartly::SyncState state, int waiting,
                   std::optional<std::chrono::system_clock::time_point> synced,
                   std::optional<cartly::UserError> error) {
    cartly::SyncStatus s;
    s.state = state;
    s.changesWaiting = waiting;
    s.lastSynced = synced;
    s.lastError = std::move(error);
    return s;
  };
  // The last sync is fixed at 40 minutes ago and is separate from the moment the connection was
  // lost. The "status-error" picture thus shows 14 minutes offline, a last sync 40 minutes back
  // and 3 changes waiting.
  auto offlineSince = [&](std::chrono::system_clock::time_point since, int waiting,
                          cartly::UserError error) {
    cartly::SyncStatus s = status(cartly::SyncState::kOffline, waiting, now - 40min, error);
    s.offlineSince = since;
    return s;
  };
  const cartly::UserError unreachable{.cause = cartly::ErrorCause::kUnreachable,
                                      .serverUrl = "https://mealie.example.org",
                                      .details = "Failed to connect"};
  const struct {
    const char* name;
    cartly::SyncStatus status;
  } states[] = {
      {"status-working-offline",
       status(cartly::SyncState::kWorkingOffline, 2, now - 3h, std::nullopt)},
      {"status-not-connected", status(cartly::SyncState::kNotConnected, 0, std::nullopt,
                                      cartly::UserError{.cause = cartly::ErrorCause::kUnreachable,
                                                        .failure = cartly::Failure::kNoServer,
                                                        .details = "not connected to a server"})},
      {"status-connecting", status(cartly::SyncState::kConnecting, 0, std::nullopt, std::nullopt)},
      {"status-online", status(cartly::SyncState::kOnline, 1, now - 2min, std::nullopt)},
      {"status-error", offlineSince(now - 14min, 3, unreachable)},
  };
  // The states are set on the bar itself, past the session, so no server has to be in any of them.
  // The session's real status is put back after the last one.
  for (const auto& s : states) {
    bar->setStatus(s.status);
    shoot(s.name);
  }
  {
    // Changes set aside, which the status bar offers to show.
    cartly::SyncStatus aside = status(cartly::SyncState::kOnline, 0, now - 1min, std::nullopt);
    // The status helper has no parameter for this count, nor for the changes being saved, so each
    // is set afterwards.
    aside.changesSetAside = 2;
    bar->setStatus(aside);
    shoot("status-set-aside");
    // Saved changes still being written, beside those waiting.
    cartly::SyncStatus saving = status(cartly::SyncState::kOnline, 3, now - 1min, std::nullopt);
    saving.changesSaving = 2;
    bar->setStatus(saving);
    shoot("status-saving");
    // A passing notice too long for the bar: cut short, whole in its tooltip.
    bar->setStatus(status(cartly::SyncState::kOnline, 0, now - 1min, std::nullopt));
    // The status set just before has nothing waiting or saving, which keeps the counts of the last
    // picture out of this one.
    bar->showNotice(
        QStringLiteral("The password was not remembered (the keyring's prompt was "
                       "cancelled, or it refused it): you'll be asked for it at the "
                       "next start."));
    shoot("status-notice");
    bar->clearNotice();
  }
  bar->setStatus(session.syncStatus());

  {
    // A change the server could never take, set aside, and its dialog.
    cartly::SetAsideDialog dialog(&window);
    // A copy to change, so the shared sample stays as it is for the original side. The copy gains
    // Orange juice and loses its third item, which gives the dialog both an addition and a removal
    // to show.
    cartly::List kept = lists.front();
    kept.items.push_back(cartly::Item{.text = "Orange juice", .quantity = 1});
    kept.items.erase(kept.items.begin() + 2);
    dialog.setChanges({cartly::SetAsideChange{.id = "1",
                                              .listName = "Groceries",
                                              .why = "its list's copy here has no name",
                                              .cache = kept,
                                              .original = lists.front()}});
    // Shown without blocking, so the code goes on to grab it. The dialog is a local of this block
    // and is gone before the next pictures.
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog)) return 1;
    QTest::qWait(100);
    const QString file = out + "/set-aside-dialog.png";
    if (!dialog.grab().save(file)) return 1;
    std::printf("%s\n", qPrintable(file));
  }

  // No password remembered: the Server settings ask for it.
  if (auto* server = window.findChild<cartly::ServerForm*>()) {
    // As the start after one without a secret store shows it.
    server->server->setText(QStringLiteral("https://mealie.example.org"));
    server->userName->setText(QStringLiteral("alice"));
    // The bar gets the matching state by hand, as the form does, since the session itself has not
    // tried to connect.
    bar->setStatus(status(cartly::SyncState::kNotConnected, 0, std::nullopt,
                          cartly::UserError{.cause = cartly::ErrorCause::kBadCredentials,
                                            .failure = cartly::Failure::kNoPasswordRemembered}));
    server->showPasswordHint(
        cartly::Messages::passwordText(cartly::PasswordReason::kNotRemembered));
    window.openServerSettings(server->password);
    // Looked up only after the settings have been opened, and by name, because the form is found
    // separately from the dialog that shows it.
    auto* dialog = window.findChild<QDialog*>(QStringLiteral("serverSettings"));
    if (dialog == nullptr || !QTest::qWaitForWindowExposed(dialog)) return 1;
    const auto shootDialog = [&](const char* name) {
      QTest::qWait(150);
      const QString file = out + "/" + name + ".png";
      if (!dialog->grab().save(file)) std::exit(1);
      std::printf("%s\n", qPrintable(file));
    };
    shootDialog("server-password-needed");
    // Connecting: Cancel in Connect's place.
    server->passwordHint->hide();
    server->password->setText(QStringLiteral("secret"));
    // The connecting look is put together from the widgets, with the bar set to match.
    server->connect->hide();
    server->cancel->show();
    bar->setStatus(status(cartly::SyncState::kConnecting, 0, std::nullopt, std::nullopt));
    shootDialog("server-connecting");
    // Undoes the changes by hand: the buttons change back, the fields are emptied and the bar
    // shows the session's status again, so nothing of this carries over to the later pictures.
    server->cancel->hide();
    server->connect->show();
    server->server->clear();
    server->userName->clear();
    server->password->clear();
    dialog->close();
    bar->setStatus(session.syncStatus());
    pages->choose(cartly::ListSession::kItemsTab);
  }

  session.startEditing(1);
  shoot("edit");
  // Ends the edit so that the next pictures show plain rows.
  session.leaveEditMode();

  // The keyboard in the rows: the current row of each view.
  for (const char* name : {"items", "lists"}) {
    // The name in the loop is the view's object name and also decides the tab and the file name,
    // so a new entry needs both of those choices extended.
    auto* view = window.findChild<QListView*>(QString::fromLatin1(name));
    if (view == nullptr) return 1;
    pages->choose(std::string_view(name) == "items" ? cartly::ListSession::kItemsTab
                                                    : cartly::ListSession::kListsTab);
    // A widget shows keyboard focus only in the active window, and the dialogs before this may
    // have taken that from the main window. The focus is given as if by the Tab key, to look as it
    // does for someone using the keyboard.
    QApplication::setActiveWindow(&window);
    view->setFocus(Qt::TabFocusReason);
    // Index 2 is the third row, which both views have: Groceries holds six items and there are
    // five lists.
    view->setCurrentIndex(view->model()->index(2, 0));
    shoot(std::string_view(name) == "items" ? "items-focus" : "lists-focus");
  }
  pages->choose(cartly::ListSession::kItemsTab);

  session.chooseList("Party");
  shoot("empty");
  session.chooseList("Groceries");

  pages->choose(cartly::ListSession::kItemsTab);
  filter->setText(QStringLiteral("e"));
  shoot("filter");
  // Emptied before moving on, since text left here would keep filtering the pictures that follow.
  filter->clear();

  // A current Mealie list: sections, recipe lines, Done open and folded.
  auto* itemsTab = window.findChild<cartly::ItemsTab*>();
  if (itemsTab == nullptr) return 1;
  // Makes the window at least 720 high for the longer list and never shrinks it. The height stays
  // for all the later pictures.
  window.resize(window.width(), std::max(window.height(), 720));
  session.chooseList("Weekly shop");
  shoot("items-sections");
  {
    // An item's context menu, opened by the menu key over the first item: a
    // menu is a window of its own, so the screen is grabbed around both.
    auto* items = window.findChild<QListView*>(QStringLiteral("items"));
    if (items == nullptr) return 1;
    items->setFocus();
    items->setCurrentIndex(items->model()->index(1, 0));
    // Sent as a keyboard event, so it needs no mouse position. sendEvent returns only after the
    // event is handled, so the menu must open without blocking; a handler that waited for a choice
    // would stop the run here.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    QApplication::sendEvent(items, &key);
    auto* menu = window.findChild<QMenu*>(QStringLiteral("itemMenu"));
    if (menu == nullptr || !QTest::qWaitForWindowExposed(menu)) return 1;
    QTest::qWait(150);
    // The smallest rectangle around both, with the window's frame included, so a menu that reaches
    // past the window's edge isn't cut off.
    const QRect area = window.frameGeometry().united(menu->geometry());
    const QString file = out + "/item-menu.png";
    if (!window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(file))
      return 1;
    std::printf("%s\n", qPrintable(file));
    // Closed, with time for that to be handled, so that the open menu doesn't get in the way of
    // the next steps.
    menu->close();
    QTest::qWait(50);
  }
  if (auto* model = window.findChild<cartly::ItemsModel*>()) {
    // Rows another person just changed, brought by the live poll: shaded
    // for a moment.
    model->highlight({1, 3}, 60000);
    shoot("items-live-update");
    model->highlight({}, 0);
  }
  // The Done section is open before this. The second toggle opens it again, and grouping by
  // section is likewise switched off and on, so each picture differs from the first in one thing
  // only.
  itemsTab->toggleDone();
  shoot("items-done-collapsed");
  itemsTab->toggleDone();
  itemsTab->groupBySection->trigger();
  shoot("items-ungrouped");
  itemsTab->groupBySection->trigger();
  // The item editor over an item with a unit and a food.
  auto withBaking = lists;
  // Baking is added to a copy of all the samples because replace puts the whole set in place of
  // the old one: storing Baking alone would drop the lists chosen again below.
  withBaking.push_back(bakingList());
  (void)session.db()->replace(cartly::Collection::kCache, withBaking);
  (void)session.db()->replace(cartly::Collection::kOriginal, withBaking);
  session.chooseList("Baking");
  // Opens the editor on the first item of the chosen list, so the caller must choose Baking first.
  // The editor is asked for anew each time and rejected at the end, which discards the edit and
  // leaves the item the same for the second palette.
  auto shootEditor = [&](const char* name) {
    session.startEditing(0);
    cartly::ItemEditor* editor = window.itemEditor();
    if (editor == nullptr) std::exit(1);
    QTest::qWait(150);
    const QString file = out + "/" + name + ".png";
    if (!editor->grab().save(file)) std::exit(1);
    std::printf("%s\n", qPrintable(file));
    editor->reject();
    QTest::qWait(50);
  };
  shootEditor("item-editor");
  session.chooseList("Weekly shop");

  // The palette applies to the whole application and isn't set back, so the light pictures must
  // all come before this line.
  QApplication::setPalette(darkPalette());
  shoot("items-sections-dark");
  session.chooseList("Groceries");
  shoot("items-dark");
  shootPanes("panes-dark", "narrow-lists-dark", "narrow-items-dark");
  // The lists stored above still include Baking, so it only has to be chosen again for the dark
  // editor.
  session.chooseList("Baking");
  shootEditor("item-editor-dark");
  return 0;
}
