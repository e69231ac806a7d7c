/*
 * Checks how raw request bytes are framed. FrameRequest judges a whole text at once: the request
 * is complete (its header end, then any Content-Length body), still incomplete, or too large.
 * RequestFramer must reach the same verdict when it is fed longer and longer prefixes of the same
 * text, and in linear time. A complete result's length covers that header and body only, so the
 * bytes of a following request stay outside it. Further tests cover FindRequestLine,
 * WithoutProtocol and LineEnds, which finds each of several one-character line ends.
 */
#include "agent/endpoint/request_framing.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>

#include <string>
#include <vector>

#include "agent/endpoint/request_line.h"

using Status = RequestFraming::Status;

// Worked lengths: the header ends at "\r\n\r\n" after 27 bytes, and "\n\n" also ends it (16). The
// header name matches regardless of case and tolerates extra spaces: 39 header bytes plus a 3-byte
// body give 42. A value of "x3" counts as no body, so framing ends at 39. A length of 1048576, or
// one too big to parse, is too large.
TEST(RequestFraming, aRequestEndsAfterItsHeaderAndBody) {
  struct Case {
    std::string input;
    Status status;
    size_t length;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n", Status::kIncomplete, 0},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", Status::kComplete, 27},
      {"GET / HTTP/1.1\n\n", Status::kComplete, 16},
      {"GET / HTTP/1.1\r\n\r\nGET /next", Status::kComplete, 18},
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nab", Status::kIncomplete, 0},
      {"POST / HTTP/1.1\r\ncontent-length:  3\r\n\r\nabcGET", Status::kComplete, 42},
      {"POST / HTTP/1.1\r\nContent-Length: x3\r\n\r\n", Status::kComplete, 39},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", Status::kTooLarge, 0},
      {"POST / HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n", Status::kTooLarge, 0},
  };
  for (const Case& c : cases) {
    const RequestFraming framing = FrameRequest(c.input);
    EXPECT_EQ(framing.status, c.status) << c.input;
    EXPECT_EQ(framing.length, c.length) << c.input;
  }
  // Text without a header end is still incomplete at exactly kRequestSizeLimit bytes; one byte
  // more makes it too large.
  EXPECT_EQ(FrameRequest(std::string(kRequestSizeLimit + 1, 'a')).status, Status::kTooLarge);
  EXPECT_EQ(FrameRequest(std::string(kRequestSizeLimit, 'a')).status, Status::kIncomplete);
}

// Fed a byte at a time, or in any other pieces, the framer must find what it finds in one go:
// line ends split across pieces ("\r\n" | "\r\n", "\n" | "\n") included.
TEST(RequestFraming, framingInPiecesFindsWhatFramingAtOnceFinds) {
  const std::string inputs[] = {
      "GET / HTTP/1.1\r\nHost: x\r\n\r\nGET /next",
      "GET / HTTP/1.1\n\nrest",
      "GET /\n\r\n\r\n",  // "\n\r\n" is no end; the "\r\n\r\n" after it is
      "GET /\r\n\r\r\n\n",
      "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcdeGET",
      "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc",
      "POST / HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n",
      "GET / HTTP/1.1\r\nX: 1\r\nY: 2\r",
  };
  for (const std::string& input : inputs) {
    for (const size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}}) {
      SCOPED_TRACE(testing::PrintToString(input) + " in pieces of " + std::to_string(piece));
      RequestFramer framer;
      RequestFraming framing;
      size_t fed = 0;
      // One framer is fed longer and longer prefixes, piece bytes more each time, and feeding
      // stops at its first verdict. FrameRequest on that same prefix must then agree.
      while (fed < input.size() && framing.status == Status::kIncomplete) {
        fed = std::min(input.size(), fed + piece);
        framing = framer.Frame(std::string_view(input).substr(0, fed));
      }
      const RequestFraming atOnce = FrameRequest(std::string_view(input).substr(0, fed));
      EXPECT_EQ(framing.status, atOnce.status);
      EXPECT_EQ(framing.length, atOnce.length);
      if (framing.status == Status::kComplete) {
        // Nothing shorter is a request already.
        EXPECT_EQ(FrameRequest(std::string_view(input).substr(0, framing.length - 1)).status,
                  Status::kIncomplete);
      }
    }
  }
}

