// The world step on the worker pool: the physics engine's own threading
// interface served by our scheduler. The engine splits the step into calls
// with dependencies (one group per island, and each island's stages); every
// call is a task of the pool. Each call computes the same numbers whichever
// thread runs it, so the bodies end the step bit for bit as the one-thread
// step leaves them.
#include <atomic>
#include <mutex>
#include <vector>

#include <ode/ode.h>

#include "bike/bike.h"
#include "core/pool.h"

namespace {

struct CallWait {
  std::atomic<bool> signalled;   // set under the pool's lock
};

struct Call {
  dThreadedCallFunction *fn;
  void *ctx;
  dcallindex_t index;
  // Before the call runs: the calls it still waits for. While and after it
  // runs: 1 held by the run itself plus the sub-calls it added.
  std::atomic<ddiffint> pending;
  std::atomic<int> fault;
  bool ran;
  Call *dependent;
  CallWait *wait;
  int *out_fault;
  Call *next_free;
};

// Call records are reused: a warm step takes every one from a free list.
// Each thread keeps its own list (a call is often freed on another thread
// than the one that made it); a list grown long hands a batch to the shared
// one, and an empty list takes a batch from it, so the lock is rare.
constexpr int FREE_BATCH = 64;
std::mutex s_free_lock;
Call *s_free = nullptr;
struct FreeList {
  Call *head = nullptr;
  int count = 0;
  // A thread that ends leaves its records to the shared list.
  ~FreeList() {
    std::lock_guard<std::mutex> lock(s_free_lock);
    while (Call *c = head) {
      head = c->next_free;
      c->next_free = s_free;
      s_free = c;
    }
  }
};
thread_local FreeList t_free;

Call *take_call() {
  FreeList &mine = t_free;
  if (!mine.head) {
    std::lock_guard<std::mutex> lock(s_free_lock);
    while (s_free && mine.count < FREE_BATCH) {
      Call *c = s_free;
      s_free = c->next_free;
      c->next_free = mine.head;
      mine.head = c;
      mine.count++;
    }
  }
  if (Call *c = mine.head) {
    mine.head = c->next_free;
    mine.count--;
    return c;
  }
  return new Call;
}

void give_call(Call *c) {
  FreeList &mine = t_free;
  c->next_free = mine.head;
  mine.head = c;
  if (++mine.count < 2 * FREE_BATCH) return;
  std::lock_guard<std::mutex> lock(s_free_lock);
  while (mine.count > FREE_BATCH) {
    Call *x = mine.head;
    mine.head = x->next_free;
    mine.count--;
    x->next_free = s_free;
    s_free = x;
  }
}

void run_call(void *arg);

// The calls made ready on a thread that is running a call stay on that
// thread, in the order they became ready: an island's stages, posted by its
// own job, all run where the island was picked up.
// Each thread's queue is kept from step to step, so a warm step allocates
// nothing for it.
struct LocalQueue {
  std::vector<Call *> calls;
  size_t next = 0;
};
thread_local LocalQueue t_queue;
thread_local LocalQueue *t_local = nullptr;

// A call from the pool's shared queue, then every call it made ready here.
void run_here(void *arg) {
  LocalQueue &queue = t_queue;
  t_local = &queue;
  run_call(arg);
  while (queue.next < queue.calls.size()) run_call(queue.calls[queue.next++]);
  queue.calls.clear();
  queue.next = 0;
  t_local = nullptr;
}

void queue_call(Call *c) {
  if (t_local) t_local->calls.push_back(c);
  else pool_post(run_here, c);
}

void signal_wait(void *arg) { static_cast<CallWait *>(arg)->signalled.store(true, std::memory_order_release); }

void complete(Call *c) {
  Call *dependent = c->dependent;
  CallWait *wait = c->wait;
  const int fault = c->fault.load(std::memory_order_acquire);
  if (c->out_fault) *c->out_fault = fault;
  give_call(c);
  if (dependent) {
    if (fault) dependent->fault.store(1, std::memory_order_release);
    if (dependent->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      if (dependent->ran) complete(dependent);
      else queue_call(dependent);
    }
  }
  if (wait) pool_locked(signal_wait, wait);
}

void run_call(void *arg) {
  Call *c = static_cast<Call *>(arg);
  c->pending.store(1, std::memory_order_relaxed);
  c->ran = true;
  if (!c->fn(c->ctx, c->index, reinterpret_cast<dCallReleaseeID>(c)))
    c->fault.store(1, std::memory_order_release);
  if (c->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) complete(c);
}

// ---- The interface ---------------------------------------------------------------

struct MutexGroup {
  std::mutex *mutexes;
};

dMutexGroupID alloc_mutex_group(dThreadingImplementationID, dmutexindex_t count, const char *const *) {
  auto *g = new MutexGroup;
  g->mutexes = new std::mutex[count ? count : 1];
  return reinterpret_cast<dMutexGroupID>(g);
}

void free_mutex_group(dThreadingImplementationID, dMutexGroupID group) {
  auto *g = reinterpret_cast<MutexGroup *>(group);
  delete[] g->mutexes;
  delete g;
}

void lock_group_mutex(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t i) {
  reinterpret_cast<MutexGroup *>(group)->mutexes[i].lock();
}

void unlock_group_mutex(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t i) {
  reinterpret_cast<MutexGroup *>(group)->mutexes[i].unlock();
}

dCallWaitID alloc_call_wait(dThreadingImplementationID) {
  auto *w = new CallWait;
  w->signalled.store(false);
  return reinterpret_cast<dCallWaitID>(w);
}

void reset_call_wait(dThreadingImplementationID, dCallWaitID wait) {
  reinterpret_cast<CallWait *>(wait)->signalled.store(false);
}

void free_call_wait(dThreadingImplementationID, dCallWaitID wait) {
  delete reinterpret_cast<CallWait *>(wait);
}

void post_call(dThreadingImplementationID, int *out_summary_fault, dCallReleaseeID *out_post_releasee,
               ddependencycount_t dependencies_count, dCallReleaseeID dependent_releasee,
               dCallWaitID call_wait, dThreadedCallFunction *call_func, void *call_context,
               dcallindex_t instance_index, const char *) {
  Call *c = take_call();
  c->fn = call_func;
  c->ctx = call_context;
  c->index = instance_index;
  c->pending.store((ddiffint)dependencies_count, std::memory_order_relaxed);
  c->fault.store(0, std::memory_order_relaxed);
  c->ran = false;
  c->dependent = reinterpret_cast<Call *>(dependent_releasee);
  c->wait = reinterpret_cast<CallWait *>(call_wait);
  c->out_fault = out_summary_fault;
  c->next_free = nullptr;
  if (out_post_releasee) *out_post_releasee = reinterpret_cast<dCallReleaseeID>(c);
  if (dependencies_count == 0) queue_call(c);
}

void alter_call_dependencies_count(dThreadingImplementationID, dCallReleaseeID target,
                                   ddependencychange_t change) {
  Call *c = reinterpret_cast<Call *>(target);
  if (c->pending.fetch_add(change, std::memory_order_acq_rel) + change != 0) return;
  if (c->ran) complete(c);
  else queue_call(c);
}

bool wait_signalled(void *arg) {
  return static_cast<CallWait *>(arg)->signalled.load(std::memory_order_acquire);
}

void wait_call(dThreadingImplementationID, int *out_wait_status, dCallWaitID call_wait,
               const dThreadedWaitTime *, const char *) {
  // The waiting thread works through the queue meanwhile.
  pool_wait(wait_signalled, reinterpret_cast<CallWait *>(call_wait));
  if (out_wait_status) *out_wait_status = 1;
}

unsigned retrieve_thread_count(dThreadingImplementationID) { return (unsigned)pool_size(); }

int preallocate_resources_for_calls(dThreadingImplementationID, ddependencycount_t count) {
  std::vector<Call *> made;
  for (ddependencycount_t i = 0; i < count; i++) made.push_back(take_call());
  for (Call *c : made) give_call(c);
  return 1;
}

const dThreadingFunctionsInfo s_functions = {
    sizeof(dThreadingFunctionsInfo),
    alloc_mutex_group,
    free_mutex_group,
    lock_group_mutex,
    unlock_group_mutex,
    alloc_call_wait,
    reset_call_wait,
    free_call_wait,
    post_call,
    alter_call_dependencies_count,
    wait_call,
    retrieve_thread_count,
    preallocate_resources_for_calls,
};

int s_impl_token;              // the implementation needs an identity only
void *s_threaded_world = nullptr;   // the world our scheduler serves

}  // namespace

void bike_world_step(double seconds) {
  dWorldID world = (dWorldID)g_ode_world;
  const bool threaded = pool_size() > 1;
  if (threaded != (s_threaded_world == world && world)) {
    if (threaded)
      dWorldSetStepThreadingImplementation(world, &s_functions,
                                           reinterpret_cast<dThreadingImplementationID>(&s_impl_token));
    else
      dWorldSetStepThreadingImplementation(world, nullptr, nullptr);
    s_threaded_world = threaded ? world : nullptr;
  }
  dWorldStep(world, seconds);
}

void bike_world_threads_forget(void) { s_threaded_world = nullptr; }
