// Reading the options dialog's texts as numbers.
#pragma once

#include <cstdint>
#include <string_view>

// Reads a signed 32-bit decimal number the way atoi does: leading white space and one sign are
// taken, reading stops at the first non-digit, no digits gives 0, and values beyond the 32-bit
// range stay at its limits.
int32_t ReadSettingNumber(std::u16string_view text);
