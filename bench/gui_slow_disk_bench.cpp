// What the user feels on a slow disk: the real window over its real store,
// signed in to an in-process server holding a household of 10 lists of
// 10,000 items (100,000 in all), every fsync made to take 200 ms. For each
// action, the UI thread's own work (every event it handles, timed event by
// event) from the input until the disk work it caused has ended and the
// window has caught up. Target: each within one frame at 60 Hz (16 ms).
//
// The actions: adding a list, adding an item, a tick, Ctrl+Z after a tick,
// and the end of a background synchronisation that brings another user's
// tick in the shown list. Reported per action as the median and the 95th
// percentile of the UI thread's time ("p50_ms", "p95_ms"; the time column is
// their mean) and of its processor time ("cpu_p50_ms", "cpu_p95_ms"), and
// the longest single event ("longest_ms").
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <QLineEdit>
#include <QListView>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/file_system.h"
#include "gui/app_id.h"
#include "gui/main_window.h"
#include "gui/settings.h"
#include "gui/window_deps.h"
#include "gui/window_pages.h"
#include "session/list_session.h"
#include "storage/app_storage/app_storage_db.h"
#include "sync/store.h"
#include "testing/fake_client.h"
#include "ui_timing.h"

namespace {

using Clock = std::chrono::steady_clock;
using cartly::bench::TimingApp;

TimingApp* timingApp = nullptr;

constexpr int kLists = 10;
constexpr int kItemsPerList = 10000;
constexpr auto kFsyncTime = std::chrono::milliseconds(200);

// The real file system, whose fsync takes kFsyncTime once `slow` is set.
class SlowDisk : public cartly::FileSystem {
 public:
  std::atomic<bool> slow{false};

  int open(const std::string& path, int flags, mode_t mode) override {
    return real().open(path, flags, mode);
  }
  int close(int fd) override { return real().close(fd); }
  int fstat(int fd, struct stat* st) override { return real().fstat(fd, st); }
  ssize_t write(int fd, const void* data, size_t len) override {
    return real().write(fd, data, len);
  }
  ssize_t read(int fd, void* data, size_t len) override { return real().read(fd, data, len); }
  ssize_t pRead(int fd, void* data, size_t len, off_t offset) override {
    return real().pRead(fd, data, len, offset);
  }
  ssize_t copyFileRange(int in, off_t* inOffset, int out, size_t len) override {
    return real().copyFileRange(in, inOffset, out, len);
  }
  int fsync(int fd) override {
    if (slow.load()) std::this_thread::sleep_for(kFsyncTime);
    return real().fsync(fd);
  }
  int rename(const std::string& from, const std::string& to) override {
    return real().rename(from, to);
  }
  int link(const std::string& from, const std::string& to) override {
    return real().link(from, to);
  }
  int unlink(const std::string& path) override { return real().unlink(path); }
  int remove(const std::string& path) override { return real().remove(path); }
  int mkdir(const std::string& path, mode_t mode) override { return real().mkdir(path, mode); }
  int listDir(const std::string& dir, std::vector<std::string>& names) override {
    return real().listDir(dir, names);
  }
  int stat(const std::string& path, struct stat* st) override { return real().stat(path, st); }
  int lstat(const std::string& path, struct stat* st) override { return real().lstat(path, st); }
  int chmod(const std::string& path, mode_t mode) override { return real().chmod(path, mode); }

