/*
 * Small file-system helpers over POSIX calls: path checks, deletion, folder listing by shell
 * pattern, and reading a whole file in 64 KiB chunks. Failure shows only in the return value:
 * false, an empty list or no value.
 */
#include "platform/file_helpers.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr size_t kChunkSize = size_t{64} * 1024;

// Retries only reads cut short by a signal; any other error or end of file goes back to the
// caller.
ssize_t ReadSome(int fd, void* buffer, size_t size) {
  ssize_t result = 0;
  do {
    result = read(fd, buffer, size);
  } while (result < 0 && errno == EINTR);
  return result;
}

}  // namespace

std::string NormalizePath(const std::string& path) {
  std::string result;
  result.reserve(path.size());
  for (const char c : path) {
    // Collapses each run of slashes to one, so "a//b///c" becomes "a/b/c"; "." and ".." parts are
    // left as they are.
    if (c != '/' || !result.ends_with('/')) {
      result.push_back(c);
    }
  }
  return result;
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool DeleteFileAt(const std::string& path) {
  return unlink(path.c_str()) == 0;
}

std::vector<std::string> FindFiles(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> names;
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) {
    return names;
  }
  while (const dirent* entry = readdir(directory)) {
    const std::string_view name = entry->d_name;
    // With no flags, fnmatch lets wildcards match a leading dot, so "*.log" also lists ".x.log";
    // "." and ".." are dropped by hand.
    if (name != "." && name != ".." && fnmatch(pattern.c_str(), entry->d_name, 0) == 0) {
      names.emplace_back(name);
    }
  }
  closedir(directory);
  return names;
}

std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  // The size is only a hint: files under /proc report 0 and still have content.
  struct stat info {};
  std::vector<uint8_t> content;
  if (fstat(fd, &info) == 0 && info.st_size > 0) {
    content.reserve(static_cast<size_t>(info.st_size));
  }
  std::vector<uint8_t> buffer(kChunkSize);
  for (;;) {
    const ssize_t got = ReadSome(fd, buffer.data(), buffer.size());
    if (got < 0) {
      close(fd);
      return std::nullopt;
    }
    // Only a read of 0 ends the loop, so content past the size fstat gave is still collected.
    if (got == 0) {
      break;
    }
    content.insert(content.end(), buffer.begin(), buffer.begin() + got);
  }
  close(fd);
  return content;
}

}  // namespace platform
