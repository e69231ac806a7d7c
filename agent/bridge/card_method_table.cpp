/*
 * Maps the method names a page sends to the card module's exports, and calls each export through
 * the function type that its row's shape names. FindCardMethod walks kCardMethods in order. The
 * caller resolves the export and passes it to InvokeCardMethod. That function reads Param1 and
 * Param2 from the request as UTF-16 text or, for kTextOfInteger, as a decimal number, and turns
 * every result into text.
 */
#include "agent/bridge/card_method_table.h"

#include <algorithm>
#include <limits>

#include "platform/winapi.h"

namespace {

using Shape = CardMethodShape;

// Tried in order; the first equal name is taken.
constexpr PinParameters kNoPin;

// Names match case-sensitively, so both GetDllVersion spellings are listed. argumentBytes is 4 for
// each argument here: TermAuth's two texts give 8, so its decorated export is _TermAuth@8.
constexpr CardMethod kCardMethods[] = {
    {"GetVersion", 0, Shape::kAgentVersion, kNoPin},
    {"GetDllVersion", 0, Shape::kText, kNoPin},
    {"GetDLLVersion", 0, Shape::kText, kNoPin},
    {"GetErrorCode", 0, Shape::kInteger, kNoPin},
    {"GetErrorMsg", 0, Shape::kText, kNoPin},
    {"GetCardStatus", 0, Shape::kInteger, kNoPin},
    {"ConnectCard", 0, Shape::kInteger, kNoPin},
    {"DisConnectCard", 0, Shape::kInteger, kNoPin},
    {"ReadEF1001", 4, Shape::kTextOfInteger, kNoPin},
    {"GenRandom", 0, Shape::kText, kNoPin},
    {"TermAuth", 8, Shape::kIntegerOfTwoTexts, kNoPin},
    {"ResetANPIN", 4, Shape::kIntegerOfText, PinParameters{1}},
    {"ChangeANPin", 8, Shape::kIntegerOfTwoTexts, PinParameters{1, 2}},
    {"VerifyANPin", 4, Shape::kIntegerOfText, PinParameters{1}},
};

using TextFunction = const char16_t*(WINAPI*)();
using IntegerFunction = int32_t(WINAPI*)();
using TextOfIntegerFunction = const char16_t*(WINAPI*)(int32_t);
using IntegerOfTextFunction = int32_t(WINAPI*)(const char16_t*);
using IntegerOfTwoTextsFunction = int32_t(WINAPI*)(const char16_t*, const char16_t*);

template <typename Function>
Function As(void* function) {
  return reinterpret_cast<Function>(function);
}

// The module's text is copied at once: it need stay readable only until then.
std::u16string CopyText(const char16_t* text) {
  return text != nullptr ? std::u16string(text) : std::u16string();
}

// Digits and the minus sign are ASCII, so widening each char is exact: -12 gives u"-12".
std::u16string NumberText(int32_t number) {
  const std::string digits = std::to_string(number);
  return std::u16string(digits.begin(), digits.end());
}

bool IsSpace(char16_t c) {
  // Tab, line feed, vertical tab, form feed and carriage return are the range \t to \r, which with
  // space is the C isspace set.
  return c == u' ' || (c >= u'\t' && c <= u'\r');
}

}  // namespace

const CardMethod* FindCardMethod(std::string_view method) {
  for (const CardMethod& row : kCardMethods) {
    if (row.name == method) {
      return &row;
    }
  }
  return nullptr;
}

const char16_t* TextArgument(const RequestFields& fields, int index) {
  const ValueBuffer& value = fields.pairs[index].value;
  return value.length() > 0 ? value.WideText() : nullptr;
}

// Trace "  -123abc": the spaces are skipped, the sign is noted, the magnitude becomes 123 and
// stops at 'a', and the result is -123.
int32_t IntegerArgument(const char16_t* text) {
  if (text == nullptr) {
    return 0;
  }
  while (IsSpace(*text)) {
    ++text;
  }
  const bool negative = *text == u'-';
  if (*text == u'-' || *text == u'+') {
    ++text;
  }
  // Out of range saturates, as wcstol does with a 32-bit long.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  for (; *text >= u'0' && *text <= u'9'; ++text) {
    // Clamping at 2^31 on every step keeps the int64 from overflowing on long digit runs;
    // "99999999999" stops at 2147483648.
    magnitude = std::min(magnitude * 10 + (*text - u'0'), kLimit);
  }
  if (negative) {
    // 2147483648 negated fits exactly, so a negative overflow gives INT32_MIN.
    return static_cast<int32_t>(-magnitude);
  }
  // A positive overflow is held at 2147483647.
  return static_cast<int32_t>(std::min(magnitude, kLimit - 1));
}

std::u16string InvokeCardMethod(const CardMethod& row, void* function,
                                const RequestFields& fields) {
  // kAgentVersion is answered before any export is resolved, so here it falls through to an empty
  // result.
  switch (row.shape) {
    case Shape::kText:
      return CopyText(As<TextFunction>(function)());
    case Shape::kInteger:
      return NumberText(As<IntegerFunction>(function)());
    case Shape::kTextOfInteger:
      return CopyText(
          As<TextOfIntegerFunction>(function)(IntegerArgument(TextArgument(fields, 1))));
    case Shape::kIntegerOfText:
      return NumberText(As<IntegerOfTextFunction>(function)(TextArgument(fields, 1)));
    case Shape::kIntegerOfTwoTexts:
      return NumberText(As<IntegerOfTwoTextsFunction>(function)(TextArgument(fields, 1),
                                                                TextArgument(fields, 2)));
    case Shape::kAgentVersion:
      break;
  }
  return {};
}
