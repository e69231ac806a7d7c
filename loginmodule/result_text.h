// A result line as the BSTR that both the plain exports and the control hand to their callers.
#pragma once

#include <string>

#include "platform/bstr.h"

// The caller owns the result and frees it with SysFreeString. When no BSTR can be had, the null
// pointer reads as an empty text to every caller.
BSTR ResultText(const std::string& line);
