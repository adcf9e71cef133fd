// Work that comes back to the session's thread after its owner is gone does
// nothing: each part of the session wraps what it posts or runs later.
#pragma once

#include <functional>
#include <memory>

namespace cartly {

// Lives and dies with its owner, on the owner's thread.
class AliveToken {
 public:
  // `fn` wrapped to do nothing once the token is gone. The wrapper runs on
  // the owner's thread, which is also the one that destroys the owner.
  std::function<void()> wrap(std::function<void()> fn) const {
    return [alive = std::weak_ptr<int>(alive_), fn = std::move(fn)] {
      if (alive.lock()) fn();
    };
  }

 private:
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace cartly
