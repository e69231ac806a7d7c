// Text that may hold a PIN: it grows by doubling, so appends cost amortised constant time, and
// every block it lets go of, when it grows or at its end, is wiped first.
#pragma once

#include <openssl/crypto.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

template <typename Char>
class WipedText {
 public:
  WipedText() = default;
  ~WipedText() { Wipe(); }
  WipedText(const WipedText&) = delete;
  WipedText& operator=(const WipedText&) = delete;
  // A move hands the block over whole: nothing is copied, so nothing is left to wipe.
  WipedText(WipedText&& other) noexcept { Take(other); }
  WipedText& operator=(WipedText&& other) noexcept {
    if (this != &other) {
      Wipe();
      text_.clear();
      Take(other);
    }
    return *this;
  }

  // Makes room for `count` characters, so that no write up to that size moves the text.
  void Reserve(size_t count) {
    if (onHeap_ && count <= text_.capacity()) {
      return;
    }
    // The first block is on the heap however short the text: the string object's own small
    // buffer would be left behind unwiped when the text outgrows it.
    std::basic_string<Char> larger;
    larger.reserve(std::max({count, text_.capacity() * 2, kFirstBlock}));
    larger.append(text_);
    Wipe();
    text_.swap(larger);  // the old block, wiped, goes with `larger`
    onHeap_ = true;
  }
  void Append(std::basic_string_view<Char> part) {
    Reserve(text_.size() + part.size());
    text_.append(part);
  }
  void Push(Char c) {
    Reserve(text_.size() + 1);
    text_.push_back(c);
  }
  // Empties the text and wipes it; the room stays for the next use.
  void Clear() {
    Wipe();
    text_.clear();
  }

  // For fillers that write in place: they must stay within the room made by Reserve.
  std::basic_string<Char>& Storage() { return text_; }
  std::basic_string_view<Char> View() const { return text_; }
  const Char* CStr() const { return text_.c_str(); }
  size_t Size() const { return text_.size(); }
  bool Empty() const { return text_.empty(); }

 private:
  static constexpr size_t kFirstBlock = 32;

  // Text is only ever written to a block on the heap (Reserve comes first), so a text that never
  // went there has nothing to wipe: a request makes a score of such slots and uses a few.
  void Wipe() {
    if (onHeap_) {
      OPENSSL_cleanse(text_.data(), text_.capacity() * sizeof(Char));
    }
  }
  void Take(WipedText& other) {
    text_.swap(other.text_);
    onHeap_ = std::exchange(other.onHeap_, false);
  }

  std::basic_string<Char> text_;
  bool onHeap_ = false;
};
