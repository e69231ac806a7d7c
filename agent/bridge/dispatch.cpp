#include "agent/bridge/dispatch.h"

#include <cstring>
#include <type_traits>

#include "agent/bridge/exec_method.h"
#include "agent/bridge/plugin_loading.h"
#include "agent/bridge/query_fields.h"
#include "agent/bridge/url_decode.h"
#include "agent/endpoint/response_writer.h"

namespace {

const char16_t kMalformedRequest[] = u"CGI內容錯誤";

// Each slot joins its values as they come; appending a part to a request buffer would copy all
// that came before it every time.
struct JoinedFields {
  std::string_view commandName;  // the last one seen
  WipedText<char> command;
  WipedText<char> token;
  WipedText<char> names[10];  // 1 to 9
  WipedText<char16_t> values[10];
  WipedText<char> work;  // the decoded bytes of the value being read
};

void Join(const QueryField& field, RequestFields& fields, JoinedFields& joined) {
  switch (field.role) {
    case FieldRole::kCommand:
      joined.commandName = field.name;
      joined.command.Append(field.value);
      break;
    case FieldRole::kToken:
      joined.token.Append(field.value);
      break;
    case FieldRole::kParameter:
      joined.names[field.parameter].Append(field.name);
      if (field.hasValue) {
        UrlDecodeValue(field.value, joined.work, fields.decoding);
        joined.values[field.parameter].Append(fields.decoding.View());
        fields.decoding.Clear();
      }
      break;
    case FieldRole::kIgnored:
      break;
  }
}

template <typename Char>
void StoreJoined(const WipedText<Char>& joined, ValueBuffer& target) {
  if (joined.Empty()) {
    return;  // most slots: nothing to add, and no need to ask
  }
  if constexpr (std::is_same_v<Char, char>) {
    target.AppendNarrow(joined.CStr());
  } else {
    target.AppendWide(joined.CStr());
  }
}

// The joined values go into the request's buffers in one piece each. An empty part adds nothing,
// so a slot that got only empty values stays empty, as appending each of them would leave it.
void Store(const JoinedFields& joined, RequestFields& fields) {
  if (!joined.commandName.empty()) {
    const std::string name(joined.commandName);
    WipeValue(fields.pairs[0].name);
    fields.pairs[0].name.AppendNarrow(name.c_str());
  }
  StoreJoined(joined.command, fields.pairs[0].value);
  StoreJoined(joined.token, fields.token);
  for (int index = 1; index <= 9; ++index) {
    StoreJoined(joined.names[index], fields.pairs[index].name);
    StoreJoined(joined.values[index], fields.pairs[index].value);
  }
}

void Route(SSL* connection, BridgeHost& frame, RequestFields& fields) {
  const char* command = fields.pairs[0].name.NarrowText();
  if (command != nullptr && fields.pairs[0].value.length() > 0) {
    if (std::strcmp(command, "InitDLL") == 0) {
      HandleInitDll(connection, frame, fields);
      return;
    }
    if (std::strcmp(command, "ExecMethod") == 0) {
      HandleExecMethod(fields.token.NarrowText(), frame, connection, fields);
      return;
    }
  }
  SendTextResponse(frame, connection, -1, kMalformedRequest);
}

}  // namespace

void ReadQueryFields(std::string_view query, RequestFields& fields) {
  JoinedFields joined;
  ForEachQueryField(query, [&](const QueryField& field) { Join(field, fields, joined); });
  Store(joined, fields);
}

void DispatchRequest(SSL* connection, ValueBuffer& requestLine, BridgeHost& frame) {
  if (connection == nullptr) {
    return;
  }
  const char* line = requestLine.Chars();
  const std::optional<std::string_view> query =
      QueryOfLine(line != nullptr ? std::string_view(line) : std::string_view());
  if (!query) {
    SendTextResponse(frame, connection, -1, kMalformedRequest);
    return;
  }
  RequestFields fields;  // wiped and released on return, whatever the path
  ReadQueryFields(*query, fields);
  Route(connection, frame, fields);
}
