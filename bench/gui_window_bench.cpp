// What the user feels in the real window over the real store on disk (the
// window's own database in a temporary home, every save flushed to the
// device): for each action, the UI thread's time from the input (a click, a
// key) to the end of the repaint it causes, with 1,000, 10,000 and 100,000
// items in the shown list. Each should fit in a frame at 60 Hz (16 ms).
// Reported per action as the median and the 95th percentile of the wall
// time ("p50_ms", "p95_ms"; the time column is their mean) and of the UI
// thread's own processor time ("cpu_p50_ms", "cpu_p95_ms"), which a machine
// busy with other work leaves alone.
//
// Between two inputs the disk work the last one caused is let finish (not
// timed), as it would between a person's clicks.
#include <benchmark/benchmark.h>

#include <time.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/app_id.h"
#include "gui/main_window.h"
#include "gui/settings.h"
#include "gui/window_deps.h"
#include "gui/window_pages.h"
#include "lists/lists.h"
#include "session/list_session.h"
#include "sync/store.h"

namespace {

using Clock = std::chrono::steady_clock;

// The calling thread's processor time.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Span {
  double wall = 0, cpu = 0;
};

// A shown window over a database in a temporary home holding "Big", of `n`
// items, and "Small", of ten; "Big" is shown.
struct Fixture {
  // `writeBehind` false: every save on the UI thread, as before the store
  // had its writer.
  explicit Fixture(int n, bool writeBehind = true) : n(n) {
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    cartly::WindowDeps deps = cartly::defaultWindowDeps();
    deps.writeBehind = writeBehind;
    window = std::make_unique<cartly::MainWindow>(std::move(deps));
    window->start();
    cartly::List big = cartly::newList("Big"), small = cartly::newList("Small");
    big.id = 1;
    small.id = 2;
    for (int i = 0; i < n; ++i) {
      big.items.push_back({.title = "",
                           .text = std::to_string(i % 7) + " cups item " + std::to_string(i),
                           .quantity = 1,
                           .checked = i % 5 == 0});
    }
    for (int i = 0; i < 10; ++i) small.items.push_back({.text = "small " + std::to_string(i)});
    cartly::ListSession& s = window->session();
    (void)s.db()->replace(cartly::Collection::kCache, {big, small});
    (void)s.db()->replace(cartly::Collection::kOriginal, {big, small});
    s.storeListener({});
    s.chooseList("Big");
    window->resize(cartly::MainWindow::kDefaultSize);
    window->show();
    items = window->findChild<QListView*>(QStringLiteral("items"));
    lists = window->findChild<QListView*>(QStringLiteral("lists"));
    pages = window->findChild<cartly::WindowPages*>(QStringLiteral("pages"));
    filter = window->findChild<QLineEdit*>(QStringLiteral("filter"));
    addItem = window->findChild<QLineEdit*>(QStringLiteral("addItem"));
    settle();
  }
  ~Fixture() {
    window.reset();
    QCoreApplication::processEvents();
  }

  // Lets the disk work of the last input finish and the window catch up.
  void settle() {
    if (const auto& store = window->session().store()) store->waitForSaves();
    cartly::finishSettingsWrites();
    QCoreApplication::processEvents();
  }

  // Runs `input` and the event processing (the repaint among it) it causes,
  // and gives the time taken: wall and the UI thread's processor time.
  Span timed(const std::function<void()>& input) {
    const auto start = Clock::now();
    const double cpuStart = threadSeconds();
    input();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return {std::chrono::duration<double>(Clock::now() - start).count(),
            threadSeconds() - cpuStart};
  }

  QPoint itemRow(int row) const {
    return items->visualRect(items->model()->index(row, 0)).center();
  }
  // The row's check box, where a tap ticks.
  QPoint itemBox(int row) const {
    const QRect rect = items->visualRect(items->model()->index(row, 0));
    const int box = items->style()->pixelMetric(QStyle::PM_IndicatorWidth);
    return {rect.left() + 4 + box / 2, rect.center().y()};
  }
  void focusItem(int row) {
    items->setFocus();
    items->setCurrentIndex(items->model()->index(row, 0));
  }

  int n;
  QTemporaryDir home;
  std::unique_ptr<cartly::MainWindow> window;
  QListView* items = nullptr;
  QListView* lists = nullptr;
  cartly::WindowPages* pages = nullptr;
  QLineEdit* filter = nullptr;
  QLineEdit* addItem = nullptr;
};

// Runs `step` each iteration: `step` prepares untimed, then returns the
// timed span of its input.
void run(benchmark::State& state, const std::function<Span(Fixture&)>& step) {
  Fixture f(static_cast<int>(state.range(0)), state.range(1) != 0);
  std::vector<double> spans, cpu;
  for (auto _ : state) {
    const Span span = step(f);
    state.SetIterationTime(span.wall);
    spans.push_back(span.wall);
    cpu.push_back(span.cpu);
    f.settle();
  }
  auto percentile = [](std::vector<double> v, double q) {
    std::ranges::sort(v);
    if (v.empty()) return 0.0;
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))] * 1e3;
  };
  state.counters["p50_ms"] = percentile(spans, 0.5);
  state.counters["p95_ms"] = percentile(spans, 0.95);
  state.counters["cpu_p50_ms"] = percentile(cpu, 0.5);
  state.counters["cpu_p95_ms"] = percentile(cpu, 0.95);
}

