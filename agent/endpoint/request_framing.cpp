#include "agent/endpoint/request_framing.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

bool NameIs(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) {
    return false;
  }
  for (size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) {
      return false;
    }
  }
  return true;
}

// The Content-Length of the header block; 0 when there is none or it is not a number. A value
// too large to matter is clamped just above `limit`.
size_t ContentLength(std::string_view header, size_t limit) {
  constexpr std::string_view kName = "content-length:";
  size_t start = header.find('\n');
  while (start != std::string_view::npos && start + 1 < header.size()) {
    const size_t end = header.find('\n', start + 1);
    std::string_view line =
        header.substr(start + 1, end == header.npos ? header.npos : end - start - 1);
    if (NameIs(line, kName)) {
      size_t value = 0;
      for (char c : line.substr(kName.size())) {
        if (c >= '0' && c <= '9') {
          value = std::min(value * 10 + static_cast<size_t>(c - '0'), limit + 1);
        } else if (c != ' ' && c != '\t' && c != '\r') {
          return 0;
        }
      }
      return value;
    }
    start = end;
  }
  return 0;
}

}  // namespace

RequestFraming RequestFramer::Frame(std::string_view input) {
  RequestFraming framing;
  if (total_ == kUnknown) {
    // The header ends at the first "\n\n" or "\r\n\r\n". A line feed is decided once the two
    // bytes after it are known; later calls start at the first undecided one.
    size_t headerEnd = kUnknown;
    size_t at = scanned_;
    while (at < input.size()) {
      const void* found = std::memchr(input.data() + at, '\n', input.size() - at);
      if (found == nullptr) {
        at = input.size();
        break;
      }
      const size_t feed = static_cast<size_t>(static_cast<const char*>(found) - input.data());
      if (feed + 1 >= input.size() || (input[feed + 1] == '\r' && feed + 2 >= input.size())) {
        at = feed;
        break;
      }
      if (input[feed + 1] == '\n') {
        headerEnd = feed + 2;
        break;
      }
      if (feed >= 1 && input[feed - 1] == '\r' && input[feed + 1] == '\r' &&
          input[feed + 2] == '\n') {
        headerEnd = feed + 3;
        break;
      }
      at = feed + 1;
    }
    if (headerEnd == kUnknown) {
      scanned_ = at;
      if (input.size() > limit_) {
        framing.status = RequestFraming::Status::kTooLarge;
      }
      return framing;
    }
    total_ = headerEnd + ContentLength(input.substr(0, headerEnd), limit_);
  }
  if (total_ > limit_) {
    framing.status = RequestFraming::Status::kTooLarge;
  } else if (input.size() >= total_) {
    framing.status = RequestFraming::Status::kComplete;
    framing.length = total_;
  }
  return framing;
}

void RequestFramer::Restart() {
  scanned_ = 0;
  total_ = kUnknown;
}

RequestFraming FrameRequest(std::string_view input, size_t limit) {
  return RequestFramer(limit).Frame(input);
}
