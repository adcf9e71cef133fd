// Ticking one item of the shown list (sort, save, refresh) with 100 and with
// 10,000 items, and the memory that the shown list costs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "gui/appid.h"
#include "gui/mainwindow.h"
#include "gui/windowdeps.h"
#include "lists/lists.h"
#include "session/listsession.h"
#include "sync/store.h"
#include "sync/volatilememorydb.h"

namespace {

long residentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

void BM_TickOneItem(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  const long before = residentKb();
  cartly::WindowDeps deps = cartly::defaultWindowDeps();
  deps.openDB = [](const std::string&) -> cartly::Result<std::shared_ptr<cartly::DB>> {
    return std::make_shared<cartly::VolatileMemoryDB>("cartly-db");
  };
  deps.secretWait = std::chrono::milliseconds(500);
  auto window = std::make_unique<cartly::MainWindow>(deps);
  window->start();
  cartly::List list = cartly::newList("Big");
  list.ID = 1;
  for (int i = 0; i < n; ++i) {
    list.Items.push_back(
        cartly::Item{.Title = "",
                     .Text = std::to_string(i % 7) + " cups item " + std::to_string(i),
                     .Quantity = 1,
                     .Checked = false});
  }
  cartly::ListSession& session = window->session();
  (void)session.db()->Replace(cartly::Collection::kCache, {list});
  (void)session.db()->Replace(cartly::Collection::kOriginal, {list});
  session.chooseList("Big");
  window->resize(400, 600);
  window->show();
  QCoreApplication::processEvents();
  bool checked = true;
  for (auto _ : state) {
    session.tick(n / 2, checked);
    QCoreApplication::processEvents();
    checked = !checked;
  }
  state.counters["rss_kb_delta"] = static_cast<double>(residentKb() - before);
  window.reset();
  QCoreApplication::processEvents();
}
BENCHMARK(BM_TickOneItem)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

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
