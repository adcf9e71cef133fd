// Lock discipline that the compiler checks: clang's thread-safety attributes
// and the mutex types that carry them. A member marked GUARDED_BY(mu) can only
// be touched with `mu` held, a function marked REQUIRES(mu) only called with
// it held, and ACQUIRED_BEFORE/ACQUIRED_AFTER state the order in which two
// locks of one object may be taken. Clang checks all of it under
// -Wthread-safety (the ThreadSanitizer build turns it on, as an error); other
// compilers see empty macros.
//
// libstdc++'s own mutexes and locks carry no annotations, so the checked code
// uses Mutex, SharedMutex and their scoped locks below. They add nothing at
// run time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <utility>

#if defined(__clang__)
#define CARTLY_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define CARTLY_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) CARTLY_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY CARTLY_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) CARTLY_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) CARTLY_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) CARTLY_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) CARTLY_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) CARTLY_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) CARTLY_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) CARTLY_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) CARTLY_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) CARTLY_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) CARTLY_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define RELEASE_GENERIC(...) CARTLY_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) CARTLY_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define TRY_ACQUIRE_SHARED(...) CARTLY_THREAD_ANNOTATION(try_acquire_shared_capability(__VA_ARGS__))
#define EXCLUDES(...) CARTLY_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) CARTLY_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) CARTLY_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS CARTLY_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace cartly {

class CondVar;

// std::mutex, as a capability. lock/unlock keep the standard names so that
// the type is also a standard Lockable.
class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mu_.try_lock(); }

 private:
  friend class CondVar;
  std::mutex mu_;
};

// std::shared_mutex, as a capability: held exclusively by a writer or shared
// by readers.
class CAPABILITY("mutex") SharedMutex {
 public:
  SharedMutex() = default;
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }
  void lock_shared() ACQUIRE_SHARED() { mu_.lock_shared(); }
  void unlock_shared() RELEASE_SHARED() { mu_.unlock_shared(); }

 private:
  std::shared_mutex mu_;
};

// Holds a Mutex for its scope. unlock() and lock() let a loop give the mutex
// up for a while; the destructor releases it only when held.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~MutexLock() RELEASE() {
    if (held_) mu_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void unlock() RELEASE() {
    mu_.unlock();
    held_ = false;
  }
  void lock() ACQUIRE() {
    mu_.lock();
    held_ = true;
  }

 private:
  Mutex& mu_;
  bool held_ = true;
};

// Holds a SharedMutex shared for its scope.
class SCOPED_CAPABILITY ReaderLock {
 public:
  explicit ReaderLock(SharedMutex& mu) ACQUIRE_SHARED(mu) : mu_(mu) { mu_.lock_shared(); }
  ~ReaderLock() RELEASE() { mu_.unlock_shared(); }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

 private:
  SharedMutex& mu_;
};

// Holds a SharedMutex exclusively for its scope.
class SCOPED_CAPABILITY WriterLock {
 public:
  explicit WriterLock(SharedMutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~WriterLock() RELEASE() { mu_.unlock(); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  SharedMutex& mu_;
};

// std::condition_variable for a Mutex: waits release the mutex and hold it
// again before they return, as the standard ones do with a unique_lock.
class CondVar {
 public:
  void notifyOne() { cv_.notify_one(); }
  void notifyAll() { cv_.notify_all(); }

  // Waits until `pred` holds or `deadline` passes, and gives what `pred` says
  // then. `pred` runs with `mu` held (annotate a lambda REQUIRES(mu) when it
  // reads members that `mu` guards).
  // Waits, as long as it takes, until `pred` holds.
  template <class Pred>
  void wait(Mutex& mu, Pred pred) REQUIRES(mu) {
    std::unique_lock<std::mutex> lock(mu.mu_, std::adopt_lock);
    cv_.wait(lock, std::move(pred));
    lock.release();
  }

  template <class Clock, class Duration, class Pred>
  bool waitUntil(Mutex& mu, const std::chrono::time_point<Clock, Duration>& deadline, Pred pred)
      REQUIRES(mu) {
    std::unique_lock<std::mutex> lock(mu.mu_, std::adopt_lock);
    const bool met = cv_.wait_until(lock, deadline, std::move(pred));
    lock.release();  // still held: the caller's scope owns it
    return met;
  }

 private:
  std::condition_variable cv_;
};

}  // namespace cartly
