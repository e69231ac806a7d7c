// Writing answers: the fixed header block, the Content-Length line and the body
// "||code||text||". What the socket cannot take at once waits with its connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "agent/endpoint/endpoint_host.h"

// The seven header lines every answer starts with (243 bytes).
extern const std::string_view kResponseHeaderBlock;

// Answers on `connection` with `code` and the narrow text (null or empty: "null"). Writes
// nothing when there is no connection or its peer has gone.
void SendResponse(SSL* connection, const char* text, EndpointHost& frame, int32_t code);
// The same with a UTF-16 text, sent as UTF-8.
void SendTextResponse(EndpointHost& frame, SSL* connection, int32_t code,
                      const std::u16string& text);

// The whole response for a body, as SendResponse writes it.
std::string BuildResponse(int32_t code, const char* text);
