// The log's PIN masking against the dispatcher: each line of a request, as sent and as logged,
// goes through the dispatcher's field reading. Whatever the dispatcher would hand to a PIN
// parameter of the line as sent must read as nothing but the mask in the line as logged.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "agent/bridge/dispatch.h"
#include "agent/bridge/pin_mask.h"
#include "agent/bridge/pin_parameters.h"
#include "agent/endpoint/request_line.h"

namespace {

// Lines as the dispatcher could be handed them: a zero byte, CR or LF ends each.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\0' || text[i] == '\r' || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

std::string_view Method(const RequestFields& fields) {
  const ValueBuffer& value = fields.pairs[0].value;
  return value.kind() == ValueKind::kNarrow ? std::string_view(value.Chars()) : std::string_view();
}

bool OnlyMask(const ValueBuffer& value) {
  const char16_t* text = value.WideText();
  for (; text != nullptr && *text != u'\0'; ++text) {
    if (*text != u'*') {
      return false;
    }
  }
  return true;
}

void CheckLine(std::string_view sent, std::string_view logged) {
  const std::string_view sentTarget = WithoutProtocol(sent);
  const std::string_view loggedTarget = WithoutProtocol(logged);
  const size_t sentMark = sentTarget.find('?');
  if (sentMark == std::string_view::npos) {
    if (sent != logged) {
      std::abort();  // nothing to mask, so nothing may change
    }
    return;
  }
  const size_t loggedMark = loggedTarget.find('?');
  if (loggedMark != sentMark) {
    std::abort();
  }
  RequestFields asSent;
  RequestFields asLogged;
  ReadQueryFields(sentTarget.substr(sentMark + 1), asSent);
  ReadQueryFields(loggedTarget.substr(loggedMark + 1), asLogged);
  // The masking must not change which method is called, or it would mask the wrong parameters.
  if (Method(asSent) != Method(asLogged)) {
    std::abort();
  }
  const PinParameters pins = PinParametersOf(Method(asSent));
  for (int index = 1; index <= 9; ++index) {
    if (pins.Has(index) && !OnlyMask(asLogged.pairs[index].value)) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string masked = MaskPinsInRequestText(text);
  const std::vector<std::string_view> sent = Lines(text);
  const std::vector<std::string_view> logged = Lines(masked);
  if (sent.size() != logged.size()) {
    std::abort();  // masking keeps every line end
  }
  for (size_t i = 0; i < sent.size(); ++i) {
    CheckLine(sent[i], logged[i]);
  }
  return 0;
}
