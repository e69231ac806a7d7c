// What calling a method of either module kind shares: finding its export, logging its request,
// and the call's answer.
#pragma once

#include <openssl/ssl.h>

#include <functional>
#include <optional>
#include <string>

#include "agent/bridge/bridge_host.h"
#include "agent/bridge/request_fields.h"

// The export of `method` taking `argumentBytes`: the plain name first, then "_%s@%d".
void* ResolveMethodExport(void* moduleHandle, const char* method, int argumentBytes);
// Logs the parameters a method reads; values that carry a PIN are masked.
void LogRequestParameters(BridgeHost& frame, const RequestFields& fields);

// Calls the method named by pair 0 (never null: "" when pair 0 is not narrow text) and gives its
// text, or nothing when the method or its export is not there.
using MethodInvoker = std::function<std::optional<std::u16string>(const char* method)>;
// Logs the method and its parameters, runs `invoke`, logs its text and answers with it and code
// 0, or -1 and no text when it gave nothing.
void CallModuleMethod(BridgeHost& frame, SSL* connection, const RequestFields& fields,
                      const MethodInvoker& invoke);
