/*
 * Reads the process's limit on open descriptors and raises its soft value to the hard one, counts
 * the descriptors open now by listing /proc/self/fd, and opens a spare descriptor on /dev/null.
 */
#include "agent/endpoint/descriptor_budget.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

size_t DescriptorLimit() {
  rlimit limit{};
  // An unreadable or unlimited soft limit gives half the largest size_t, a huge budget that leaves
  // room for sums without wrapping.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return static_cast<size_t>(-1) / 2;
  }
  return static_cast<size_t>(limit.rlim_cur);
}

size_t OpenDescriptorCount() {
  size_t count = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(folder)) {
      // Skips the "." and ".." entries.
      count += entry->d_name[0] != '.';
    }
    closedir(folder);
    return count > 0 ? count - 1 : 0;  // the folder's own descriptor
  }
  return 0;
}

int OpenReserveDescriptor() {
  return open("/dev/null", O_RDONLY | O_CLOEXEC);
}
