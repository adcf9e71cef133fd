/*
 * Keeps one flag pointer per thread; nested scopes save and restore it, so they must end in
 * reverse order.
 */
#include "base/cancel.h"

namespace cartly {

namespace {
thread_local const std::atomic<bool>* current = nullptr;
}  // namespace

CancelScope::CancelScope(const std::atomic<bool>& flag) : outer_(current) {
  current = &flag;
}

CancelScope::~CancelScope() {
  current = outer_;
}

bool cancelRequested() {
  return current != nullptr && current->load(std::memory_order_relaxed);
}

}  // namespace cartly
