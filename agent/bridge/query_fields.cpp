/*
 * Splits one query piece at its first "=" into name and raw value and gives it a role by exact
 * name; QueryOfLine finds the query after a line's first "?".
 */
#include "agent/bridge/query_fields.h"

namespace {

void Classify(QueryField& field) {
  const std::string_view name = field.name;
  if (name == "InitDLL" || name == "ExecMethod") {
    field.role = FieldRole::kCommand;
  } else if (name == "DLLToken") {
    field.role = FieldRole::kToken;
  } else if (name.size() == 6 && name.starts_with("Param") && name[5] >= '1' && name[5] <= '9') {
    field.role = FieldRole::kParameter;
    field.parameter = name[5] - '0';
  }
}

}  // namespace

std::optional<std::string_view> QueryOfLine(std::string_view line) {
  const size_t mark = line.find('?');
  if (mark == std::string_view::npos) {
    return std::nullopt;
  }
  return line.substr(mark + 1);
}

QueryField ReadQueryField(std::string_view piece) {
  QueryField field;
  field.piece = piece;
  const size_t equals = piece.find('=');
  field.hasValue = equals != std::string_view::npos;
  field.name = piece.substr(0, equals);
  if (field.hasValue) {
    field.value = piece.substr(equals + 1);
  }
  Classify(field);
  return field;
}
