#include "agent/bridge/login_methods.h"

#include "agent/bridge/card_methods.h"
#include "agent/bridge/login_method_table.h"
#include "agent/endpoint/response_writer.h"
#include "agent/log/log_writer.h"

void CallLoginMethod(BridgeHost& frame, PluginModule& record, SSL* connection,
                     RequestFields& fields) {
  if (connection == nullptr) {
    return;
  }
  int32_t code = -1;
  std::u16string text;
  const char* method = fields.pairs[0].value.NarrowText();
  LogValue(frame, "執行 Function", method);
  LogRequestParameters(frame, fields);

  if (const LoginMethod* row = FindLoginMethod(method != nullptr ? method : "")) {
    if (void* function = ResolveMethodExport(record.moduleHandle, row->name, row->argumentBytes)) {
      code = 0;
      text = InvokeLoginMethod(*row, function, fields);
    }
  }
  LogWideValue(frame, "執行結果", text.c_str());
  SendTextResponse(frame, connection, code, std::move(text));
}
