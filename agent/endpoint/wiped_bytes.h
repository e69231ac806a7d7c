// A growable byte buffer for what a peer sent: every byte it gives back to the heap, or moves
// away from, is wiped first, since requests carry PINs.
#pragma once

#include <cstddef>
#include <string_view>

class WipedBytes {
 public:
  WipedBytes() = default;
  ~WipedBytes();
  WipedBytes(const WipedBytes&) = delete;
  WipedBytes& operator=(const WipedBytes&) = delete;

  const char* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_, size_}; }

  // Room for `count` more bytes after the content, to be filled and then committed.
  char* Reserve(size_t count);
  void Commit(size_t count) { size_ += count; }
  // Drops the first `count` bytes; the rest moves to the front.
  void Consume(size_t count);
  // Wipes and frees the block.
  void Release();

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};
