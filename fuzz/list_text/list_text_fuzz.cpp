// The module list's text, as it comes out of the decryption.
#include <cstdlib>
#include <string_view>

#include "agent/bridge/list_text_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view plain(reinterpret_cast<const char*>(data), size);
  for (const VerificationEntry& entry : ParseListText(plain)) {
    if (entry.digest.length() != 0 && entry.digest.length() != 32) {
      std::abort();
    }
  }
  return 0;
}
