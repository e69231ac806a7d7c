#include "agent/bridge/url_decode.h"

#include "agent/bridge/request_fields.h"
#include "platform/hex_digit.h"
#include "platform/text_conversion.h"

namespace {

// Decodes the escape whose digits start `digits`; returns how many characters it consumed.
size_t DecodeEscape(std::string_view digits, WipedText<char>& work) {
  if (digits.size() < 2) {
    return digits.size();
  }
  const int high = platform::HexDigitValue(digits[0]);
  const int low = platform::HexDigitValue(digits[1]);
  if (high >= 0 && low >= 0 && (high != 0 || low != 0)) {
    work.Push(static_cast<char>(high * 16 + low));
  }
  return 2;
}

}  // namespace

void UrlDecodeValue(std::string_view raw, WipedText<char>& work, WipedText<char16_t>& target) {
  work.Clear();
  target.Clear();
  // Decoding never lengthens a value, nor does widening add units: the room made here is all
  // either needs, so neither moves (and leaves an unwiped block behind).
  work.Reserve(raw.size());
  bool escaped = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '+') {
      work.Push(' ');
    } else if (raw[i] == '%') {
      escaped = true;
      i += DecodeEscape(raw.substr(i + 1, 2), work);
    } else {
      work.Push(raw[i]);
    }
  }
  target.Reserve(work.Size());
  if (escaped) {
    platform::Utf8ToWideStrictInto(work.View(), target.Storage());
  } else {
    platform::AnsiToWideInto(work.View(), target.Storage());
  }
  work.Clear();
}

void UrlDecodeField(ValueBuffer& target, const char* raw) {
  WipeValue(target);
  if (raw == nullptr) {
    return;
  }
  WipedText<char> work;
  WipedText<char16_t> wide;
  UrlDecodeValue(raw, work, wide);
  target.AppendWide(wide.CStr());
}
