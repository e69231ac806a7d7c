// ExecMethod: finding the module under a token and calling a method of it.
#pragma once

#include <openssl/ssl.h>

#include "agent/bridge/bridge_host.h"
#include "agent/bridge/request_fields.h"

void HandleExecMethod(const char* token, BridgeHost& frame, SSL* connection, RequestFields& fields);
