// RequestFields: one parsed request. Pair 0 is the command ("InitDLL" or "ExecMethod") with its
// raw value; pairs 1 to 9 are Param1 to Param9 with their decoded values as UTF-16.
#pragma once

#include "agent/bridge/wiped_text.h"
#include "agent/endpoint/value_buffer.h"

struct FieldPair {
  ValueBuffer name;
  ValueBuffer value;
};

// Any field may carry a PIN, so every buffer is wiped when the request's handling ends.
struct RequestFields {
  RequestFields() = default;
  ~RequestFields();
  RequestFields(const RequestFields&) = delete;
  RequestFields& operator=(const RequestFields&) = delete;
  RequestFields(RequestFields&&) noexcept = default;  // the buffers are handed over, not copied
  RequestFields& operator=(RequestFields&&) = delete;

  FieldPair pairs[10];
  ValueBuffer token;             // the raw value of "DLLToken", narrow
  WipedText<char16_t> decoding;  // the decoded value of the field being read
};

// Wipes the buffer's content, then empties it.
void WipeValue(ValueBuffer& buffer);
