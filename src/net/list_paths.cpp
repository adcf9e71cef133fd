/*
 * Guards a base path and a possible fallback with one mutex. An empty fallback means the choice is
 * made, so settle, which clears it, is what makes settledBase return a path where two candidates
 * were given.
 */
#include "net/list_paths.h"

#include <utility>

namespace cartly {

ListPaths::ListPaths(MealieApiPaths paths)
    : stampsCoverItems_(paths.stampsCoverItems),
      base_(std::move(paths.base)),
      fallbackBase_(std::move(paths.fallbackBase)) {}

std::string ListPaths::base() const {
  MutexLock lock(mu_);
  return base_;
}

std::pair<std::string, std::string> ListPaths::candidates() const {
  MutexLock lock(mu_);
  return {base_, fallbackBase_};
}

std::optional<std::string> ListPaths::settledBase() const {
  MutexLock lock(mu_);
  if (!fallbackBase_.empty()) return std::nullopt;
  return base_;
}

void ListPaths::settle(const std::optional<std::string>& movedTo) {
  MutexLock lock(mu_);
  if (movedTo) base_ = *movedTo;
  fallbackBase_.clear();
}

}  // namespace cartly
