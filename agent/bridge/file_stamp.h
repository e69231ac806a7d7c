// What tells one version of a file from another without reading it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;  // the inode's change time: any write, rename or chmod moves it

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path` (links followed); nothing when it cannot be looked at.
std::optional<FileStamp> StampOf(const std::string& path);

// Whether an unchanged stamp may be taken to mean unchanged content. File times move in steps
// of the clock tick (and of two seconds on some file systems), so a file changed within the
// last step could change again without its stamp moving; only an older one is settled.
bool IsSettled(const FileStamp& stamp, std::chrono::system_clock::time_point now);
