/*
 * The shared path for calling a module method: resolve the export, log the method and its
 * parameters with PIN values masked, run the kind-specific invoker, then log and send its text.
 * CallModuleMethod fixes this order, so the request is logged before the module runs. The answer
 * code is 0 only when the invoker returns text.
 */
#include "agent/bridge/method_call.h"

#include <string_view>

#include "agent/bridge/pin_mask.h"
#include "agent/bridge/pin_parameters.h"
#include "agent/endpoint/response_writer.h"
#include "agent/log/log_writer.h"
#include "platform/module_loader.h"

namespace {

const char* MethodName(const RequestFields& fields) {
  const ValueBuffer& value = fields.pairs[0].value;
  // Only narrow text counts as a method name; a wide, byte or empty value gives null.
  return value.kind() == ValueKind::kNarrow ? value.Chars() : nullptr;
}

void LogParameter(BridgeHost& frame, const std::string& label, const ValueBuffer& value) {
  switch (value.kind()) {
    case ValueKind::kNarrow:
      LogValue(frame, label.c_str(), value.Chars());
      break;
    case ValueKind::kBytes:
      LogHexDump(frame, label.c_str(), value.data(), value.length());
      break;
    case ValueKind::kWide:
      LogWideValue(frame, label.c_str(), value.WideText());
      break;
    case ValueKind::kEmpty:
      LogValue(frame, label.c_str(), "null(0x00000000)");
      break;
  }
}

}  // namespace

void* ResolveMethodExport(void* moduleHandle, const char* method, int argumentBytes) {
  if (moduleHandle == nullptr || method == nullptr || *method == '\0') {
    return nullptr;
  }
  // The plain name is tried first. For "sign" with 8 bytes the fallback is "_sign@8", the
  // decorated stdcall form.
  if (void* function = platform::FindExport(moduleHandle, method)) {
    return function;
  }
  std::string decorated = "_";
  decorated.append(method).append("@").append(std::to_string(argumentBytes));
  return platform::FindExport(moduleHandle, decorated.c_str());
}

void LogRequestParameters(BridgeHost& frame, const RequestFields& fields) {
  const char* method = MethodName(fields);
  const std::string_view methodName = method != nullptr ? method : "";
  for (int index = 1; index <= 9; ++index) {
    const FieldPair& pair = fields.pairs[index];
    // Only slots whose name arrived as narrow text are logged; slots with no name are skipped.
    if (pair.name.kind() != ValueKind::kNarrow || pair.name.data() == nullptr) {
      continue;
    }
    const std::string label = std::string("參數 ") + pair.name.Chars();
    // An empty PIN parameter shows nothing secret, so it is logged as usual.
    if (pair.value.kind() != ValueKind::kEmpty && IsPinParameter(methodName, index)) {
      LogValue(frame, label.c_str(), kPinMask);
      continue;
    }
    LogParameter(frame, label, pair.value);
  }
}

void CallModuleMethod(BridgeHost& frame, SSL* connection, const RequestFields& fields,
                      const MethodInvoker& invoke) {
  if (connection == nullptr) {
    return;
  }
  const char* method = MethodName(fields);
  LogValue(frame, "執行 Function", method);
  LogRequestParameters(frame, fields);

  int32_t code = -1;
  std::u16string text;
  // An invoker may return empty text and still give code 0; only nullopt means failure.
  if (std::optional<std::u16string> result = invoke(method != nullptr ? method : "")) {
    code = 0;
    text = std::move(*result);
  }
  LogWideValue(frame, "執行結果", text.c_str());
  SendTextResponse(frame, connection, code, text);
}
