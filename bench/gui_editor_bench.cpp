// The item editor in the real window over the real store on disk: opening it
// on a row of a 50-item structured list with a catalog of 300 foods, 50 units
// and 20 labels, and saving a change from it. Each should fit in a frame at
// 60 Hz (16 ms) of the UI thread.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <string>

#include <fmt/format.h>

#include "gui/app_id.h"
#include "gui/item_editor.h"
#include "gui/main_window.h"
#include "gui/window_deps.h"
#include "lists/lists.h"
#include "net/catalog_cache.h"
#include "session/item_text.h"
#include "session/list_session.h"

namespace {

std::string uuid(int kind, int n) {
  return fmt::format("{:08x}-0000-4000-8000-{:012x}", kind, n);
}

cartly::Catalog makeCatalog() {
  cartly::Catalog c;
  for (int i = 0; i < 50; ++i) {
    c.units.push_back({.id = uuid(1, i),
                       .name = fmt::format("unit {}", i),
                       .pluralName = fmt::format("units {}", i)});
  }
  for (int i = 0; i < 300; ++i) {
    c.foods.push_back(
        {.id = uuid(2, i), .name = fmt::format("food {}", i), .labelId = uuid(3, i % 20)});
  }
  for (int i = 0; i < 20; ++i)
    c.labels.push_back({.id = uuid(3, i), .name = fmt::format("aisle {}", i)});
  return c;
}

// A shown window over the window's own database in a temporary home, its
// catalog cache written beforehand, showing a list of 50 structured items.
struct Fixture {
  Fixture() {
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data);
    const cartly::Catalog catalog = makeCatalog();
    (void)cartly::writeCatalogCache(data.toStdString() + "/cartly-catalog.json", catalog);
    window = std::make_unique<cartly::MainWindow>(cartly::defaultWindowDeps());
    window->start();
    cartly::List list = cartly::newList("Big");
    list.id = 1;
    list.details = cartly::ListDetails{.uuid = uuid(4, 0), .createdAt = "2026-01-01T00:00:00Z"};
    for (int i = 0; i < 50; ++i) {
      cartly::ItemDetails d{.id = uuid(5, i),
                            .quantity = 1 + i % 4 * 0.25,
                            .unitId = uuid(1, i % 50),
                            .foodId = uuid(2, i * 6),
                            .labelId = uuid(3, i % 20),
                            .position = static_cast<double>(i),
                            .stamp = "2026-01-01T00:00:00Z"};
      list.items.push_back({.title = fmt::format("aisle {}", i % 20),
                            .text = *cartly::displayText(d, catalog),
                            .quantity = 1,
                            .checked = false,
                            .details = d});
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
  void open(int row) {
    session().startEditing(row);
    QCoreApplication::processEvents();
  }
  void close() {
    if (auto* editor = window->itemEditor()) editor->reject();
    QCoreApplication::processEvents();
  }

  QTemporaryDir home;
  std::unique_ptr<cartly::MainWindow> window;
};

// F2 on a row: the session's choice, the dialog built with the catalog in
// its choosers, shown and painted. The first open, which also reads the cache
// file, is made before the timing.
void BM_OpenItemEditor(benchmark::State& state) {
  Fixture f;
  f.open(0);
  f.close();
  int row = 0;
  for (auto _ : state) {
    f.open(row++ % 50);
    state.PauseTiming();
    f.close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenItemEditor)->Unit(benchmark::kMicrosecond);

// The first open of a window's life: the cache file read as well.
void BM_FirstOpenItemEditor(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto f = std::make_unique<Fixture>();
    state.ResumeTiming();
    f->open(0);
    state.PauseTiming();
    f.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstOpenItemEditor)->Unit(benchmark::kMicrosecond)->Iterations(20);

// Save with a new quantity and food: the edit, the new text, the store's
// save to disk with its queue entry, the rows redrawn, the dialog gone.
void BM_SaveFromItemEditor(benchmark::State& state) {
  Fixture f;
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.open(i % 50);
    auto* editor = f.window->itemEditor();
    editor->quantity->setText(i % 2 ? QStringLiteral("1 3/4") : QStringLiteral("2.5"));
    editor->food->setEditText(QString::fromStdString(fmt::format("food {}", (i * 7) % 300)));
    ++i;
    state.ResumeTiming();
    editor->buttons->button(QDialogButtonBox::Save)->click();
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_SaveFromItemEditor)->Unit(benchmark::kMicrosecond);

// A tick over the same store, for scale: the save to disk that every change
// makes (its flushes wait on the device).
void BM_TickOnTheSameStore(benchmark::State& state) {
  Fixture f;
  bool checked = true;
  for (auto _ : state) {
    f.session().tick(0, checked);
    QCoreApplication::processEvents();
    checked = !checked;
  }
}
BENCHMARK(BM_TickOnTheSameStore)->Unit(benchmark::kMicrosecond);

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
