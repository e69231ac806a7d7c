// Finding the request line among the lines of a request.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

struct RequestLine {
  enum class Kind { kNone, kRequest, kPreflight };
  Kind kind = Kind::kNone;
  std::string_view line;  // the whole line, protocol part included (kRequest only)
};

// Splits `text` (up to its first zero byte) at every CR and LF; the first line that begins with
// "POST " or "GET " is the request line, one that begins with "OPTIONS " a preflight. Other
// lines are skipped.
RequestLine FindRequestLine(std::string_view text);

// The line cut before its first " HTTP/".
std::string_view WithoutProtocol(std::string_view line);

// Walks the lines of a text from front to back. Each kind of line end is looked for with memchr,
// and again only once the reader has passed the one found, so the whole walk reads the text once
// per kind: a per-character test for all kinds is several times slower on every request.
class LineEnds {
 public:
  // `ends`: the characters that end a line (CR and LF, say, or those and the zero byte).
  LineEnds(std::string_view text, std::string_view ends);
  // Where the line that begins at `start` ends: its first end character, or the text's end.
  // `start` must not move backwards between calls.
  size_t From(size_t start);

 private:
  static constexpr size_t kMaxEnds = 3;
  size_t Find(char end, size_t start) const;

  std::string_view text_;
  std::string_view ends_;
  std::array<size_t, kMaxEnds> next_{};  // the next end of each kind at or after the last start
  bool started_ = false;
};
