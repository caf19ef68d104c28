// Heap allocation with optional tracking (QV_CHECK_ALLOC), the must-succeed
// allocation, the growable array, the console message ring, the string pool,
// heap sort and the working-set sizing. Main thread only.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---- Allocation -------------------------------------------------------------

// Blocks from these three are released with mem_free. With QV_CHECK_ALLOC > 0
// every live block is kept in a table; mem_free zero-fills a block over its
// requested size and refuses (reports) a block it does not know.
void *mem_alloc(size_t size);
void *mem_calloc(size_t count, size_t size);
// A failed realloc (NULL for a nonzero size) leaves the old block valid and
// tracked. A NULL block acts as mem_alloc; a size of 0 frees a block and
// returns NULL.
void *mem_realloc(void *block, size_t size);
void mem_free(void *block);
// Writes "%p:%d\n" (address, serial) per tracked block to standard error.
void mem_dump_live(void);
// Never returns NULL: out of memory shows "Out of virtual memory" and exits 1.
void *xmalloc(size_t size);
// Closes audio and display, shows the message box and ends with status 1.
[[noreturn]] void mem_out_of_memory(void);

// Until the audio layer exists the out-of-memory exit closes the game's audio
// through this hook, called with g_audio when that is nonzero.
extern void (*g_mem_audio_close_hook)(int audio);

// Number of tracked live blocks (0 while tracking is off).
int mem_live_count(void);
// Blocks tracked so far, freed or not (moved reallocations count too).
int mem_tracked_total(void);
// Test hooks. Reset forgets the once-per-process tracking decision and the
// table (use in a forked child only: blocks tracked before become unknown).
// Fail lets `after` allocator calls through, then fails the next `count`
// as if memory had run out. The observer sees each tracked block just
// before it is freed.
void mem_reset_for_test(void);
void mem_fail_for_test(int after, int count);
void mem_set_free_observer_for_test(void (*observer)(const void *block, size_t size));

// ---- Growable array ------------------------------------------------------

// The shared table idiom: elements of elem_size bytes, capacity doubling.
struct GrowArray {
  void *items;    // elem_size x capacity bytes, owned by the array
  int capacity;
  int count;
  int elem_size;
};

// Room for 16 elements; returns 0 (array empty, no storage) when that fails.
int grow_init(GrowArray *array, int elem_size);
// Copies one element in, doubling the storage when full. Returns 0 and
// leaves the array as it was when the storage cannot grow.
int grow_append(GrowArray *array, const void *elem);
// Room for at least `capacity` elements, so appends up to it never allocate.
// Returns 0 and leaves the array as it was when the storage cannot grow.
int grow_reserve(GrowArray *array, int capacity);
// The element at index, or NULL outside 0..count-1.
void *grow_at(const GrowArray *array, int index);
// Removes the element at index, later ones moving down; nothing outside 0..count-1.
void grow_remove(GrowArray *array, int index);
// Frees the storage; the array is empty afterwards.
void grow_free(GrowArray *array);

// ---- Console message ring --------------------------------------------------

constexpr int CONSOLE_LINES = 1000;
constexpr int CONSOLE_LINE_SIZE = 128;  // at most 127 characters and the NUL

extern char g_console_lines[CONSOLE_LINES][CONSOLE_LINE_SIZE];
extern int g_console_next;        // line the next message overwrites
extern int g_console_shown;       // newest lines on screen, 0..g_console_max_lines
extern int g_console_max_lines;   // setting "message_lines"
extern double g_console_until;    // g_game_time until which shown lines stay

// Logs the text and stores its first 127 characters in the ring.
void console_print(const char *text);
// console_print of the formatted text, cut at 1023 characters.
void console_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void console_vprintf(const char *format, va_list args);

// ---- String pool -------------------------------------------------------------

// The pooled copy of the text, never NULL (out of memory ends the program).
const char *strpool_intern(const char *text);
// Shutdown: frees every pooled string and the pool itself.
void strpool_free_all(void);

// ---- Sorting --------------------------------------------------------------------

// In-place heap sort, ascending, not stable; compare > 0 when a sorts after b.
void heap_sort(void *base, int count, int elem_size, int (*compare)(const void *, const void *));

// ---- Working set ------------------------------------------------------------

// Range for a machine with `physical` bytes. Returns 0 (left alone) below
// 64 MiB; else the minimum and maximum in bytes.
int mem_working_set_range(uint64_t physical, uint32_t *min_bytes, uint32_t *max_bytes);
// Logs the range for this machine; the system offers no way to apply it.
void mem_adjust_working_set(void);
