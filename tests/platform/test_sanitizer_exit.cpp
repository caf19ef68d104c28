// The leak check at the exit of a sanitizer-build program, with a live thread
// whose dynamic TLS block (a run-time loaded library's thread storage) starts
// 16 bytes into a page: the layout that made the check's tracer read a range
// from the allocator's chunk header and crash after a passed window test.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

void *(*g_block_fn)(void);
void *g_kept[1024];   // reachable from here, so never a leak
int g_kept_count;
std::atomic<int> g_placed{-1};

// Steps this thread's allocations of the block's size until the next one
// would start 16 bytes into a page, then has the loader allocate the block.
// The thread stays alive when the block landed there.
void place_block(void)
{
  uintptr_t prev = 0;
  while (g_kept_count < 1024) {
    void *p = malloc(4 * sizeof(void *));
    g_kept[g_kept_count++] = p;
    const uintptr_t at = (uintptr_t)p;
    const intptr_t step = (intptr_t)(at - prev);
    if (prev && step > -4096 && step < 4096 && (at + step) % 4096 == 16)
      break;
    prev = at;
  }
  const bool placed = (uintptr_t)g_block_fn() % 4096 == 16;
  g_placed = placed;
  while (placed)
    pause();
}

// Exits through the leak check with the block's thread alive; 77 when no
// thread's block landed at a page start.
[[noreturn]] void child(const char *lib)
{
  void *h = dlopen(lib, RTLD_NOW);
  if (!h || !(g_block_fn = (void *(*)(void))dlsym(h, "dyn_tls_block")))
    _exit(3);
  for (int attempt = 0; attempt < 8; attempt++) {
    g_placed = -1;
    std::thread t(place_block);
    while (g_placed < 0)
      usleep(1000);
    if (g_placed == 1) {
      t.detach();
      exit(0);
    }
    t.join();
  }
  _exit(77);
}

TEST(SanitizerExit, LiveThreadWithDynamicTlsAtAPageStartPassesTheLeakCheck)
{
#ifndef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the leak check runs in the sanitizer build only";
#endif
  fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0)
    child(QV_DYN_TLS_LIB);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "no block landed at a page start: nothing shown";
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
