// The window's per-frame work with 10,000 items: ticking one item of the
// shown list (also with 100 items, and the memory that the list costs), one
// keystroke in the filter, and undoing a tick; and ticking one item of a
// current Mealie list of 1,000 items in store sections, a fifth of them for
// a recipe, a third ticked. Each should fit in a frame at 60 Hz (16 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "gui/app_id.h"
#include "gui/main_window.h"
#include "gui/window_deps.h"
#include "lists/lists.h"
#include "session/list_session.h"
#include "sync/store.h"
#include "sync/volatile_memory_db.h"

namespace {

long residentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// A shown window whose Items tab holds `n` items of one list.
struct Fixture {
  explicit Fixture(int n, bool sectioned = false) {
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    cartly::WindowDeps deps = cartly::defaultWindowDeps();
    deps.openDb = [](const std::string&) -> cartly::Result<std::shared_ptr<cartly::Db>> {
      return std::make_shared<cartly::VolatileMemoryDb>("cartly-db");
    };
    window = std::make_unique<cartly::MainWindow>(deps);
    window->start();
    cartly::List list = cartly::newList("Big");
    list.id = 1;
    for (int i = 0; i < n; ++i) {
      list.items.push_back(
          cartly::Item{.title = "",
                       .text = std::to_string(i % 7) + " cups item " + std::to_string(i),
                       .quantity = 1,
                       .checked = false});
    }
    if (sectioned) {
      // Twelve labels (the list knows ten of them), a few items unlabelled.
      list.details = cartly::ListDetails{.uuid = "5f0ba8a4-5b5e-4d67-9b06-1c2f2f9a3e11"};
      for (int l = 0; l < 10; ++l) list.details->labelOrder.push_back("label-" + std::to_string(l));
      for (int i = 0; i < n; ++i) {
        cartly::Item& item = list.items[static_cast<size_t>(i)];
        const int label = i % 13;
        item.title = label == 12 ? "" : "Section " + std::to_string(label);
        item.checked = i % 3 == 0;
        item.details =
            cartly::ItemDetails{.id = cartly::newUuid(),
                                .quantity = 1,
                                .labelId = label == 12 ? "" : "label-" + std::to_string(label),
                                .position = static_cast<double>(i),
                                .stamp = "2026-01-01T00:00:00Z"};
        if (i % 5 == 0) item.details->recipes = {"Pancakes", "Waffles"};
      }
    }
    cartly::ListSession& session = window->session();
    (void)session.db()->replace(cartly::Collection::kCache, {list});
    (void)session.db()->replace(cartly::Collection::kOriginal, {list});
    session.chooseList("Big");
    window->resize(400, 600);
    window->show();
    QCoreApplication::processEvents();
  }
  ~Fixture() {
    window.reset();
    QCoreApplication::processEvents();
  }
  cartly::ListSession& session() { return window->session(); }

  QTemporaryDir home;
  std::unique_ptr<cartly::MainWindow> window;
};

// Ticking one item of the shown list: sort, save, refresh, paint.
void BM_TickOneItem(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const long before = residentKb();
  Fixture f(n);
  bool checked = true;
  for (auto _ : state) {
    f.session().tick(n / 2, checked);
    QCoreApplication::processEvents();
    checked = !checked;
  }
  state.counters["rss_kb_delta"] = static_cast<double>(residentKb() - before);
}
BENCHMARK(BM_TickOneItem)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Ticking one item of a sectioned current Mealie list of `n` items (and
// unticking it on the next round).
void BM_TickSectioned(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Fixture f(n, true);
  const int row = f.session().shownList().items.size() > 0 ? n / 2 : 0;
  bool checked = true;
  for (auto _ : state) {
    f.session().tick(row, checked);
    QCoreApplication::processEvents();
    checked = !checked;
  }
}
BENCHMARK(BM_TickSectioned)->Arg(1000)->Unit(benchmark::kMicrosecond);

// One keystroke in the filter field: both views refiltered and repainted.
void filterKeystrokes(benchmark::State& state, bool sectioned) {
  const int n = static_cast<int>(state.range(0));
  Fixture f(n, sectioned);
  auto* filter = f.window->findChild<QLineEdit*>(QStringLiteral("filter"));
  const QString texts[] = {QStringLiteral("item 5"), QStringLiteral("item 55")};
  int i = 0;
  for (auto _ : state) {
    filter->setText(texts[i++ % 2]);
    QCoreApplication::processEvents();
  }
}

// Over the sectioned list.
void BM_FilterSectioned(benchmark::State& state) {
  filterKeystrokes(state, true);
}
BENCHMARK(BM_FilterSectioned)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_FilterKeystroke(benchmark::State& state) {
  filterKeystrokes(state, false);
}
BENCHMARK(BM_FilterKeystroke)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Undoing a tick: the list as it was, saved and shown. The tick it undoes
// is made outside the timing.
void BM_UndoTick(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Fixture f(n);
  for (auto _ : state) {
    state.PauseTiming();
    f.session().tick(n / 2, true);
    QCoreApplication::processEvents();
    state.ResumeTiming();
    f.session().undo();
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_UndoTick)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/cartly-bench-bus");
  QApplication app(argc, argv);
  cartly::registerAppIdentity();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
