#include "agent/endpoint/wiped_bytes.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr size_t kFirstCapacity = 4096;
// A buffer emptied above this size is freed rather than kept for the connection's next request.
constexpr size_t kKeptCapacity = size_t{64} * 1024;

}  // namespace

WipedBytes::~WipedBytes() {
  Release();
}

char* WipedBytes::Reserve(size_t count) {
  if (capacity_ - size_ < count) {
    const size_t capacity = std::max({kFirstCapacity, capacity_ * 2, size_ + count});
    char* block = static_cast<char*>(::operator new(capacity));
    if (size_ > 0) {
      std::memcpy(block, data_, size_);
    }
    if (data_ != nullptr) {
      OPENSSL_cleanse(data_, size_);  // bytes past the content were never written or are wiped
      ::operator delete(data_);
    }
    data_ = block;
    capacity_ = capacity;
  }
  return data_ + size_;
}

void WipedBytes::Consume(size_t count) {
  count = std::min(count, size_);
  if (count == size_ && capacity_ > kKeptCapacity) {
    Release();
    return;
  }
  std::memmove(data_, data_ + count, size_ - count);
  OPENSSL_cleanse(data_ + size_ - count, count);
  size_ -= count;
}

void WipedBytes::Release() {
  if (data_ != nullptr) {
    OPENSSL_cleanse(data_, size_);
    ::operator delete(data_);
  }
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}
