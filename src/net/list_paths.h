// ListPaths: where one current Mealie server keeps its shopping lists, as a
// client learns it. A server whose version didn't tell has two candidates
// until the first list index read that succeeds settles which it serves.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "base/thread_annotations.h"
#include "net/mealie_paths.h"

namespace cartly {

// Thread-safe: its own lock covers the choice, and is never held across a
// call out (every method only reads or writes the two paths).
class ListPaths {
 public:
  explicit ListPaths(MealieApiPaths paths);
  ListPaths(const ListPaths&) = delete;
  ListPaths& operator=(const ListPaths&) = delete;

  // The path every request uses now.
  std::string base() const EXCLUDES(mu_);
  // The path to try first, and the fallback to try when it answers 404
  // (empty once settled, or when there never was one).
  std::pair<std::string, std::string> candidates() const EXCLUDES(mu_);
  // The path, once it is settled; none while two remain.
  std::optional<std::string> settledBase() const EXCLUDES(mu_);
  // The list index answered: on the fallback `movedTo` when given, on the
  // base otherwise. That is where this server keeps its lists from now on.
  void settle(const std::optional<std::string>& movedTo) EXCLUDES(mu_);

  // Whether a list's stamp moves when one of its items changes: fixed by
  // the version.
  bool stampsCoverItems() const { return stampsCoverItems_; }

 private:
  const bool stampsCoverItems_;
  mutable Mutex mu_;
  std::string base_ GUARDED_BY(mu_);
  std::string fallbackBase_ GUARDED_BY(mu_);  // empty once settled
};

}  // namespace cartly
