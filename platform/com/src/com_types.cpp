/*
 * GUID equality, and conversion to and from the braced 38-character text the registry uses.
 * GuidToString writes uppercase hex. GuidFromString checks the braces and hyphens before parsing
 * each field, and returns nothing on any bad character.
 */
#include "platform/com_types.h"

#include <cstdio>
#include <cstring>

#include "platform/hex_digit.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

bool operator==(const GUID& a, const GUID& b) {
  // Compares the whole structure byte by byte.
  return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

namespace platform {

std::string GuidToString(const GUID& guid) {
  // 38 characters plus the terminating NUL.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1,
                guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

namespace {

// `digits` hex digits of `text` from `at`; nothing when any of them is not one.
std::optional<uint32_t> HexField(const std::string& text, size_t at, size_t digits) {
  uint32_t value = 0;
  for (size_t i = at; i < at + digits; ++i) {
    // A negative value from HexDigitValue marks a character that is not a hex digit.
    const int digit = platform::HexDigitValue(text[i]);
    if (digit < 0) {
      return std::nullopt;
    }
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

}  // namespace

std::optional<GUID> GuidFromString(const std::string& text) {
  // The length check comes first, so every fixed index read below stays inside the text.
  if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-') {
    return std::nullopt;
  }
  const auto d1 = HexField(text, 1, 8);
  const auto d2 = HexField(text, 10, 4);
  const auto d3 = HexField(text, 15, 4);
  if (!d1 || !d2 || !d3) {
    return std::nullopt;
  }
  GUID guid{*d1, static_cast<uint16_t>(*d2), static_cast<uint16_t>(*d3), {}};
  // Start of each Data4 byte pair in the text. The hyphen at 24 is skipped, so the offsets go 20,
  // 22, then 25 to 35 in steps of 2.
  static constexpr size_t kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (size_t i = 0; i < 8; ++i) {
    const auto byte = HexField(text, kByteAt[i], 2);
    if (!byte) {
      return std::nullopt;
    }
    guid.Data4[i] = static_cast<uint8_t>(*byte);
  }
  return guid;
}

}  // namespace platform