 private:
  static cartly::FileSystem& real() { return cartly::defaultFileSystem(); }
};

// The UI thread's time for one action: wall, processor, longest event.
struct Span {
  double wall = 0, cpu = 0, longest = 0;
};

struct Fixture {
  Fixture() {
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    for (int l = 0; l < kLists; ++l) {
      cartly::List list = cartly::newList("List " + std::to_string(l));
      list.id = l + 1;
      for (int i = 0; i < kItemsPerList; ++i) {
        list.items.push_back({.title = "",
                              .text = std::to_string(i % 7) + " cups item " + std::to_string(i),
                              .quantity = 1,
                              .checked = false});
      }
      server->put(list);
    }
    cartly::WindowDeps deps = cartly::defaultWindowDeps();
    deps.openDb =
        [disk = disk](const std::string& rootUri) -> cartly::Result<std::shared_ptr<cartly::Db>> {
      auto db = cartly::newAppStorageDb(rootUri, "cartly-db", disk);
      if (!db) return cartly::fail(db.error());
      return std::shared_ptr<cartly::Db>(*db);
    };
    // The server is in this process: what is measured is the window and
    // its store on the slow disk, not the network.
    deps.signIn = [server = server](const std::string&, const std::string&, const std::string&)
        -> cartly::Result<std::shared_ptr<cartly::Client>> { return server; };
    // Only the synchronisations the benchmark asks for, and no live poll.
    deps.flushInterval = std::chrono::hours(24);
    deps.startTimer = [](std::chrono::milliseconds, std::function<void()>) {};
    window = std::make_unique<cartly::MainWindow>(std::move(deps));
    window->start();
    window->resize(cartly::MainWindow::kDefaultSize);
    window->show();
    std::fprintf(stderr, "household made\n");
    cartly::ListSession& s = session();
    s.connect("http://127.0.0.1:1", "", "token");
    waitFor([&] { return !s.connecting() && s.syncStatus().lastSynced.has_value(); });
    if (s.rows().size() != kLists) {
      std::fprintf(stderr, "the first synchronisation brought %zu lists\n", s.rows().size());
      std::exit(1);
    }
    std::fprintf(stderr, "first synchronisation done\n");
    s.chooseList(s.rows().front().key);
    pages = window->findChild<cartly::WindowPages*>(QStringLiteral("pages"));
    items = window->findChild<QListView*>(QStringLiteral("items"));
    addItem = window->findChild<QLineEdit*>(QStringLiteral("addItem"));
    addList = window->findChild<QLineEdit*>(QStringLiteral("addList"));
    pages->choose(cartly::ListSession::kItemsTab);
    settle();
    disk->slow = true;
  }
  ~Fixture() {
    disk->slow = false;
    window.reset();
    QCoreApplication::processEvents();
  }

  cartly::ListSession& session() { return window->session(); }

  // Handles the UI thread's events until `done`, for at most ten minutes.
  void waitFor(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::minutes(10);
    while (!done()) {
      if (Clock::now() > deadline) {
        std::fprintf(stderr, "the window never caught up\n");
        std::exit(1);
      }
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
  }

  // Until the disk work of the last input has ended and its report is in.
  void settle() {
    const auto& store = session().store();
    waitFor([&] { return !store || store->savesPending() == 0; });
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    cartly::finishSettingsWrites();
    QCoreApplication::processEvents();
  }

  // The UI thread's time for `input` and everything it causes until the
  // window has settled.
  Span timed(
      const std::function<void()>& input, const std::function<bool()>& done = [] { return true; }) {
    timingApp->restart();
    input();
    waitFor(done);
    settle();
    return {std::chrono::duration<double>(timingApp->busy).count(), timingApp->busyCpu,
            std::chrono::duration<double>(timingApp->longest).count()};
  }

  QPoint itemBox(int row) const {
    const QRect rect = items->visualRect(items->model()->index(row, 0));
    const int box = items->style()->pixelMetric(QStyle::PM_IndicatorWidth);
    return {rect.left() + 4 + box / 2, rect.center().y()};
  }

  QTemporaryDir home;
  std::shared_ptr<cartly::FakeClient> server = std::make_shared<cartly::FakeClient>();
  std::shared_ptr<SlowDisk> disk = std::make_shared<SlowDisk>();
  std::unique_ptr<cartly::MainWindow> window;
  cartly::WindowPages* pages = nullptr;
  QListView* items = nullptr;
  QLineEdit* addItem = nullptr;
  QLineEdit* addList = nullptr;
};

Fixture* fixture = nullptr;

void run(benchmark::State& state, const std::function<Span(Fixture&)>& step) {
  std::vector<double> walls, cpus;
  double longest = 0;
  for (auto _ : state) {
    const Span span = step(*fixture);
    state.SetIterationTime(span.wall);
    walls.push_back(span.wall);
    cpus.push_back(span.cpu);
    longest = std::max(longest, span.longest);
  }
  auto at = [](std::vector<double> v, double q) {
    std::ranges::sort(v);
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))] * 1e3;
  };
  state.counters["p50_ms"] = at(walls, 0.5);
  state.counters["p95_ms"] = at(walls, 0.95);
  state.counters["cpu_p50_ms"] = at(cpus, 0.5);
  state.counters["cpu_p95_ms"] = at(cpus, 0.95);
  state.counters["longest_ms"] = longest * 1e3;
}

