// Where one HTTP request ends in the bytes read so far: its header block ends with an empty line
// and as many body bytes follow as its Content-Length gives.
#pragma once

#include <cstddef>
#include <string_view>

inline constexpr size_t kRequestSizeLimit = size_t{1024} * 1024;

struct RequestFraming {
  enum class Status { kIncomplete, kComplete, kTooLarge };
  Status status = Status::kIncomplete;
  size_t length = 0;  // bytes of the complete request
};

// Frames the request at the front of input that grows between calls. Each call looks only at the
// bytes it has not decided on yet, so a request that arrives a byte at a time costs no more than
// one that arrives at once.
class RequestFramer {
 public:
  // `limit` bounds the whole request, header and body.
  explicit RequestFramer(size_t limit = kRequestSizeLimit) : limit_(limit) {}
  // `input` must begin with the bytes of the previous call (more may follow them).
  RequestFraming Frame(std::string_view input);
  // The request left the front of the input: the next call frames a new one.
  void Restart();

 private:
  static constexpr size_t kUnknown = static_cast<size_t>(-1);
  size_t limit_;
  size_t scanned_ = 0;       // no header end begins with a line feed before this offset
  size_t total_ = kUnknown;  // header and body, once the header's end is known
};

// Frames a request in one go.
RequestFraming FrameRequest(std::string_view input, size_t limit = kRequestSizeLimit);
