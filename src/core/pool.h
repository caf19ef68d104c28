// The worker pool of the race step: a fixed set of threads started on first
// use, sized by the cores the process may run on (QV_THREADS=N sets it; 1
// keeps every phase on the calling thread). Jobs write only their own
// buffers; callers join the results on the main thread in a fixed order, so
// what the pool computes never depends on which thread ran a job or when.
#pragma once

// Threads taking part in pool work, the calling thread included (1..POOL_MAX).
constexpr int POOL_MAX = 64;
int pool_size(void);
// Replaces the size (a value below 1 means: follow the cores again); the
// workers are started again at the next use. Tests and benchmarks only,
// never while a job runs.
void pool_set_size(int threads);
// The size QV_THREADS asks for (0 when unset or not a number above 0) and
// the size the cores give: those in the calling thread's CPU affinity,
// capped where more stop helping.
int pool_size_from_env(const char *value);
int pool_size_from_cores(void);

// Runs fn(ctx, i) for every i in 0..count-1, spread over the pool; the
// calling thread works too and returns when every call has returned. The
// order of the calls is not defined. With one thread (or one index) the calls
// run in ascending order on the calling thread.
void pool_for(int count, void (*fn)(void *ctx, int index), void *ctx);

// Lower level, for schedulers built on the pool: queues fn(arg) for any
// thread of the pool, or runs one queued task on the calling thread (0 when
// none was waiting). pool_wait sleeps until a task is queued or pool_wake is
// called, or done() holds; done is checked under the pool's lock.
void pool_post(void (*fn)(void *arg), void *arg);
int pool_help(void);
void pool_wait(bool (*done)(void *arg), void *arg);
void pool_wake(void);
// Runs fn(arg) under the pool's lock: what pool_wait's done() reads is
// changed here so that no wake-up is lost.
void pool_locked(void (*fn)(void *arg), void *arg);