// A click on the fourth row ticks (or unticks) it; it moves among the ticked.
void BM_Tick(benchmark::State& state) {
  run(state, [](Fixture& f) {
    const QPoint at = f.itemBox(3);
    const QString before = f.items->model()->index(3, 0).data().toString();
    const Span span =
        f.timed([&] { QTest::mouseClick(f.items->viewport(), Qt::LeftButton, {}, at); });
    if (f.items->model()->index(3, 0).data().toString() == before) {
      std::fprintf(stderr, "the tap on the box ticked nothing\n");
      std::exit(1);
    }
    return span;
  });
}

// Enter in the add field, a new item typed in it.
void BM_Add(benchmark::State& state) {
  int i = 0;
  run(state, [&](Fixture& f) {
    f.addItem->setFocus();
    f.addItem->setText(QStringLiteral("new thing %1").arg(i++));
    return f.timed([&] { QTest::keyClick(f.addItem, Qt::Key_Return); });
  });
}

// Enter in the add field after F2 on a row, its text changed.
void BM_Edit(benchmark::State& state) {
  int i = 0;
  run(state, [&](Fixture& f) {
    f.focusItem(2);
    QTest::keyClick(f.items, Qt::Key_F2);
    f.addItem->setText(QStringLiteral("edited %1").arg(i++));
    return f.timed([&] { QTest::keyClick(f.addItem, Qt::Key_Return); });
  });
}

// Delete on the focused row.
void BM_Delete(benchmark::State& state) {
  run(state, [](Fixture& f) {
    f.focusItem(1);
    return f.timed([&] { QTest::keyClick(f.items, Qt::Key_Delete); });
  });
}

// Ctrl+Z after a tick (the tick untimed).
void BM_Undo(benchmark::State& state) {
  run(state, [](Fixture& f) {
    const QString before = f.items->model()->index(3, 0).data().toString();
    QTest::mouseClick(f.items->viewport(), Qt::LeftButton, {}, f.itemBox(3));
    f.settle();
    const Span span = f.timed([&] { QTest::keyClick(f.items, Qt::Key_Z, Qt::ControlModifier); });
    if (f.items->model()->index(3, 0).data().toString() != before) {
      std::fprintf(stderr, "Ctrl+Z did not take the tick back\n");
      std::exit(1);
    }
    return span;
  });
}

// One keystroke in the filter: "1", then "12", then back to "1".
void BM_FilterKeystroke(benchmark::State& state) {
  bool typed = false;
  run(state, [&](Fixture& f) {
    f.filter->setFocus();
    f.filter->setText(QStringLiteral("1"));
    f.filter->end(false);
    QCoreApplication::processEvents();
    const auto key = typed ? Qt::Key_Backspace : Qt::Key_2;
    if (typed) f.filter->setText(QStringLiteral("12"));
    typed = !typed;
    return f.timed([&] { QTest::keyClick(f.filter, key); });
  });
}

// A click on the big list's row in the sidebar: the list shown beside it,
// in place of the small one.
void BM_OpenList(benchmark::State& state) {
  run(state, [](Fixture& f) {
    f.window->session().chooseList("Small");
    f.pages->choose(cartly::ListSession::kListsTab);
    QCoreApplication::processEvents();
    const QPoint at = f.lists->visualRect(f.lists->model()->index(0, 0)).center();
    return f.timed([&] { QTest::mouseClick(f.lists->viewport(), Qt::LeftButton, {}, at); });
  });
}

// Not an action but what the user feels every 30 s: the end of a background
// synchronisation that changed nothing, as the UI thread takes it (every
// list read again and shown).
void BM_SyncEnds(benchmark::State& state) {
  run(state, [](Fixture& f) { return f.timed([&] { f.window->session().storeListener({}); }); });
}

// Each action at each size: 40 inputs at 1,000 and 10,000 items, 10 at
// 100,000. The second argument: 1 with the store's writer, 0 without.
void registerAll() {
  const std::pair<const char*, void (*)(benchmark::State&)> actions[] = {
      {"Tick", BM_Tick},         {"Add", BM_Add},          {"Edit", BM_Edit},
      {"Delete", BM_Delete},     {"Undo", BM_Undo},        {"FilterKeystroke", BM_FilterKeystroke},
      {"OpenList", BM_OpenList}, {"SyncEnds", BM_SyncEnds}};
  for (const auto& [name, fn] : actions) {
    for (auto [n, inputs] : {std::pair{1000, 40}, std::pair{10000, 40}, std::pair{100000, 10}}) {
      benchmark::RegisterBenchmark(name, fn)
          ->Args({n, 1})
          ->Iterations(inputs)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  // For comparison, the saves on the UI thread (second argument 0).
  for (const auto& [name, fn] : actions) {
    if (std::string_view(name) != "Tick" && std::string_view(name) != "Add") continue;
    benchmark::RegisterBenchmark(name, fn)
        ->Args({10000, 0})
        ->Iterations(40)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/cartly-bench-bus");
  QApplication app(argc, argv);
  cartly::registerAppIdentity();
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
