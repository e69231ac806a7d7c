#include "agent/bridge/module_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

namespace {

// Fills exactly `size` bytes; false on an error or an early end of the file.
bool ReadExactly(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t got = read(fd, data, size);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool AtEnd(int fd) {
  uint8_t extra = 0;
  for (;;) {
    const ssize_t got = read(fd, &extra, 1);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    return got == 0;
  }
}

}  // namespace

bool ReadModuleFile(const std::string& path, ModuleFileBytes& bytes) {
  bytes.size = 0;
  if (path.empty()) {
    return false;
  }
  // Non-blocking, so that a FIFO put in the module's place cannot stall the open.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return false;
  }
  struct stat info {};
  bool complete = false;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
      info.st_size <= std::numeric_limits<int32_t>::max()) {
    const auto size = static_cast<size_t>(info.st_size);
    if (bytes.capacity < size) {
      bytes.data.reset();
      bytes.capacity = 0;
      // new[] of a plain byte array leaves the bytes as they are: read() writes each one.
      bytes.data.reset(new uint8_t[size]);
      bytes.capacity = size;
    }
    complete = ReadExactly(fd, bytes.data.get(), size) && AtEnd(fd);
    if (complete) {
      bytes.size = size;
    }
  }
  close(fd);
  return complete;
}
