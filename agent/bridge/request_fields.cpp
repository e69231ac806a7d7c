/*
 * When a request's fields are destroyed, each name, value and token buffer is cleared with
 * OPENSSL_cleanse, then reset.
 */
#include "agent/bridge/request_fields.h"

#include <openssl/crypto.h>

RequestFields::~RequestFields() {
  for (FieldPair& pair : pairs) {
    WipeValue(pair.name);
    WipeValue(pair.value);
  }
  WipeValue(token);
}

void WipeValue(ValueBuffer& buffer) {
  if (buffer.data() != nullptr) {
    OPENSSL_cleanse(buffer.data(), static_cast<size_t>(buffer.length()));
  }
  buffer.Reset();
}
