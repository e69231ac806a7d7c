// InitDLL: verifying, copying and loading a module under a fresh token.
#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "agent/bridge/bridge_host.h"
#include "agent/bridge/request_fields.h"
#include "agent/endpoint/value_buffer.h"

void HandleInitDll(SSL* connection, BridgeHost& frame, RequestFields& fields);

// `count` random bytes as upper-case hex; empty when no random bytes could be had.
std::string RandomHex(int count);
// 8-4-4-4-12 hex digits; empty when no random bytes could be had.
std::string MakeCopySuffix();
// Writes the verified `bytes` as the new file `copyName` in TempDirectory; false (and nothing
// left on disk) when TempDirectory is empty, the copy exists already or cannot be written.
bool CopyModuleToTemp(BridgeHost& frame, const uint8_t* data, size_t size,
                      const std::string& copyName);
