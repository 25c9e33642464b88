#include <sched.h>
#include <unistd.h>

// The processors of this process's affinity mask (taskset), not all of the
// machine's.
int UsableCoresOfSystem() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return int(sysconf(_SC_NPROCESSORS_ONLN));
}
