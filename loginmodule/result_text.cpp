/*
 * Converts a result line with AnsiToWide to UTF-16 and copies it into a new BSTR of the same
 * length.
 */
#include "loginmodule/result_text.h"

#include "platform/text_conversion.h"

BSTR ResultText(const std::string& line) {
  const std::u16string text = platform::AnsiToWide(line);
  return SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
}
