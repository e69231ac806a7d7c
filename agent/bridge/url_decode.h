// Decoding one raw query value ("+" and "%XX") into UTF-16.
#pragma once

#include <string_view>

#include "agent/bridge/wiped_text.h"
#include "agent/endpoint/value_buffer.h"

// Empties `target` and fills it with the decoded `raw`, using `work` for the decoded bytes; both
// keep their room for the next value. A value with any "%" escape is read as strict UTF-8 and left
// empty when it is not valid; one without is read in the ANSI code page. An escape giving the byte
// 0 adds nothing; one that is not two hex digits adds nothing and consumes the characters it has,
// never more than exist.
void UrlDecodeValue(std::string_view raw, WipedText<char>& work, WipedText<char16_t>& target);

// The same for a zero-terminated value into a buffer that is wiped and reset first (null or empty:
// stays empty).
void UrlDecodeField(ValueBuffer& target, const char* raw);
