// A fixed set of worker threads over one task ring under one lock. Tasks are
// few and coarse (a bike, a row of pairs, a physics island), so one lock is
// cheap beside them; the ring grows only while it is short of room, never in
// a warm tick.
#include "core/pool.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// More threads stop paying beyond this: the physics islands and the bikes
// are shared out in a few hundred pieces and the joins run on one thread.
constexpr int CORES_CAP = 8;

struct Task {
  void (*fn)(void *);
  void *arg;
};

// A thread out of work watches the ring this long before it sleeps: the
// phases of a race tick follow each other within a millisecond, and waking
// a sleeping thread costs more than that on a busy machine.
constexpr auto SPIN = std::chrono::microseconds(200);

struct Pool {
  std::mutex m;
  std::condition_variable cv;
  std::vector<Task> ring = std::vector<Task>(1024);
  size_t head = 0, count = 0;
  std::atomic<size_t> queued{0};   // count, readable without the lock
  int sleepers = 0;                // threads in cv.wait
  std::vector<std::thread> threads;
  std::atomic<bool> stop{false};
};

Pool *s_pool = nullptr;   // started on first use; never moved while it runs
int s_size = 0;           // 0: not chosen yet

bool pop(Pool &p, Task *out) {
  if (!p.count) return false;
  *out = p.ring[p.head];
  p.head = (p.head + 1) % p.ring.size();
  p.count--;
  p.queued.store(p.count, std::memory_order_relaxed);
  return true;
}

void push(Pool &p, Task t) {
  if (p.count == p.ring.size()) {
    std::vector<Task> bigger(p.ring.size() * 2);
    for (size_t i = 0; i < p.count; i++) bigger[i] = p.ring[(p.head + i) % p.ring.size()];
    p.ring.swap(bigger);
    p.head = 0;
  }
  p.ring[(p.head + p.count) % p.ring.size()] = t;
  p.count++;
  p.queued.store(p.count, std::memory_order_relaxed);
}

// Spins (yielding) until a task is queued, done holds or the spin runs out;
// called without the lock.
void spin(Pool &p, bool (*done)(void *), void *arg) {
  const auto until = std::chrono::steady_clock::now() + SPIN;
  while (!p.queued.load(std::memory_order_relaxed) && !p.stop.load(std::memory_order_relaxed) &&
         !(done && done(arg)) && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
}

void sleep_on(Pool &p, std::unique_lock<std::mutex> &lock) {
  p.sleepers++;
  p.cv.wait(lock);
  p.sleepers--;
}

void worker(Pool *p) {
  std::unique_lock<std::mutex> lock(p->m);
  for (;;) {
    Task t;
    if (pop(*p, &t)) {
      lock.unlock();
      t.fn(t.arg);
      lock.lock();
      continue;
    }
    if (p->stop) return;
    lock.unlock();
    spin(*p, nullptr, nullptr);
    lock.lock();
    if (!p->count && !p->stop) sleep_on(*p, lock);
  }
}

void stop_pool() {
  Pool *p = s_pool;
  if (!p) return;
  {
    std::lock_guard<std::mutex> lock(p->m);
    p->stop.store(true);
  }
  p->cv.notify_all();
  for (std::thread &t : p->threads) t.join();
  delete p;
  s_pool = nullptr;
}

// A forked child has none of the parent's workers: it starts its own at its
// first use. The parent's records stay behind unreleased (their threads and
// lock are not the child's to touch).
void forget_pool_in_child() { s_pool = nullptr; }

Pool &pool() {
  if (s_pool) return *s_pool;
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    pthread_atfork(nullptr, nullptr, forget_pool_in_child);
    std::atexit(stop_pool);
  }
  Pool *p = new Pool;
  const int n = pool_size();
  for (int i = 1; i < n; i++) p->threads.emplace_back(worker, p);
  s_pool = p;
  return *p;
}

struct ForJob {
  void (*fn)(void *, int);
  void *ctx;
  int count;
  std::atomic<int> next{0};
  std::atomic<int> helpers_left{0};
};

void drain(ForJob *job) {
  for (int i; (i = job->next.fetch_add(1, std::memory_order_relaxed)) < job->count;) job->fn(job->ctx, i);
}

void for_task(void *arg) {
  auto *job = static_cast<ForJob *>(arg);
  drain(job);
  // The last helper out wakes the caller; under the lock, so the caller
  // cannot miss it between its test and its sleep.
  if (job->helpers_left.fetch_sub(1, std::memory_order_acq_rel) == 1) pool_wake();
}

