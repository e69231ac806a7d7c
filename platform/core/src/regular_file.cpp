#include "platform/regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

bool IsRegular(const struct stat& info) {
  return S_ISREG(info.st_mode);
}

}  // namespace

std::optional<std::vector<uint8_t>> ReadRegularFilePrefix(const std::string& path,
                                                          size_t maxBytes) {
  // Looked at before opening: opening a device can have effects of its own.
  struct stat before {};
  if (stat(path.c_str(), &before) != 0 || !IsRegular(before)) {
    return std::nullopt;
  }
  // O_NONBLOCK: should the name have become a FIFO meanwhile, the open does not wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !IsRegular(opened)) {
    close(fd);
    return std::nullopt;
  }
  std::vector<uint8_t> content(maxBytes);
  size_t filled = 0;
  while (filled < maxBytes) {
    const ssize_t got = read(fd, content.data() + filled, maxBytes - filled);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      close(fd);
      return std::nullopt;
    }
    if (got == 0) {
      break;
    }
    filled += static_cast<size_t>(got);
  }
  close(fd);
  content.resize(filled);
  return content;
}

}  // namespace platform
