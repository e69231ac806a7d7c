#include "agent/ui/setting_number.h"

#include <limits>

namespace {

bool IsWhiteSpace(char16_t c) {
  return c == u' ' || (c >= u'\t' && c <= u'\r');
}

}  // namespace

int32_t ReadSettingNumber(std::u16string_view text) {
  size_t at = 0;
  while (at < text.size() && IsWhiteSpace(text[at])) {
    ++at;
  }
  bool negative = false;
  if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
    negative = text[at] == u'-';
    ++at;
  }
  // Accumulated as a magnitude one past INT32_MAX at most, so saturation never overflows.
  constexpr int64_t kMagnitudeLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
    magnitude = magnitude * 10 + (text[at] - u'0');
    if (magnitude > kMagnitudeLimit) {
      magnitude = kMagnitudeLimit;
    }
  }
  if (negative) {
    return static_cast<int32_t>(-magnitude);
  }
  return static_cast<int32_t>(magnitude >= kMagnitudeLimit ? kMagnitudeLimit - 1 : magnitude);
}
