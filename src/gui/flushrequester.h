// Hands flush requests to the store from a thread of its own, so that the
// window never waits while the store's loop finishes a synchronisation that
// is talking to the network. Requests made while one is still being handed
// over fold into a single further request. Free of Qt.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace cartly {

class FlushRequester {
 public:
  // `request` hands one flush request over (Store::Sync(false)); it runs on
  // the requester's thread only, one call at a time.
  explicit FlushRequester(std::function<void()> request);
  // Waits for a hand-over in progress, drops any still waiting, and joins.
  ~FlushRequester();
  FlushRequester(const FlushRequester&) = delete;
  FlushRequester& operator=(const FlushRequester&) = delete;

  // Asks for a flush and returns at once. Safe from any thread.
  void request();
  // Waits until every request made so far has been handed over.
  void drain();

 private:
  void run();

  std::function<void()> request_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool pending_ = false;  // a request is waiting to be handed over
  bool busy_ = false;     // a hand-over is running
  bool stop_ = false;
  std::thread thread_;  // last: starts once the fields above exist
};

}  // namespace cartly
