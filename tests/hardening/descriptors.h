// The process's open descriptors, counted in /proc/self/fd (the count includes the folder's own).
#pragma once

#include <dirent.h>

inline int OpenDescriptors() {
  int count = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (readdir(folder) != nullptr) {
      ++count;
    }
    closedir(folder);
  }
  return count;
}
