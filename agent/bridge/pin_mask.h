// Keeping PINs out of the activity log: the masking of their raw values in logged request texts.
#pragma once

#include <string>
#include <string_view>

// What the log shows in place of a PIN.
inline constexpr const char* kPinMask = "******";

// `text` (a whole request or a request line) with the raw values of the PIN parameters replaced by
// kPinMask in the query of each line, when the query's command values name a method with PIN
// parameters (joined as the dispatcher joins them). Everything else is kept byte for byte. The
// cost is linear in the text's size whatever its shape.
std::string MaskPinsInRequestText(std::string_view text);
