/*
 * Finds the request line by walking CR- and LF-ended lines with LineEnds, which remembers the next
 * position of each end character so it need not search for it again.
 */
#include "agent/endpoint/request_line.h"

#include <algorithm>
#include <cstring>

LineEnds::LineEnds(std::string_view text, std::string_view ends)
    : text_(text), ends_(ends.substr(0, kMaxEnds)) {}

size_t LineEnds::From(size_t start) {
  size_t end = text_.size();
  for (size_t k = 0; k < ends_.size(); ++k) {
    // In "GET /\r\nX" a call from 0 finds CR at 5 and LF at 6; from 6 only CR is searched again
    // (to 8), so the line there is empty.
    if (!started_ || next_[k] < start) {
      next_[k] = Find(ends_[k], start);
    }
    end = std::min(end, next_[k]);
  }
  started_ = true;
  return end;
}

size_t LineEnds::Find(char end, size_t start) const {
  if (start >= text_.size()) {
    return text_.size();
  }
  const void* found = std::memchr(text_.data() + start, end, text_.size() - start);
  return found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - text_.data())
                          : text_.size();
}

RequestLine FindRequestLine(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  LineEnds ends(text, "\r\n");
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = ends.From(start);
    const std::string_view line = text.substr(start, end - start);
    if (line.starts_with("POST ") || line.starts_with("GET ")) {
      return {RequestLine::Kind::kRequest, line};
    }
    if (line.starts_with("OPTIONS ")) {
      return {RequestLine::Kind::kPreflight, {}};
    }
    // Skipping one end character leaves an empty line between CR and LF, which matches nothing and
    // is passed over.
    start = end + 1;
  }
  return {};
}

std::string_view WithoutProtocol(std::string_view line) {
  // "GET /a HTTP/1.1" gives "GET /a"; without " HTTP/" the whole line is kept.
  return line.substr(0, line.find(" HTTP/"));
}
