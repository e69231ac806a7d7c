#include "agent/bridge/file_stamp.h"

#include <sys/stat.h>

namespace {

// Longer than the coarsest step file times move in.
constexpr std::chrono::seconds kSettleTime{3};

int64_t Nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0) {
    return std::nullopt;
  }
  return FileStamp{info.st_dev, info.st_ino, info.st_size, Nanoseconds(info.st_mtim),
                   Nanoseconds(info.st_ctim)};
}

bool IsSettled(const FileStamp& stamp, std::chrono::system_clock::time_point now) {
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  const int64_t settledBefore = since.count() - std::chrono::nanoseconds(kSettleTime).count();
  // A time ahead of the clock (set by hand, or the clock set back) never counts as settled.
  return stamp.changedNs < settledBefore && stamp.modifiedNs < settledBefore;
}
