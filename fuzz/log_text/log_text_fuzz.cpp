// The log's hex dump against a plain rendering of the same bytes, and the widening of logged
// texts against the strict UTF-8 decoder.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agent/log/log_writer.h"
#include "fuzz/fuzz_frame.h"
#include "platform/text_conversion.h"

namespace {

// Reference rendering, one line per 16 bytes: " 0x", an 8-digit hex offset and " -", then " %02x"
// per byte (three spaces past the end), then " : " and the bytes with only printable ASCII shown.
// 17 bytes give two lines, the second at 0x00000010 holding one byte, plus a final newline.
std::string PlainDump(const uint8_t* data, size_t size) {
  std::string dump;
  char cell[16];
  for (size_t offset = 0; offset < size; offset += 16) {
    if (offset > 0) {
      dump += '\n';
    }
    std::snprintf(cell, sizeof cell, " 0x%08x -", static_cast<unsigned>(offset));
    dump += cell;
    std::string column(16, ' ');
    for (size_t i = 0; i < 16; ++i) {
      if (offset + i < size) {
        const uint8_t byte = data[offset + i];
        std::snprintf(cell, sizeof cell, " %02x", byte);
        dump += cell;
        column[i] = byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
      } else {
        dump += "   ";
      }
    }
    dump += " : " + column;
  }
  return dump + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::FuzzFrame frame;
  LogHexDump(frame, "dump", data, static_cast<int32_t>(size));
  if (size > 0) {
    // The last logged line must equal the reference byte for byte.
    if (frame.LogLines.back() != PlainDump(data, size)) {
      std::abort();
    }
  }

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::u16string wide = platform::AnsiToWide(text);
  // The strict decoder gives a value only for valid UTF-8. When it does, the widened text must
  // match it and convert back to the same bytes.
  const auto strict = platform::Utf8ToWideStrict(text);
  if (strict && *strict != wide) {
    std::abort();
  }
  if (strict && platform::WideToUtf8(wide) != text) {
    std::abort();
  }
  // No result is checked here, so only a crash or a sanitizer report counts.
  LogValue(frame, "value", std::string(text).c_str());
  return 0;
}
