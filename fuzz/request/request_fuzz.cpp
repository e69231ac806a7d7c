// The request reader's framing and line splitting, and the PIN masking of logged requests, on
// whatever a peer sends.
#include <cstdlib>
#include <string>
#include <string_view>

#include "agent/bridge/pin_mask.h"
#include "agent/endpoint/request_framing.h"
#include "agent/endpoint/request_line.h"

namespace {

bool Within(std::string_view inner, std::string_view outer) {
  return inner.empty() || (inner.data() >= outer.data() &&
                           inner.data() + inner.size() <= outer.data() + outer.size());
}

void CheckLine(std::string_view request) {
  const RequestLine found = FindRequestLine(request);
  if (found.kind != RequestLine::Kind::kRequest) {
    return;
  }
  const std::string_view line = WithoutProtocol(found.line);
  if (!Within(found.line, request) || !Within(line, found.line)) {
    std::abort();
  }
  MaskPinsInRequestText(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // A small limit as well, so that the oversize path is reached with short inputs.
  for (const size_t limit : {kRequestSizeLimit, size_t{64}}) {
    std::string_view rest = input;
    for (;;) {
      const RequestFraming framing = FrameRequest(rest, limit);
      if (framing.status != RequestFraming::Status::kComplete) {
        break;
      }
      if (framing.length == 0 || framing.length > rest.size() || framing.length > limit) {
        std::abort();
      }
      const std::string_view request = rest.substr(0, framing.length);
      CheckLine(request);
      if (MaskPinsInRequestText(request).empty() != request.empty()) {
        std::abort();
      }
      rest.remove_prefix(framing.length);
    }
  }
  CheckLine(input);
  return 0;
}