// A request that arrives a byte at a time (one TLS record each) is framed after every byte; each
// call must look at the new bytes only. Rescanning from the start would cost seconds here.
TEST(RequestFraming, aRequestFramedAByteAtATimeCostsLinearTime) {
  // Over 400000 bytes of headers are fed one byte at a time. Rescanning every prefix would take
  // about 400000²/2 ≈ 8·10^10 steps.
  std::string input = "GET /?a HTTP/1.1\r\n";
  while (input.size() < 400000) {
    input += "X-Header: value\r\n";
  }
  input += "\r\n";
  timespec before{}, after{};
  // Thread CPU time is measured, so time the test thread spends waiting does not count toward the
  // limit.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
  RequestFramer framer;
  RequestFraming framing;
  for (size_t fed = 1; fed <= input.size() && framing.status == Status::kIncomplete; ++fed) {
    framing = framer.Frame(std::string_view(input).substr(0, fed));
  }
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
  EXPECT_EQ(framing.status, Status::kComplete);
  EXPECT_EQ(framing.length, input.size());
  const double seconds = static_cast<double>(after.tv_sec - before.tv_sec) +
                         static_cast<double>(after.tv_nsec - before.tv_nsec) / 1e9;
  EXPECT_LT(seconds, 0.5);  // linear: a few milliseconds, sanitizers included
}

// Leading empty lines are skipped, the method must be upper case, and a NUL before the method
// means there is no request line. A preflight is reported as kPreflight with an empty line.
TEST(RequestLine, theFirstMatchingLineDecides) {
  struct Case {
    std::string text;
    RequestLine::Kind kind;
    std::string line;
  } cases[] = {
      {"GET /?a HTTP/1.1\r\nHost: x", RequestLine::Kind::kRequest, "GET /?a HTTP/1.1"},
      {"\r\n\r\nPOST /b\r\n", RequestLine::Kind::kRequest, "POST /b"},
      {"OPTIONS /?x HTTP/1.1\r\nGET /", RequestLine::Kind::kPreflight, ""},
      {"GET /\nOPTIONS /", RequestLine::Kind::kRequest, "GET /"},
      {"get / HTTP/1.1\r\n", RequestLine::Kind::kNone, ""},
      {"GET", RequestLine::Kind::kNone, ""},
      {std::string("X\0GET /", 7), RequestLine::Kind::kNone, ""},
  };
  for (const Case& c : cases) {
    const RequestLine found = FindRequestLine(c.text);
    EXPECT_EQ(found.kind, c.kind) << c.text;
    EXPECT_EQ(std::string(found.line), c.line) << c.text;
  }
  // WithoutProtocol drops a trailing HTTP version and leaves a line without one unchanged.
  EXPECT_EQ(WithoutProtocol("GET /?InitDLL=DorVIKA HTTP/1.1"), "GET /?InitDLL=DorVIKA");
  EXPECT_EQ(WithoutProtocol("GET /plain"), "GET /plain");
}

TEST(LineEndsTest, FindsEachLineEndOfEveryKindInOrder) {
  struct Case {
    std::string text;
    std::vector<size_t> ends;  // one per line, the last at the text's end
  };
  const Case cases[] = {
      {"", {0}},
      {"abc", {3}},
      {"a\r\nbc\n\rd", {1, 2, 5, 6, 8}},
      {std::string("a\0b\rc\0\0\0", 8), {1, 3, 5, 6, 7, 8}},
      {"\n\n\r", {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    // Ends are '\r', '\n' and NUL, each counting alone, so "\r\n" gives two ends. In
    // "a\r\nbc\n\rd" they fall at 1, 2, 5 and 6, and then 8, the text's size.
    LineEnds ends(c.text, std::string_view("\r\n\0", 3));
    std::vector<size_t> found;
    // From(start) gives the next end at or after start. The loop steps just past each end until it
    // gets the text's size, which for "" is 0 at once.
    for (size_t start = 0;;) {
      found.push_back(ends.From(start));
      if (found.back() == c.text.size()) {
        break;
      }
      start = found.back() + 1;
    }
    EXPECT_EQ(found, c.ends);
  }
}
