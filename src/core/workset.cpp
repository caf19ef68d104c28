// Sizing of the process working set at each race restart. Linux has no
// working-set call, so the range is worked out and logged only.
#include "core/mem.h"

#include "platform/zapl.h"

#include <unistd.h>

constexpr uint64_t MiB = 1048576;

int mem_working_set_range(uint64_t physical, uint32_t *min_bytes, uint32_t *max_bytes)
{
  if (physical < 64 * MiB)
    return 0;
  uint64_t total = physical < 2048 * MiB ? physical : 2048 * MiB;
  uint64_t max = total - 32 * MiB;
  uint64_t min = max < 1024 * MiB ? max : 1024 * MiB;
  *min_bytes = (uint32_t)min;
  *max_bytes = (uint32_t)max;
  return 1;
}

static uint64_t physical_memory_bytes(void)
{
  long pages = sysconf(_SC_PHYS_PAGES);
  long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0)
    return 0;
  return (uint64_t)pages * (uint64_t)page_size;
}

void mem_adjust_working_set(void)
{
  uint32_t min, max;
  if (!mem_working_set_range(physical_memory_bytes(), &min, &max)) {
    zapl_log("Working set left alone - less than 64 MB physical memory\n");
    return;
  }
  zapl_log("Setting working set range to %u - %u\n", min, max);
  zapl_log("Working set update not supported on this system\n");
}
