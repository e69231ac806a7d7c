// The one reading of a request line's query, shared by the dispatcher and the masking of PINs in
// the log: a value the dispatcher hands to a parameter is the value the masking sees there.
#pragma once

#include <optional>
#include <string_view>

enum class FieldRole {
  kIgnored,    // an empty name, or a name outside the field table
  kCommand,    // "InitDLL" or "ExecMethod": raw value
  kToken,      // "DLLToken": raw value
  kParameter,  // "Param1" to "Param9": decoded value
};

struct QueryField {
  std::string_view piece;  // the whole text between two "&"
  std::string_view name;   // the text before the first "=", or the whole piece without one
  std::string_view value;  // the raw text after the first "="
  bool hasValue = false;   // the piece has an "="
  FieldRole role = FieldRole::kIgnored;
  int parameter = 0;  // 1 to 9 for kParameter
};

// The query of a request line (cut before " HTTP/"): the text after its first "?", or nothing
// when it has none.
std::optional<std::string_view> QueryOfLine(std::string_view line);

// Names are compared exactly and never decoded: Param%31 is not Param1, nor is Param10.
QueryField ReadQueryField(std::string_view piece);

// Calls `visit(const QueryField&)` for each "&"-separated piece in order, empty ones included.
template <typename Visit>
void ForEachQueryField(std::string_view query, Visit&& visit) {
  for (;;) {
    const size_t end = query.find('&');
    visit(ReadQueryField(query.substr(0, end)));
    if (end == std::string_view::npos) {
      return;
    }
    query.remove_prefix(end + 1);
  }
}
