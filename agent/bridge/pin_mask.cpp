#include "agent/bridge/pin_mask.h"

#include "agent/bridge/pin_parameters.h"
#include "agent/bridge/query_fields.h"
#include "agent/bridge/wiped_text.h"
#include "agent/endpoint/request_line.h"

namespace {

// The dispatcher reads a request line only up to the first zero byte, CR or LF.
constexpr std::string_view kLineEnds("\r\n\0", 3);

// The method the dispatcher would call: every command field's raw value, joined in order.
void JoinCommands(std::string_view query, WipedText<char>& method) {
  method.Clear();
  ForEachQueryField(query, [&](const QueryField& field) {
    if (field.role == FieldRole::kCommand) {
      method.Append(field.value);
    }
  });
}

void AppendMaskedQuery(std::string& out, std::string_view query, PinParameters pins) {
  bool first = true;
  ForEachQueryField(query, [&](const QueryField& field) {
    if (!first) {
      out.push_back('&');
    }
    first = false;
    if (field.role == FieldRole::kParameter && pins.Has(field.parameter) && !field.value.empty()) {
      out.append(field.name).append("=").append(kPinMask);
    } else {
      out.append(field.piece);
    }
  });
}

void AppendMaskedLine(std::string& out, std::string_view line, WipedText<char>& method) {
  // The query ends where the dispatcher's line ends: before " HTTP/".
  const std::string_view target = WithoutProtocol(line);
  const std::optional<std::string_view> query = QueryOfLine(target);
  if (query) {
    JoinCommands(*query, method);
  }
  const PinParameters pins = query ? PinParametersOf(method.View()) : PinParameters();
  if (!pins.Any()) {
    out.append(line);
    return;
  }
  out.append(line.substr(0, static_cast<size_t>(query->data() - line.data())));
  AppendMaskedQuery(out, *query, pins);
  out.append(line.substr(target.size()));
}

}  // namespace

std::string MaskPinsInRequestText(std::string_view text) {
  // Only ParamN values are ever masked, and only when a command field names a PIN method: most
  // requests (preflights, and most calls) have no parameter at all.
  if (text.find("Param") == std::string_view::npos ||
      (text.find("ExecMethod") == std::string_view::npos &&
       text.find("InitDLL") == std::string_view::npos)) {
    return std::string(text);
  }
  std::string masked;
  masked.reserve(text.size());
  WipedText<char> method;
  LineEnds ends(text, kLineEnds);
  size_t start = 0;
  for (;;) {
    const size_t end = ends.From(start);
    AppendMaskedLine(masked, text.substr(start, end - start), method);
    if (end == text.size()) {
      return masked;
    }
    masked.push_back(text[end]);
    start = end + 1;
  }
}