// Removes the job's queued helper tasks from the ring (under the lock).
int take_back(Pool &p, ForJob *job) {
  int kept = 0, removed = 0;
  for (size_t i = 0; i < p.count; i++) {
    const Task t = p.ring[(p.head + i) % p.ring.size()];
    if (t.fn == for_task && t.arg == job) {
      removed++;
      continue;
    }
    p.ring[(p.head + (size_t)kept++) % p.ring.size()] = t;
  }
  p.count = (size_t)kept;
  p.queued.store(p.count, std::memory_order_relaxed);
  return removed;
}

bool for_done(void *arg) {
  return static_cast<ForJob *>(arg)->helpers_left.load(std::memory_order_acquire) == 0;
}

// The CPUs the calling thread may run on (taskset, a cpuset), 0 when the
// kernel will not say. The set grows until it holds the kernel's mask, so
// machines beyond the fixed 1024-CPU set are counted too.
int allowed_cpus() {
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t *set = CPU_ALLOC(cpus);
    if (!set) return 0;
    const size_t bytes = CPU_ALLOC_SIZE(cpus);
    const int r = sched_getaffinity(0, bytes, set);
    const int err = errno;
    const int n = r == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (r == 0) return n;
    if (err != EINVAL) return 0;
  }
  return 0;
}

}  // namespace

int pool_size_from_env(const char *value) {
  if (!value || !*value) return 0;
  char *end = nullptr;
  const long n = std::strtol(value, &end, 10);
  if (*end || n < 1) return 0;
  return n > POOL_MAX ? POOL_MAX : (int)n;
}

int pool_size_from_cores(void) {
  int n = allowed_cpus();
  if (n < 1) n = (int)std::thread::hardware_concurrency();
  if (n < 1) n = 1;
  return n < CORES_CAP ? n : CORES_CAP;
}

int pool_size(void) {
  if (!s_size) {
    const int asked = pool_size_from_env(std::getenv("QV_THREADS"));
    s_size = asked ? asked : pool_size_from_cores();
  }
  return s_size;
}

void pool_set_size(int threads) {
  stop_pool();
  s_size = threads < 1 ? pool_size_from_cores() : (threads > POOL_MAX ? POOL_MAX : threads);
}

void pool_for(int count, void (*fn)(void *ctx, int index), void *ctx) {
  if (count <= 0) return;
  const int threads = pool_size();
  if (threads <= 1 || count == 1) {
    for (int i = 0; i < count; i++) fn(ctx, i);
    return;
  }
  ForJob job;
  job.fn = fn;
  job.ctx = ctx;
  job.count = count;
  const int helpers = (count < threads ? count : threads) - 1;
  job.helpers_left.store(helpers, std::memory_order_relaxed);
  Pool &p = pool();
  int sleeping;
  {
    std::lock_guard<std::mutex> lock(p.m);
    for (int i = 0; i < helpers; i++) push(p, Task{for_task, &job});
    sleeping = p.sleepers;
  }
  if (sleeping) p.cv.notify_all();
  drain(&job);
  // Once every index is taken, a helper that has not started yet has
  // nothing left to do: its task is taken back rather than waited for.
  {
    std::lock_guard<std::mutex> lock(p.m);
    const int taken_back = take_back(p, &job);
    if (taken_back) job.helpers_left.fetch_sub(taken_back, std::memory_order_acq_rel);
  }
  pool_wait(for_done, &job);
}

void pool_post(void (*fn)(void *arg), void *arg) {
  Pool &p = pool();
  int sleeping;
  {
    std::lock_guard<std::mutex> lock(p.m);
    push(p, Task{fn, arg});
    sleeping = p.sleepers;
  }
  if (sleeping) p.cv.notify_one();
}

int pool_help(void) {
  Pool &p = pool();
  Task t;
  {
    std::lock_guard<std::mutex> lock(p.m);
    if (!pop(p, &t)) return 0;
  }
  t.fn(t.arg);
  return 1;
}

void pool_wait(bool (*done)(void *arg), void *arg) {
  Pool &p = pool();
  std::unique_lock<std::mutex> lock(p.m);
  for (;;) {
    if (done(arg)) return;
    Task t;
    if (pop(p, &t)) {
      lock.unlock();
      t.fn(t.arg);
      lock.lock();
      continue;
    }
    lock.unlock();
    spin(p, done, arg);
    lock.lock();
    if (!done(arg) && !p.count) sleep_on(p, lock);
  }
}

void pool_wake(void) {
  Pool &p = pool();
  int sleeping;
  {
    std::lock_guard<std::mutex> lock(p.m);
    sleeping = p.sleepers;
  }
  if (sleeping) p.cv.notify_all();
}

void pool_locked(void (*fn)(void *arg), void *arg) {
  Pool &p = pool();
  int sleeping;
  {
    std::lock_guard<std::mutex> lock(p.m);
    fn(arg);
    sleeping = p.sleepers;
  }
  if (sleeping) p.cv.notify_all();
}
