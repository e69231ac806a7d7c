/*
 * Builds each answer as one string: the fixed header block, a Content-Length line, a blank line
 * and the body "||code||text||". The answer is logged and queued on the connection record found
 * for the SSL object. SendTextResponse converts UTF-16 to UTF-8 and goes through SendResponse,
 * which goes through BuildResponse.
 */
#include "agent/endpoint/response_writer.h"

#include <algorithm>
#include <charconv>

#include "agent/endpoint/connection.h"
#include "agent/log/log_writer.h"
#include "platform/text_conversion.h"

const std::string_view kResponseHeaderBlock =
    "HTTP/1.0 200 OK\r\n"
    "Server: Apache/2.0.61 (Unix)\r\n"
    "Access-Control-Allow-Origin: * \r\n"
    "Access-Control-Allow-Methods: POST, GET, OPTIONS\r\n"
    "Access-Control-Allow-Headers: X-PINGOTHER\r\n"
    "Access-Control-Allow-Private-Network: true\r\n"
    "Content-Type: text/plain\r\n";

namespace {

constexpr size_t kLogLimit = 32768;
const char kTooLargeToShow[] = "資料量大於 32768, 影響效能, 不予顯示";

// The decimal digits of `value`, written into `room`.
template <size_t N>
std::string_view DecimalDigits(char (&room)[N], auto value) {
  // The room arrays fit the longest value: 16 for a signed 32-bit code, 24 for a size_t length.
  const char* end = std::to_chars(room, room + N, value).ptr;
  return {room, static_cast<size_t>(end - room)};
}

}  // namespace

// Made in one piece: this runs for every answer, and the parts as strings of their own cost an
// allocation each.
std::string BuildResponse(int32_t code, const char* text) {
  const std::string_view shown = text != nullptr && *text != '\0' ? text : "null";
  char codeRoom[16];
  const std::string_view codeDigits = DecimalDigits(codeRoom, code);
  // For code 0 and text "ok" this is 6 + 1 + 2 = 9, the body "||0||ok||"; code -1 adds two digits.
  const size_t bodyLength = 6 + codeDigits.size() + shown.size();  // three "||" around them
  char lengthRoom[24];
  const std::string_view lengthDigits = DecimalDigits(lengthRoom, bodyLength);
  constexpr std::string_view kLengthName = "Content-Length: ";
  constexpr std::string_view kHeaderEnd = "\r\n\r\n";
  std::string response;
  response.reserve(kResponseHeaderBlock.size() + kLengthName.size() + lengthDigits.size() +
                   kHeaderEnd.size() + bodyLength);
  response.append(kResponseHeaderBlock)
      .append(kLengthName)
      .append(lengthDigits)
      .append(kHeaderEnd)
      .append("||")
      .append(codeDigits)
      .append("||")
      .append(shown)
      .append("||");
  return response;
}

void SendResponse(SSL* connection, const char* text, EndpointHost& frame, int32_t code) {
  if (connection == nullptr) {
    return;
  }
  const std::string response = BuildResponse(code, text);
  // Each header-block line ends in a single CRLF, so the first "\r\n\r\n" is the one after
  // Content-Length, and the body starts four bytes on.
  const char* body = response.c_str() + response.find("\r\n\r\n") + 4;
  const size_t bodyLength = response.size() - static_cast<size_t>(body - response.c_str());
  // The body and the whole response are logged only up to 32768 bytes; anything longer is logged
  // as a fixed notice.
  LogValue(frame, "執行結果", bodyLength > kLogLimit ? kTooLargeToShow : body);
  LogValue(frame, "SSL 返回內容", response.size() > kLogLimit ? kTooLargeToShow : response.c_str());
  LogNumber(frame, "SSL_write length", static_cast<int32_t>(response.size()));

  ConnectionRecord* record = FindConnection(frame.ConnectionTable, connection);
  if (record == nullptr || !TakesOutput(*record)) {
    // The peer went while the answer was being made: nothing to write it to.
    LogNumber(frame, "SSL_write() 共寫入(Bytes)", 0);
    return;
  }
  QueueOutput(frame, *record, response);
}

void SendTextResponse(EndpointHost& frame, SSL* connection, int32_t code,
                      const std::u16string& text) {
  // The text stops at its first zero unit; when there is none, find gives npos and min keeps the
  // whole string.
  const size_t end = std::min(text.find(u'\0'), text.size());
  const std::string converted = platform::WideToUtf8(std::u16string_view(text).substr(0, end));
  SendResponse(connection, converted.c_str(), frame, code);
}
