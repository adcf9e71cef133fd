// The UI thread's work when the live poll brings another user's tick in a
// list of 10,000 items, in the real window over the real store on disk,
// signed in to the fake server's v2 mode: everything the UI thread handles
// from the poll's timer until the list is shown and painted, timed event by
// event (the poll's request runs on a worker and is not counted). Target:
// one frame at 60 Hz (16 ms). The rows count of the same window ticking one
// item itself (BM_TickOneItem in bench_gui_items) is the yardstick.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <string>

#include "gui/app_id.h"
#include "gui/main_window.h"
#include "gui/window_deps.h"
#include "session/list_session.h"
#include "testing/fake_mealie.h"
#include "ui_timing.h"

namespace {

using Clock = std::chrono::steady_clock;
using cartly::bench::TimingApp;

TimingApp* timingApp = nullptr;

constexpr const char* kToken = "bench-token-0123456789";

void BM_PollUpdateOfBigList(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  cartly::FakeMealie server(0, cartly::MealieApi::kV2);
  server.addToken(kToken);
  const std::string list = server.addModernList("Big");
  std::vector<std::string> ids;
  for (int i = 0; i < n; ++i) {
    // Placed by the caller: the fake's own placement reads the whole list.
    ids.push_back(server.addModernItem(
        list,
        {{"note", std::to_string(i % 7) + " cups item " + std::to_string(i)}, {"position", i}}));
  }

  std::function<void()> timer;
  cartly::WindowDeps deps = cartly::defaultWindowDeps();
  deps.startTimer = [&](std::chrono::milliseconds, std::function<void()> fn) {
    timer = std::move(fn);
  };
  auto window = std::make_unique<cartly::MainWindow>(deps);
  window->start();
  window->resize(400, 600);
  window->show();
  cartly::ListSession& session = window->session();
  session.connect(server.url(), "", kToken);
  const auto deadline = Clock::now() + std::chrono::minutes(2);
  while ((session.connecting() || !timer) && Clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }
  if (!timer) return state.SkipWithError("no first synchronisation");
  session.chooseList(session.rows().front().key);
  QCoreApplication::processEvents();

  const std::string& target = ids[static_cast<size_t>(n / 2)];
  bool checked = true;
  for (auto _ : state) {
    server.patchModernItem(target, {{"checked", checked}});
    auto shows = [&] {
      for (const auto& item : session.shownList().items) {
        if (item.details && item.details->id == target) return item.checked == checked;
      }
      return false;
    };
    auto fire = std::move(timer);
    timer = nullptr;
    timingApp->restart();
    const auto start = Clock::now();
    fire();
    auto busy = Clock::now() - start;
    while ((!shows() || !timer) && Clock::now() < deadline + std::chrono::minutes(10)) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    QCoreApplication::processEvents();  // the repaint
    busy += timingApp->busy;
    if (!shows()) return state.SkipWithError("the tick never showed");
    state.SetIterationTime(std::chrono::duration<double>(busy).count());
    checked = !checked;
  }
  window.reset();
  QCoreApplication::processEvents();
}
BENCHMARK(BM_PollUpdateOfBigList)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  TimingApp app(argc, argv);
  timingApp = &app;
  cartly::registerAppIdentity();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
