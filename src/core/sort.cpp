// In-place heap sort for records of any size: the race standings, the
// points-series tables and the file index sort with it.
#include "core/mem.h"

#include <cstdint>

namespace {
struct HeapSort {
  unsigned char *base;
  size_t elem_size;
  int (*compare)(const void *, const void *);

  unsigned char *at(int64_t i) const { return base + (size_t)i * elem_size; }

  void swap(int64_t i, int64_t j) const
  {
    unsigned char *a = at(i), *b = at(j);
    for (size_t k = 0; k < elem_size; k++) {
      unsigned char t = a[k];
      a[k] = b[k];
      b[k] = t;
    }
  }

  void sift_down(int64_t i, int64_t m) const
  {
    for (int64_t child = 2 * i + 1; child < m; child = 2 * i + 1) {
      if (child + 1 < m && compare(at(child + 1), at(child)) > 0)
        child++;
      if (compare(at(child), at(i)) <= 0)
        return;
      swap(child, i);
      i = child;
    }
  }
};
} // namespace

void heap_sort(void *base, int count, int elem_size, int (*compare)(const void *, const void *))
{
  if (count < 2 || elem_size <= 0)
    return;
  HeapSort s{static_cast<unsigned char *>(base), (size_t)elem_size, compare};
  // Signed 64-bit indices: n/2 - 1 reaches -1 to stop, and 2i + 2 never wraps.
  int64_t n = count;
  for (int64_t i = n / 2 - 1; i >= 0; i--)
    s.sift_down(i, n);
  for (int64_t end = n - 1; end >= 1; end--) {
    s.swap(0, end);
    s.sift_down(0, end);
  }
}
