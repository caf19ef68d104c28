// Heap allocation with optional tracking (QV_CHECK_ALLOC), the must-succeed
// allocation, the console message ring, the string pool and heap sort.
#pragma once
#include <cstddef>

void *mem_alloc(size_t size);
void *mem_calloc(size_t count, size_t size);
void *mem_realloc(void *block, size_t size);
void mem_free(void *block);
void mem_dump_live(void);
// Never returns NULL: out of memory shows "Out of virtual memory" and exits 1.
void *xmalloc(size_t size);

void console_print(const char *text);
const char *strpool_intern(const char *text);
void heap_sort(void *base, int count, int elem_size, int (*compare)(const void *, const void *));
void mem_adjust_working_set(void);
