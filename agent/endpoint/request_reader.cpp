#include "agent/endpoint/request_reader.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "agent/endpoint/connection.h"
#include "agent/endpoint/request_line.h"
#include "agent/endpoint/response_writer.h"
#include "agent/log/log_writer.h"

namespace {

constexpr size_t kWholeLogLimit = 32768;
constexpr size_t kShortLogLength = 16000;

// The request or its line as the log may show it (secrets masked), wiped once logged: whatever
// the masking keeps is still the peer's request. A whole request above the limit is shortened.
void LogRequestText(EndpointHost& frame, std::string_view request, bool whole) {
  std::string text = frame.TextForLog(request);
  if (whole && request.size() > kWholeLogLimit) {
    // Masked before it is cut, so nothing secret survives in the part that is kept.
    text.resize(std::min({text.size(), kShortLogLength, text.find('\0')}));
    text += " ... more ..., 影響效能, 不予顯示";
  }
  LogValue(frame, "SSL_read() Data", text.c_str());
  OPENSSL_cleanse(text.data(), text.size());
}

void ServeRequest(EndpointHost& frame, ConnectionRecord& record, size_t length) {
  const std::string_view request = record.input.view().substr(0, length);
  LogValue(frame, "SSL cipher", SSL_CIPHER_get_name(SSL_get_current_cipher(record.connection)));
  LogNumber(frame, "SSL_read() length", static_cast<int32_t>(length));
  LogRequestText(frame, request, true);

  const RequestLine found = FindRequestLine(request);
  if (found.kind == RequestLine::Kind::kPreflight) {
    ConsumeRequest(record, length);
    SendTextResponse(frame, record.connection, -1, u"OKK");
    return;
  }
  // A request without a request line is handed on empty and answered as malformed.
  const std::string_view line = WithoutProtocol(found.line);
  ValueBuffer requestLine;
  requestLine.AppendBytes(line.data(), static_cast<int32_t>(line.size()));
  ConsumeRequest(record, length);  // the request's bytes are wiped; only the line goes on
  LogRequestText(frame, {requestLine.Chars() ? requestLine.Chars() : "", line.size()}, false);
  RequestInHand inHand(record);
  frame.HandRequestOn(record.connection, requestLine);
}

void RefuseOversizedRequest(EndpointHost& frame, ConnectionRecord& record) {
  LogErrorNumber(frame, "Request larger than 1 MiB, Socket", record.socket);
  DropInput(record);
  SendTextResponse(frame, record.connection, -1, u"CGI內容錯誤");
  CloseAfterOutput(frame, record);
}

}  // namespace

void ReadRequest(EndpointHost& frame, int socket) {
  ConnectionRecord* record = FindConnection(frame.ConnectionTable, socket);
  if (record == nullptr || record->state == ConnectionState::kClosing) {
    return;
  }
  ConnectionUse use(frame, record);
  do {
    size_t length = 0;
    switch (PumpRequest(frame, *record, length)) {
      case PumpResult::kRequest:
        ServeRequest(frame, *record, length);
        break;
      case PumpResult::kTooLarge:
        RefuseOversizedRequest(frame, *record);
        return;
      case PumpResult::kWait:
      case PumpResult::kGone:
        return;
    }
    // Pipelined requests already read are served now: no socket event would announce them.
  } while (ReadsOn(*record));
}
