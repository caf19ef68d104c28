// The growable array behind nearly every table of the program.
#include "core/mem.h"

#include <cstring>

constexpr int GROW_FIRST_CAPACITY = 16;

// After a failed allocation the array is still usable: capacity 0 makes the next append try again.
int grow_init(GrowArray *array, int elem_size)
{
  array->count = 0;
  array->elem_size = elem_size;
  array->items = mem_alloc((size_t)elem_size * GROW_FIRST_CAPACITY);
  array->capacity = array->items ? GROW_FIRST_CAPACITY : 0;
  return array->items != nullptr;
}

int grow_append(GrowArray *array, const void *elem)
{
  if (array->count == array->capacity) {
    // Doubling a larger capacity would overflow int.
    if (array->capacity > INT32_MAX / 2)
      return 0;
    int capacity = array->capacity ? array->capacity * 2 : GROW_FIRST_CAPACITY;
    // The old block stays in the record until the new one is known to exist, so a failure loses no
    // elements.
    void *items = mem_realloc(array->items, (size_t)array->elem_size * (size_t)capacity);
    if (!items)
      return 0;
    array->items = items;
    array->capacity = capacity;
  }
  // elem must not point into this array, because the growth above may have moved the block.
  memcpy(static_cast<char *>(array->items) + (size_t)array->elem_size * (size_t)array->count,
         elem, (size_t)array->elem_size);
  array->count++;
  return 1;
}

int grow_reserve(GrowArray *array, int capacity)
{
  if (capacity <= array->capacity)
    return 1;
  // Grows to exactly the requested capacity, without doubling.
  void *items = mem_realloc(array->items, (size_t)array->elem_size * (size_t)capacity);
  if (!items)
    return 0;
  array->items = items;
  array->capacity = capacity;
  return 1;
}

void *grow_at(const GrowArray *array, int index)
{
  if (index < 0 || index >= array->count)
    return nullptr;
  return static_cast<char *>(array->items) + (size_t)array->elem_size * (size_t)index;
}

void grow_remove(GrowArray *array, int index)
{
  if (index < 0 || index >= array->count)
    return;
  char *items = static_cast<char *>(array->items);
  const size_t size = (size_t)array->elem_size;
  // Keeps the order: removing index 1 of 5 moves three elements down, and removing the last moves
  // none.
  memmove(items + size * (size_t)index, items + size * (size_t)(index + 1),
          size * (size_t)(array->count - index - 1));
  array->count--;
}

void grow_free(GrowArray *array)
{
  mem_free(array->items);
  // elem_size is kept, so the emptied array can be appended to again.
  array->items = nullptr;
  array->capacity = 0;
  array->count = 0;
}
