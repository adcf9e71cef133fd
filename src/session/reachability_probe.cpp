/*
 * Timer and question take turns: schedule() arms the timer, ask() runs off the thread, and an
 * unanswered question arms it again until hooks_.wanted() says no.
 */
#include "session/reachability_probe.h"

#include <utility>

namespace cartly {

ReachabilityProbe::ReachabilityProbe(SessionExecutor& executor, Options options, Hooks hooks)
    : executor_(executor), options_(std::move(options)), hooks_(std::move(hooks)) {}

void ReachabilityProbe::schedule() {
  if (armed_ || asking_ || !options_.startTimer || !hooks_.wanted()) return;
  armed_ = true;
  options_.startTimer(options_.interval, alive_.wrap([this] {
    armed_ = false;
    ask();
  }));
}

void ReachabilityProbe::ask() {
  // Back already, or gone offline by choice, since the timer started.
  if (!hooks_.wanted()) return;
  std::shared_ptr<Client> client = hooks_.client();
  // The loop ends here without a new timer; a later schedule() restarts it.
  if (!client) return;
  asking_ = true;
  // Shared with the background task, which may outlive this object.
  auto answered = std::make_shared<bool>(false);
  executor_.runInBackground(
      [client, answered] { *answered = static_cast<bool>(client->reachable()); },
      alive_.wrap([this, answered] {
        // Cleared first, or schedule() below would return at once.
        asking_ = false;
        if (*answered && hooks_.wanted()) {
          hooks_.back();
          return;
        }
        schedule();
      }));
}

}  // namespace cartly
