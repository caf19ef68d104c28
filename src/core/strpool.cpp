// Interned strings that live until shutdown: names of textures, models,
// riders and demos, compared by pointer once pooled.
#include "core/mem.h"

#include <cstring>

static GrowArray g_strpool;  // of char pointers

const char *strpool_intern(const char *text)
{
  if (!g_strpool.items)
    grow_init(&g_strpool, sizeof(char *));
  for (int i = 0; i < g_strpool.count; i++) {
    char *pooled = static_cast<char **>(g_strpool.items)[i];
    if (strcmp(pooled, text) == 0)
      return pooled;
  }
  size_t size = strlen(text) + 1;
  char *copy = static_cast<char *>(mem_alloc(size));
  if (!copy)
    mem_out_of_memory();
  memcpy(copy, text, size);
  // A pool that cannot grow still hands out the copy, just not pooled.
  if (g_strpool.items)
    grow_append(&g_strpool, &copy);
  return copy;
}

void strpool_free_all(void)
{
  for (int i = 0; i < g_strpool.count; i++)
    mem_free(static_cast<char **>(g_strpool.items)[i]);
  grow_free(&g_strpool);
}
