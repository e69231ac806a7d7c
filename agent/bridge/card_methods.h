// Calling the card module's methods.
#pragma once

#include <openssl/ssl.h>

#include <string>

#include "agent/bridge/bridge_host.h"
#include "agent/bridge/request_fields.h"

// Answers ExecMethod for a loaded card module (the method name is pair 0's value).
void CallCardMethod(BridgeHost& frame, PluginModule& record, SSL* connection,
                    RequestFields& fields);
