// Writes a PNG of each tab of the window, with sample lists, to the
// directory given as the first argument.
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "gui/appid.h"
#include "gui/mainwindow.h"
#include "gui/windowdeps.h"
#include "lists/lists.h"
#include "session/listsession.h"
#include "sync/store.h"
#include "sync/volatilememorydb.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: gui_screenshots <directory>\n", stderr);
    return 2;
  }
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  QApplication app(argc, argv);
  cartly::registerAppIdentity();
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);

  cartly::WindowDeps deps = cartly::defaultWindowDeps();
  deps.openDB = [](const std::string&) -> cartly::Result<std::shared_ptr<cartly::DB>> {
    return std::make_shared<cartly::VolatileMemoryDB>("cartly-db");
  };
  deps.secretWait = std::chrono::milliseconds(1000);
  cartly::MainWindow window(deps);
  window.start();

  auto list = [](std::string name, int64_t id, std::vector<std::pair<const char*, bool>> items) {
    cartly::List l = cartly::newList(std::move(name));
    l.ID = id;
    for (auto [text, checked] : items) {
      l.Items.push_back(cartly::Item{.Title = "", .Text = text, .Quantity = 1, .Checked = checked});
    }
    cartly::sortItems(l);
    return l;
  };
  const std::vector<cartly::List> lists = {
      list("Groceries", 1,
           {{"2 cups flour", false},
            {"1 dozen eggs", true},
            {"Milk", false},
            {"3 ripe bananas", false},
            {"Butter", true},
            {"1 can fresh tomatoes", false}}),
      list("Hardware store", 2, {{"Wood screws", false}, {"Sandpaper", false}}),
      list("Camping trip", 3, {{"Tent", false}, {"Stove", false}})};
  cartly::ListSession& session = window.session();
  (void)session.db()->Replace(cartly::Collection::kCache, lists);
  (void)session.db()->Replace(cartly::Collection::kOriginal, lists);
  session.storeListener({});
  session.chooseList("Groceries");
  window.resize(420, 480);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;

  auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabs"));
  if (tabs == nullptr) return 1;
  const char* names[] = {"server", "lists", "items"};
  for (int tab = 0; tab < 3; ++tab) {
    tabs->setCurrentIndex(tab);
    QTest::qWait(100);  // let the tab paint before grabbing it
    const QString file = out + "/" + names[tab] + ".png";
    if (!window.grab().save(file)) return 1;
    std::printf("%s\n", qPrintable(file));
  }
  return 0;
}
