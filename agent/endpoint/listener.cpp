#include "agent/endpoint/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "agent/endpoint/connection.h"
#include "agent/endpoint/request_reader.h"
#include "agent/log/log_writer.h"
#include "platform/socket_library.h"

namespace {

// The listener asks for read, accept and close events; write readiness is not requested for it.
constexpr int kListenEvents = platform::FD_READ | platform::FD_ACCEPT | platform::FD_CLOSE;

void SetTimeoutOption(EndpointHost& frame, int socket, int option, const char* name) {
  // Half a second: zero seconds and 500,000 microseconds.
  timeval timeout{0, 500'000};
  char text[128];
  if (setsockopt(socket, SOL_SOCKET, option, &timeout, sizeof timeout) == 0) {
    std::snprintf(text, sizeof text, "%s : success!", name);
    LogMessage(frame, text);
  } else {
    LogErrorNumber(frame, name, 0);
  }
}

bool MakeNonBlocking(int socket) {
  const int flags = fcntl(socket, F_GETFL);
  // The existing flags are kept and O_NONBLOCK is added to them; a failed F_GETFL returns a
  // negative value and ends the call with false.
  return flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool BindLoopback(int socket, int32_t port) {
  // Connections the agent closed linger in TIME_WAIT on its port; a restarted agent must still
  // be able to bind it. This never lets two listeners share the port.
  const int one = 1;
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  return bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

bool StartListener(EndpointHost& frame, int32_t port) {
  if (platform::WSAStartup() != 0) {
    LogError(frame, "WSAStartup fail(Winsock dll not found)");
    return false;
  }
  LogMessage(frame, "WSAStartup success");
  LogValue(frame, "wsaData.szSystemStatus", platform::SocketSystemStatus());

  frame.ListenSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  LogNumber(frame, "Creation socket port", port);
  if (frame.ListenSocket < 0) {
    LogErrorNumber(frame, "Socket creation failed : Critical Error", errno);
    return false;
  }
  LogMessage(frame, "Creation socket : success!");

  LogNumber(frame, "Bind socket port", port);
  if (!BindLoopback(frame.ListenSocket, port)) {
    LogErrorNumber(frame, "Unable to bind socket", errno);
    return false;
  }
  LogMessage(frame, "Bind socket : success!");

  SetTimeoutOption(frame, frame.ListenSocket, SO_RCVTIMEO, "setsockopt(SOL_SOCKET, SO_RCVTIMEO)");
  SetTimeoutOption(frame, frame.ListenSocket, SO_SNDTIMEO, "setsockopt(SOL_SOCKET, SO_SNDTIMEO)");

  if (!MakeNonBlocking(frame.ListenSocket) ||
      !frame.SocketEvents().SelectSocketEvents(frame.ListenSocket, kListenEvents)) {
    LogErrorNumber(frame, "WSAAsyncSelect failed : Critical Error", errno);
    return false;
  }
  // A backlog of 10 drops a browser's connect (it retries after a second) whenever a flood of
  // connects outruns one wake-up of the agent; nginx's 511 does not.
  if (listen(frame.ListenSocket, 511) != 0) {
    LogErrorNumber(frame, "Unable to listen", errno);
    return false;
  }
  return true;
}

bool OpenListener(EndpointHost& frame) {
  const int32_t first = frame.ListenPort;
  // With ListenPort 8000 the ports tried are 8000, 8001 and 8002; PrepareDescriptorBudget runs
  // only after a start succeeds.
  for (int32_t attempt = 0; attempt < 3; ++attempt) {
    frame.ListenPort = first + attempt;
    if (frame.ListenSocket >= 0) {
      // The socket of a failed attempt is not kept.
      frame.SocketEvents().SelectSocketEvents(frame.ListenSocket, 0);
      close(frame.ListenSocket);
      frame.ListenSocket = -1;
    }
    if (StartListener(frame, frame.ListenPort)) {
      PrepareDescriptorBudget(frame);
      return true;
    }
  }
  return false;
}

void HandleSocketEvent(EndpointHost& frame, int socket, int event) {
  // Only the low 16 bits are compared, so higher bits set in the event value do not stop a match.
  switch (event & 0xFFFF) {
    case platform::FD_ACCEPT:
      AcceptConnections(frame, socket);
      break;
    case platform::FD_READ:
      ReadRequest(frame, socket);
      break;
    case platform::FD_WRITE:
      // A true result from OnConnectionWritable goes straight on to reading the same socket.
      if (OnConnectionWritable(frame, socket)) {
        ReadRequest(frame, socket);
      }
      break;
    case platform::FD_CLOSE:
      CloseConnection(frame, socket);
      break;
    default:
      break;
  }
}

void CloseEndpoint(EndpointHost& frame) {
  CloseAllConnections(frame);
  // Connections are closed first; the listener is then deselected before shutdown and close, and
  // -1 marks it gone so a second call skips this block.
  if (frame.ListenSocket >= 0) {
    frame.SocketEvents().SelectSocketEvents(frame.ListenSocket, 0);
    shutdown(frame.ListenSocket, SHUT_RDWR);
    close(frame.ListenSocket);
    frame.ListenSocket = -1;
    platform::WSACleanup();
  }
}
