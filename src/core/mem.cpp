// Heap allocation with an optional table of live blocks for finding leaks and
// bad frees, and the must-succeed allocation with its out-of-memory exit.
#include "core/mem.h"

#include "globals/globals.h"
#include "platform/zapl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

constexpr int ALLOC_CHECK_LIMIT = 1048576;

void (*g_mem_audio_close_hook)(int audio) = nullptr;

// -1 not yet decided, 0 off, 1 on. Rows stay in allocation order.
static int g_alloc_check = -1;
// Set when the table filled up: the rows made before stay and are still
// found on free, while later blocks go untracked and are freed silently.
static bool g_alloc_overflowed = false;
static void *g_alloc_blocks[ALLOC_CHECK_LIMIT];
static int g_alloc_serials[ALLOC_CHECK_LIMIT];
static size_t g_alloc_sizes[ALLOC_CHECK_LIMIT];
static int g_alloc_count = 0;
static int g_alloc_next_serial = 0;
static int g_alloc_fail_after = 0;
static int g_alloc_fail_count = 0;
static void (*g_alloc_free_observer)(const void *block, size_t size) = nullptr;

static void alloc_decide(void)
{
  if (g_alloc_check != -1)
    return;
  const char *value = getenv("QV_CHECK_ALLOC");
  g_alloc_check = value && strtol(value, nullptr, 10) > 0 ? 1 : 0;
}

static bool alloc_should_fail(void)
{
  if (g_alloc_fail_count <= 0)
    return false;
  if (g_alloc_fail_after > 0) {
    g_alloc_fail_after--;
    return false;
  }
  g_alloc_fail_count--;
  return true;
}

static void alloc_record(void *block, size_t size)
{
  if (g_alloc_check != 1 || !block)
    return;
  if (g_alloc_count == ALLOC_CHECK_LIMIT) {
    fprintf(stderr, "Too many allocations to check!\n");
    g_alloc_check = 0;
    g_alloc_overflowed = true;
    return;
  }
  g_alloc_blocks[g_alloc_count] = block;
  g_alloc_serials[g_alloc_count] = g_alloc_next_serial++;
  g_alloc_sizes[g_alloc_count] = size;
  g_alloc_count++;
}

// Newest first: recently allocated blocks are the ones usually freed.
static int alloc_find(const void *block)
{
  for (int i = g_alloc_count - 1; i >= 0; i--)
    if (g_alloc_blocks[i] == block)
      return i;
  return -1;
}

static void alloc_remove_row(int row)
{
  int later = g_alloc_count - row - 1;
  memmove(&g_alloc_blocks[row], &g_alloc_blocks[row + 1], (size_t)later * sizeof g_alloc_blocks[0]);
  memmove(&g_alloc_serials[row], &g_alloc_serials[row + 1], (size_t)later * sizeof g_alloc_serials[0]);
  memmove(&g_alloc_sizes[row], &g_alloc_sizes[row + 1], (size_t)later * sizeof g_alloc_sizes[0]);
  g_alloc_count--;
}

// The row of a block being released, or -1. Reports an unknown block while
// tracking is on; after an overflow unknown blocks are legitimate.
static int alloc_lookup_for_release(const void *block)
{
  if (g_alloc_check != 1 && !g_alloc_overflowed)
    return -1;
  int row = alloc_find(block);
  if (row < 0 && g_alloc_check == 1)
    fprintf(stderr, "Allocation not found for %p!\n", block);
  return row;
}

void *mem_alloc(size_t size)
{
  void *block = alloc_should_fail() ? nullptr : malloc(size);
  alloc_decide();
  alloc_record(block, size);
  return block;
}

void *mem_calloc(size_t count, size_t size)
{
  void *block = alloc_should_fail() ? nullptr : calloc(count, size);
  alloc_decide();
  alloc_record(block, count * size);
  return block;
}

void *mem_realloc(void *block, size_t size)
{
  if (!block)
    return mem_alloc(size);
  if (size == 0) {
    mem_free(block);
    return nullptr;
  }
  void *moved = alloc_should_fail() ? nullptr : realloc(block, size);
  alloc_decide();
  int row = alloc_lookup_for_release(block);
  if (!moved)
    return nullptr;  // the old block is still valid and keeps its row
  if (row >= 0)
    alloc_remove_row(row);
  alloc_record(moved, size);
  return moved;
}

void mem_free(void *block)
{
  alloc_decide();
  if (!block)
    return;
  int row = alloc_lookup_for_release(block);
  if (row < 0 && g_alloc_check == 1)
    return;  // double free or foreign pointer: harmless while tracking
  if (row >= 0) {
    memset(block, 0, g_alloc_sizes[row]);
    if (g_alloc_free_observer)
      g_alloc_free_observer(block, g_alloc_sizes[row]);
    alloc_remove_row(row);
  }
  free(block);
}

void mem_dump_live(void)
{
  for (int i = 0; i < g_alloc_count; i++)
    fprintf(stderr, "%p:%d\n", g_alloc_blocks[i], g_alloc_serials[i]);
}

int mem_live_count(void)
{
  return g_alloc_count;
}

int mem_tracked_total(void)
{
  return g_alloc_next_serial;
}

void *xmalloc(size_t size)
{
  void *block = mem_alloc(size);
  if (!block)
    mem_out_of_memory();
  return block;
}

void mem_out_of_memory(void)
{
  if (g_audio && g_mem_audio_close_hook)
    g_mem_audio_close_hook(g_audio);
  if (g_display) {
    zapl_gl_close(g_display);
    g_display = nullptr;
  }
  zapl_message_box("Error", "Out of virtual memory");
  exit(1);
}

void mem_reset_for_test(void)
{
  g_alloc_check = -1;
  g_alloc_overflowed = false;
  g_alloc_count = 0;
  g_alloc_next_serial = 0;
  g_alloc_fail_after = 0;
  g_alloc_fail_count = 0;
  g_alloc_free_observer = nullptr;
}

void mem_fail_for_test(int after, int count)
{
  g_alloc_fail_after = after;
  g_alloc_fail_count = count;
}

void mem_set_free_observer_for_test(void (*observer)(const void *block, size_t size))
{
  g_alloc_free_observer = observer;
}
