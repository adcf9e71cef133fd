/*
 * Keeps the flush interval as an atomic nanosecond count, so one thread can read it while another
 * sets it.
 */
#include "process.h"

#include <atomic>

namespace cartly {
namespace {
std::atomic<std::chrono::nanoseconds::rep> batchTimeNs{
    std::chrono::nanoseconds(std::chrono::milliseconds(30000)).count()};
}  // namespace

void setBatchTime(std::chrono::nanoseconds interval) {
  batchTimeNs.store(interval.count());
}

std::chrono::nanoseconds batchTime() {
  return std::chrono::nanoseconds(batchTimeNs.load());
}

}  // namespace cartly
