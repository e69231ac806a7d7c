// Routing of request lines to the bridge's commands.
#pragma once

#include <openssl/ssl.h>

#include <string_view>

#include "agent/bridge/bridge_host.h"
#include "agent/bridge/request_fields.h"
#include "agent/endpoint/value_buffer.h"

// Answers the request whose line (method and target, without the protocol) is in `requestLine`,
// read up to its first zero byte.
void DispatchRequest(SSL* connection, ValueBuffer& requestLine, BridgeHost& frame);

// Reads the fields of `query` (the text after "?") into `fields`: the command and DLLToken raw,
// Param1 to Param9 decoded. Repeated fields join in order; the cost is linear in the query's size
// whatever its shape.
void ReadQueryFields(std::string_view query, RequestFields& fields);
