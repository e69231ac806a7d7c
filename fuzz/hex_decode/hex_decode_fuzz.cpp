// The hex text of a module list: HexDecode, and the opening of its blocks with the built-in key.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/bridge/list_blocks.h"
#include "agent/bridge/verification_list.h"
#include "agent/resources/builtin_resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // strlen counts up to the first zero byte, which is the part a reader of the C string sees.
  const size_t length = std::strlen(text.c_str());

  ValueBuffer bytes;
  if (HexDecode(bytes, text.c_str())) {
    // On success, every two characters must become one byte: 6 hex characters give 3 bytes.
    if (static_cast<size_t>(bytes.length()) * 2 != length) {
      std::abort();
    }
    // Each pair is compared, ignoring case, with the byte's own digits: byte 0xA7 must come from
    // "a7" or "A7".
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < static_cast<size_t>(bytes.length()); ++i) {
      const uint8_t byte = bytes.data()[i];
      if (std::tolower(static_cast<unsigned char>(text[2 * i])) != kDigits[byte >> 4] ||
          std::tolower(static_cast<unsigned char>(text[2 * i + 1])) != kDigits[byte & 0xF]) {
        std::abort();
      }
    }
  } else if (bytes.length() != 0) {
    // A refused input must leave nothing in bytes.
    std::abort();
  }

  std::vector<uint8_t> plain;
  // Whatever the input, any result other than kOpened must leave plain empty.
  if (OpenListBlocks(text.c_str(), BuiltinListPublicKey(), plain) != ListBlocksResult::kOpened &&
      !plain.empty()) {
    std::abort();
  }
  return 0;
}
