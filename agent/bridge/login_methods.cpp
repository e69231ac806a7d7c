/*
 * Answers a login-module ExecMethod: the method row is looked up, its export is resolved in the
 * loaded module, and the call's text goes to CallModuleMethod to be logged and sent.
 */
#include "agent/bridge/login_methods.h"

#include "agent/bridge/login_method_table.h"
#include "agent/bridge/method_call.h"

void CallLoginMethod(BridgeHost& frame, PluginModule& record, SSL* connection,
                     RequestFields& fields) {
  CallModuleMethod(
      frame, connection, fields, [&](const char* method) -> std::optional<std::u16string> {
        const LoginMethod* row = FindLoginMethod(method);
        // Unknown names and missing exports both give nothing, which is answered with code -1.
        if (row == nullptr) {
          return std::nullopt;
        }
        void* function = ResolveMethodExport(record.moduleHandle, row->name, row->argumentBytes);
        if (function == nullptr) {
          return std::nullopt;
        }
        return InvokeLoginMethod(*row, function, fields);
      });
}
