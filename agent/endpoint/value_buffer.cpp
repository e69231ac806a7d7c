/*
 * Keeps a ValueBuffer's content in one heap block that is reallocated on every append. The old
 * content and the new bytes are copied into a block two bytes longer than both, and the replaced
 * block is wiped by WipingDelete as it is released. The public appends check the kind rule, then
 * share Append, which sets the kind.
 */
#include "agent/endpoint/value_buffer.h"

#include <openssl/crypto.h>

#include <cstring>
#include <limits>

#include "platform/text_conversion.h"

ValueBuffer::ValueBuffer(const ValueBuffer& other) {
  *this = other;
}

ValueBuffer& ValueBuffer::operator=(const ValueBuffer& other) {
  if (this == &other) {
    return *this;
  }
  Reset();
  // An empty source leaves the reset buffer empty; otherwise its bytes are copied into a fresh
  // block.
  if (other.length_ > 0) {
    Append(other.data_.get(), other.length_, other.kind_);
  }
  kind_ = other.kind_;
  return *this;
}

bool ValueBuffer::Append(const void* data, int32_t count, ValueKind kindAfter) {
  // The bound keeps length_ + count + 2 within int32_t: with length_ 10, count may be at most
  // INT32_MAX - 12.
  if (data == nullptr || count <= 0 || count > std::numeric_limits<int32_t>::max() - length_ - 2) {
    return false;
  }
  // Not zero-filled: every byte is written below (a module's bytes pass through here, so a
  // fill would touch all of them once more). The two bytes after the content are zero.
  const size_t total = static_cast<size_t>(length_) + static_cast<size_t>(count);
  // The deleter records the full size, so the two trailing zeros are wiped along with the content.
  std::unique_ptr<uint8_t[], WipingDelete> block(new uint8_t[total + 2], WipingDelete{total + 2});
  if (length_ > 0) {
    std::memcpy(block.get(), data_.get(), static_cast<size_t>(length_));
  }
  std::memcpy(block.get() + length_, data, static_cast<size_t>(count));
  block[total] = 0;
  block[total + 1] = 0;
  data_ = std::move(block);
  length_ += count;
  kind_ = kindAfter;
  return true;
}

bool ValueBuffer::AppendBytes(const void* data, int32_t count) {
  if (kind_ != ValueKind::kEmpty && kind_ != ValueKind::kBytes) {
    return false;
  }
  return Append(data, count, ValueKind::kBytes);
}

bool ValueBuffer::AppendNarrow(const char* text) {
  if (kind_ == ValueKind::kWide || text == nullptr) {
    return false;
  }
  // Narrow text appended to bytes leaves the kind kBytes.
  const ValueKind after = kind_ == ValueKind::kEmpty ? ValueKind::kNarrow : kind_;
  return Append(text, static_cast<int32_t>(std::strlen(text)), after);
}

bool ValueBuffer::AppendWide(const char16_t* text) {
  if (kind_ != ValueKind::kEmpty && kind_ != ValueKind::kWide) {
    return false;
  }
  const size_t units = platform::WideLength(text);
  // Each unit is two bytes, so units * 2 must also fit in int32_t.
  if (units > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2)) {
    return false;
  }
  return Append(text, static_cast<int32_t>(units * 2), ValueKind::kWide);
}

void WipingDelete::operator()(uint8_t* block) const {
  OPENSSL_cleanse(block, size);
  delete[] block;
}

void ValueBuffer::Reset() {
  data_.reset();
  length_ = 0;
  kind_ = ValueKind::kEmpty;
}

const char16_t* ValueBuffer::WideText() const {
  // The block comes from new uint8_t[], whose alignment suits char16_t.
  return kind_ == ValueKind::kWide ? reinterpret_cast<const char16_t*>(data_.get()) : nullptr;
}
