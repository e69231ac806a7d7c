/*
 * Replaces a file's content so readers see either the old text or the new one: the text goes to a
 * fresh temporary file beside the target, is flushed to disk, then renamed over it, and the
 * temporary is removed on any failure.
 */
#include "platform/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/write_all.h"

namespace platform {

bool MakeParentFolders(const std::string& path) {
  // Starts at index 1 to skip the root, so "/a/b/f" makes "/a" and then "/a/b" with mode 0700.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      return false;
    }
  }
  return true;
}

bool ReplaceFileContent(const std::string& path, const std::string& text) {
  if (path.empty() || path.front() != '/' || !MakeParentFolders(path)) {
    return false;
  }
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    return false;
  }
  const bool written = WriteAll(fd, text.data(), text.size()) && fsync(fd) == 0;
  if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace platform
