// A request line through the dispatcher: field splitting, the decoding of parameter values and
// the answers, on a frame without modules. Also the value decoder alone.
#include <string>

#include "agent/bridge/dispatch.h"
#include "agent/bridge/url_decode.h"
#include "fuzz/fuzz_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::FuzzFrame frame;
  // The reader hands on the line up to its first zero byte.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string line = text.substr(0, text.find('\0'));

  ValueBuffer decoded;
  UrlDecodeField(decoded, line.c_str());

  ValueBuffer requestLine;
  requestLine.AppendBytes(line.data(), static_cast<int32_t>(line.size()));
  DispatchRequest(frame.Connection(), requestLine, frame);
  // Nothing can be loaded here, and the log keeps its limit (and the line just added).
  if (!frame.PluginTable.empty() ||
      frame.LogLines.size() > static_cast<size_t>(frame.LogLineLimit) + 1) {
    std::abort();
  }
  return 0;
}
