/*
 * Answers a card-module ExecMethod by looking up the method row and answering GetVersion from the
 * agent's own version string. Any other method resolves its export in the loaded module and calls
 * it.
 */
#include "agent/bridge/card_methods.h"

#include "agent/bridge/card_method_table.h"
#include "agent/bridge/method_call.h"
#include "platform/text_conversion.h"

void CallCardMethod(BridgeHost& frame, PluginModule& record, SSL* connection,
                    RequestFields& fields) {
  CallModuleMethod(
      frame, connection, fields, [&](const char* method) -> std::optional<std::u16string> {
        const CardMethod* row = FindCardMethod(method);
        if (row == nullptr) {
          return std::nullopt;
        }
        if (row->shape == CardMethodShape::kAgentVersion) {
          return platform::AnsiToWide(frame.AgentVersion);
        }
        void* function = ResolveMethodExport(record.moduleHandle, row->name, row->argumentBytes);
        // An unknown method or a missing export gives nothing, which CallModuleMethod answers with
        // -1.
        if (function == nullptr) {
          return std::nullopt;
        }
        return InvokeCardMethod(*row, function, fields);
      });
}