// Enter in the sidebar's field, a new list's name typed in it.
void BM_AddList(benchmark::State& state) {
  int i = 0;
  run(state, [&](Fixture& f) {
    const size_t before = f.session().rows().size();
    f.pages->choose(cartly::ListSession::kListsTab);
    QCoreApplication::processEvents();
    f.addList->setFocus();
    f.addList->setText(QStringLiteral("Added %1").arg(i++));
    auto span = f.timed([&] { QTest::keyClick(f.addList, Qt::Key_Return); },
                        [&] { return f.session().rows().size() == before + 1; });
    // Back to the household's first list for the actions below.
    f.session().chooseList(f.session().rows().front().key);
    f.pages->choose(cartly::ListSession::kItemsTab);
    f.settle();
    return span;
  });
}

// Enter in the items pane's field, a new item typed in it.
void BM_AddItem(benchmark::State& state) {
  int i = 0;
  run(state, [&](Fixture& f) {
    f.addItem->setFocus();
    f.addItem->setText(QStringLiteral("new thing %1").arg(i++));
    return f.timed([&] { QTest::keyClick(f.addItem, Qt::Key_Return); });
  });
}

// A tap on the fourth row's check box.
void BM_Tick(benchmark::State& state) {
  run(state, [](Fixture& f) {
    const QPoint at = f.itemBox(3);
    return f.timed([&] { QTest::mouseClick(f.items->viewport(), Qt::LeftButton, {}, at); });
  });
}

// Ctrl+Z after a tick (the tick untimed).
void BM_Undo(benchmark::State& state) {
  run(state, [](Fixture& f) {
    QTest::mouseClick(f.items->viewport(), Qt::LeftButton, {}, f.itemBox(3));
    f.settle();
    f.items->setFocus();
    return f.timed([&] { QTest::keyClick(f.items, Qt::Key_Z, Qt::ControlModifier); });
  });
}

// Another user ticks an item of the shown list; a background
// synchronisation brings it. From the request to the tick shown.
void BM_SyncEnds(benchmark::State& state) {
  bool checked = true;
  run(state, [&](Fixture& f) {
    constexpr int kRemote = kItemsPerList / 2;
    const std::string text = std::to_string(kRemote % 7) + " cups item " + std::to_string(kRemote);
    cartly::List list = *f.server->list(1);
    for (auto& item : list.items) {
      if (item.text == text) item.checked = checked;
    }
    f.server->put(list);
    auto shows = [&, want = checked] {
      for (const auto& item : f.session().shownList().items) {
        if (item.text == text) return item.checked == want;
      }
      return false;
    };
    checked = !checked;
    return f.timed([&] { f.session().store()->requestSync(); }, shows);
  });
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/cartly-bench-bus");
  TimingApp app(argc, argv);
  timingApp = &app;
  cartly::registerAppIdentity();
  benchmark::Initialize(&argc, argv);
  auto fixtureOnce = std::make_unique<Fixture>();
  fixture = fixtureOnce.get();
  const std::pair<const char*, void (*)(benchmark::State&)> actions[] = {{"AddList", BM_AddList},
                                                                         {"AddItem", BM_AddItem},
                                                                         {"Tick", BM_Tick},
                                                                         {"Undo", BM_Undo},
                                                                         {"SyncEnds", BM_SyncEnds}};
  for (const auto& [name, fn] : actions) {
    benchmark::RegisterBenchmark(name, fn)->Iterations(8)->UseManualTime()->Unit(
        benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fixtureOnce.reset();
  return 0;
}
