#include "agent/endpoint/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "agent/endpoint/descriptor_budget.h"
#include "agent/endpoint/tls_context.h"
#include "agent/log/log_writer.h"
#include "platform/tick_counter.h"

namespace {

constexpr int kListenEvents = platform::FD_READ | platform::FD_ACCEPT | platform::FD_CLOSE;
constexpr int kReadSize = 4096;
constexpr size_t kChunkSize = 16384;
constexpr size_t kOutputHighWater = size_t{1024} * 1024;
constexpr size_t kKeptOutputCapacity = size_t{64} * 1024;
// Connections taken off the listener per event; more waiting bring another event.
constexpr int kAcceptsPerEvent = 16;

bool IsOpen(const ConnectionRecord& record) {
  return record.state != ConnectionState::kClosing;
}

// ------------------------------------------------------------------ states

void Enter(ConnectionRecord& record, ConnectionState state, uint32_t tick) {
  record.state = state;
  record.stateTick = tick;
}

// Moves a connection that is neither closing nor draining to the state its handshake, requests,
// input and output put it in.
void Settle(ConnectionRecord& record, uint32_t inputTick = 0) {
  if (record.state == ConnectionState::kClosing || record.state == ConnectionState::kDraining) {
    return;
  }
  if (record.state == ConnectionState::kHandshaking &&
      SSL_is_init_finished(record.connection) == 0) {
    return;
  }
  ConnectionState next = ConnectionState::kIdle;
  if (record.requestsInHand > 0 || HasOutput(record)) {
    next = ConnectionState::kAnswering;
  } else if (!record.input.empty()) {
    next = ConnectionState::kReading;
  }
  if (next == record.state) {
    return;
  }
  // The input's tick was read a moment ago, on the same path: no second clock read.
  const uint32_t now = inputTick != 0 ? inputTick : platform::GetTickCount();
  // A request that arrived while the previous one was answered starts its clock now; otherwise
  // reading began with the input.
  Enter(record, next, now);
}

struct Overdue {
  const char* text;  // null: the connection may stay; "": closed without a line
  bool error;
};

// Whether a connection is past its state's time limit, and what the log says about it.
Overdue CheckTimeLimit(const ConnectionRecord& record, uint32_t now) {
  const uint32_t inState = now - record.stateTick;
  switch (record.state) {
    case ConnectionState::kHandshaking:
      if (inState >= kHandshakeTimeoutMs) {
        return {"TLS handshake not finished within 10 seconds, Socket", true};
      }
      break;
    case ConnectionState::kIdle:
      if (inState >= kIdleTimeoutMs) {
        return {"Connection idle for 60 seconds, Socket", false};
      }
      break;
    case ConnectionState::kReading:
      if (inState >= kRequestTimeoutMs) {
        return {"Request not complete within 10 seconds, Socket", true};
      }
      break;
    case ConnectionState::kAnswering:
      // A request still being made (a PIN dialog, say) has no limit; its answer does.
      if (HasOutput(record) && now - record.lastOutputTick >= kWriteTimeoutMs) {
        return {"Client read nothing for 10 seconds, Socket", true};
      }
      break;
    case ConnectionState::kDraining:
      if (inState >= kDrainTimeoutMs) {
        return {"", false};
      }
      break;
    case ConnectionState::kClosing:
      break;
  }
  return {nullptr, false};
}

// ------------------------------------------------------------------ socket events

void UpdateSocketEvents(EndpointHost& frame, ConnectionRecord& record) {
  int events = 0;
  if (record.state != ConnectionState::kClosing) {
    const bool draining = record.state == ConnectionState::kDraining;
    if (draining || !IsOutputBlocked(record)) {
      events |= platform::FD_READ | platform::FD_CLOSE;
    }
    if (!draining && (HasOutput(record) || record.readWantsWrite)) {
      events |= platform::FD_WRITE;
    }
  }
  if (events != record.selectedEvents) {
    record.selectedEvents = events;
    frame.SocketEvents().SelectSocketEvents(record.socket, events);
  }
}

// ------------------------------------------------------------------ closing

std::vector<std::unique_ptr<ConnectionRecord>>::iterator EntryOf(EndpointHost& frame,
                                                                 const ConnectionRecord* record) {
  return std::find_if(frame.ConnectionTable.begin(), frame.ConnectionTable.end(),
                      [record](const auto& r) { return r.get() == record; });
}

void CloseConnectionRecord(EndpointHost& frame, ConnectionRecord* record) {
  const auto entry = EntryOf(frame, record);
  if (entry == frame.ConnectionTable.end()) {
    return;
  }
  const int socket = record->socket;
  frame.SocketEvents().SelectSocketEvents(socket, 0);
  close(socket);
  SSL_free(record->connection);
  record->connection = nullptr;
  LogNumber(frame, "Socket closed, Socket", socket);
  frame.ConnectionTable.erase(entry);  // the record's input is wiped as it goes
}

// ------------------------------------------------------------------ descriptor budget

// How willing a connection is to give up its descriptor: 0 silent or idle, 1 in the middle of
// a request, -1 never (being answered, or already closing).
int ShedRank(const ConnectionRecord& record) {
  switch (record.state) {
    case ConnectionState::kHandshaking:
    case ConnectionState::kIdle:
    case ConnectionState::kDraining:
      return 0;
    case ConnectionState::kReading:
      return 1;
    case ConnectionState::kAnswering:
    case ConnectionState::kClosing:
      break;
  }
  return -1;
}

// The connection that has been silent or idle longest and that no handler uses; failing that,
// the request that has been arriving longest. Null when every connection is being answered.
ConnectionRecord* SheddableConnection(EndpointHost& frame, const ConnectionRecord* spared) {
  ConnectionRecord* best = nullptr;
  int bestRank = 0;
  const uint32_t now = platform::GetTickCount();
  for (const auto& record : frame.ConnectionTable) {
    const int rank = ShedRank(*record);
    if (record->busy > 0 || rank < 0 || record.get() == spared) {
      continue;
    }
    if (best == nullptr || rank < bestRank ||
        (rank == bestRank && now - record->stateTick > now - best->stateTick)) {
      best = record.get();
      bestRank = rank;
    }
  }
  return best;
}

// Closes one connection other than `spared` to free its descriptor; false when none can go.
bool ShedConnection(EndpointHost& frame, const ConnectionRecord* spared = nullptr) {
  ConnectionRecord* record = SheddableConnection(frame, spared);
  if (record == nullptr) {
    return false;
  }
  LogNumber(frame, "Connection closed to free a descriptor, Socket", record->socket);
  CloseConnectionRecord(frame, record);
  return true;
}

// Every descriptor is taken and no connection can go: the reserve descriptor makes room for
// one accept, and the connection taken is closed at once, so the listener does not stay readable
// with nothing done. False when there is no reserve to give up.
bool DropWaitingConnection(EndpointHost& frame, int listenSocket) {
  if (frame.ReserveDescriptor < 0) {
    return false;
  }
  close(frame.ReserveDescriptor);
  const int socket = accept4(listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
  if (socket >= 0) {
    close(socket);
  }
  frame.ReserveDescriptor = OpenReserveDescriptor();
  return socket >= 0;
}

bool HasWaitingConnection(int listenSocket) {
  pollfd entry{listenSocket, POLLIN, 0};
  return poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

bool IsTransientAcceptError(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED;
}

// Accepts one connection. False when the listener has nothing more to give for now.
bool AcceptOne(EndpointHost& frame, int listenSocket) {
  sockaddr_in peer{};
  socklen_t peerSize = sizeof peer;
  const int socket = accept4(listenSocket, reinterpret_cast<sockaddr*>(&peer), &peerSize,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (socket < 0) {
    const int error = errno;
    // The kernel takes a descriptor before it looks for a connection: with none free, an empty
    // queue fails too.
    if (IsTransientAcceptError(error) || !HasWaitingConnection(listenSocket)) {
      return false;
    }
    LogErrorNumber(frame, "Invalid socket", error);
    if (error == EMFILE || error == ENFILE) {
      if (ShedConnection(frame)) {
        return true;  // a descriptor is free: try again
      }
      if (DropWaitingConnection(frame, listenSocket)) {
        return false;
      }
    }
    // Keep serving, but stop the listener from waking us in a loop until the connection sweep
    // lets it try again.
    frame.SocketEvents().SelectSocketEvents(listenSocket, 0);
    frame.AcceptPaused = true;
    return false;
  }
  char address[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
  char text[256] = {};
  std::snprintf(text, sizeof text, "%s:%d", address, frame.ListenPort);
  LogValue(frame, "Client connected IPv4, IP", text);

  SSL* connection = SSL_new(frame.ServerContext);
  if (connection == nullptr || SSL_set_fd(connection, socket) != 1) {
    LogError(frame, "SSL accept socket : FAIL");
    SSL_free(connection);
    close(socket);
    return true;
  }
  SSL_set_accept_state(connection);  // the handshake runs inside the reads
  SSL_set_mode(connection, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_set_read_ahead(connection, 1);  // a record in one read, not its header and body apart
  const int one = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  LogNumber(frame, "SSL accept socket", socket);

  auto record = std::make_unique<ConnectionRecord>();
  record->socket = socket;
  record->connection = connection;
  record->serverContext = frame.ServerContext;
  Enter(*record, ConnectionState::kHandshaking, platform::GetTickCount());
  ConnectionRecord& added = *record;
  frame.ConnectionTable.push_back(std::move(record));
  UpdateSocketEvents(frame, added);
  // The newcomer is the one connection known not to be idle.
  while (frame.ConnectionTable.size() > ConnectionBudget(frame) && ShedConnection(frame, &added)) {
  }
  return true;
}

// ------------------------------------------------------------------ output

// Logs the written total of every response whose last byte has gone out.
void LogFinishedResponses(EndpointHost& frame, ConnectionRecord& record) {
  while (!record.responseEnds.empty() && record.outputSent >= record.responseEnds.front()) {
    LogNumber(frame, "SSL_write() 共寫入(Bytes)",
              static_cast<int32_t>(record.responseEnds.front() - record.responseStart));
    record.responseStart = record.responseEnds.front();
    record.responseEnds.pop_front();
  }
}

void DropOutput(ConnectionRecord& record) {
  record.output.clear();
  if (record.output.capacity() > kKeptOutputCapacity) {
    record.output.shrink_to_fit();  // a large answer's buffer is not kept for the next one
  }
  record.outputSent = 0;
  record.responseStart = 0;
  record.responseEnds.clear();
  record.pendingChunk = 0;
}

void BeginDrain(EndpointHost& frame, ConnectionRecord& record) {
  ClearTlsErrors();
  SSL_shutdown(record.connection);  // our closure alert; the peer's is not waited for
  shutdown(record.socket, SHUT_WR);
  DropInput(record);
  Enter(record, ConnectionState::kDraining, platform::GetTickCount());
  UpdateSocketEvents(frame, record);
}

// The write limit counts from when output began to wait or last moved; output written out at
// once never waits, so the clock is read only when the socket holds the rest back. `fresh`: the
// output was queued just now, with nothing waiting before it.
void FlushOutput(EndpointHost& frame, ConnectionRecord& record, bool fresh = false) {
  bool moved = fresh;
  while (HasOutput(record)) {
    const int chunk =
        record.pendingChunk != 0
            ? record.pendingChunk
            : static_cast<int>(std::min(kChunkSize, record.output.size() - record.outputSent));
    ClearTlsErrors();
    const int written =
        SSL_write(record.connection, record.output.data() + record.outputSent, chunk);
    if (written > 0) {
      record.pendingChunk = 0;
      record.outputSent += static_cast<size_t>(written);
      moved = true;
      LogFinishedResponses(frame, record);
      continue;
    }
    const int error = SSL_get_error(record.connection, written);
    if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
      if (moved) {
        record.lastOutputTick = platform::GetTickCount();
      }
      record.pendingChunk = chunk;  // must be repeated with the same length
      UpdateSocketEvents(frame, record);
      return;
    }
    // The connection is broken: say how far the current response got, then end it.
    LogNumber(frame, "SSL_write() 共寫入(Bytes)",
              static_cast<int32_t>(record.outputSent - record.responseStart));
    DropOutput(record);
    RequestClose(frame, &record);
    return;
  }
  DropOutput(record);
  Settle(record);
  if (record.closeAfterOutput && record.state != ConnectionState::kDraining) {
    BeginDrain(frame, record);
    return;
  }
  UpdateSocketEvents(frame, record);
}

// Input that arrives after the connection was answered for the last time.
void DiscardInput(ConnectionRecord& record) {
  char chunk[kReadSize];
  while (recv(record.socket, chunk, sizeof chunk, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace

// ------------------------------------------------------------------ public

void PrepareDescriptorBudget(EndpointHost& frame) {
  RaiseDescriptorLimit();
  if (frame.ReserveDescriptor < 0) {
    frame.ReserveDescriptor = OpenReserveDescriptor();
  }
  frame.DescriptorsBesideConnections = OpenDescriptorCount() - frame.ConnectionTable.size();
}

size_t ConnectionBudget(const EndpointHost& frame) {
  const size_t limit = DescriptorLimit();
  const size_t kept = frame.DescriptorsBesideConnections + kDescriptorHeadroom;
  return limit > kept ? limit - kept : 0;
}

void AcceptConnections(EndpointHost& frame, int listenSocket) {
  for (int i = 0; i < kAcceptsPerEvent && !frame.AcceptPaused; ++i) {
    if (!AcceptOne(frame, listenSocket)) {
      return;
    }
  }
}

PumpResult PumpRequest(EndpointHost& frame, ConnectionRecord& record, size_t& length) {
  if (record.state == ConnectionState::kDraining) {
    DiscardInput(record);
    return PumpResult::kWait;
  }
  if (record.readWantsWrite) {
    record.readWantsWrite = false;
    UpdateSocketEvents(frame, record);
  }
  for (;;) {
    const RequestFraming framing = record.framer.Frame(record.input.view());
    if (framing.status == RequestFraming::Status::kComplete) {
      length = framing.length;
      return PumpResult::kRequest;
    }
    if (framing.status == RequestFraming::Status::kTooLarge) {
      return PumpResult::kTooLarge;
    }
    // Straight into the input: no other copy of the request is made.
    ClearTlsErrors();
    char* into = record.input.Reserve(kReadSize);
    const int count = SSL_read(record.connection, into, kReadSize);
    if (count > 0) {
      const bool first = record.input.empty();
      record.input.Commit(static_cast<size_t>(count));
      if (first) {
        Settle(record, platform::GetTickCount());
      }
      continue;
    }
    switch (SSL_get_error(record.connection, count)) {
      case SSL_ERROR_WANT_READ:
      case SSL_ERROR_ZERO_RETURN:  // the peer's close follows as its own event
        Settle(record);            // the handshake may have finished
        return PumpResult::kWait;
      case SSL_ERROR_WANT_WRITE:
        record.readWantsWrite = true;
        UpdateSocketEvents(frame, record);
        return PumpResult::kWait;
      default:
        RequestClose(frame, &record);
        return PumpResult::kGone;
    }
  }
}

void ConsumeRequest(ConnectionRecord& record, size_t length) {
  record.input.Consume(length);
  record.framer.Restart();
  if (record.state == ConnectionState::kReading && !record.input.empty()) {
    record.stateTick = platform::GetTickCount();  // what follows is the next request's beginning
  }
  Settle(record);
}

void DropInput(ConnectionRecord& record) {
  record.input.Release();
  record.framer.Restart();
}

bool ReadsOn(const ConnectionRecord& record) {
  if (record.state == ConnectionState::kClosing || record.state == ConnectionState::kDraining ||
      record.closeAfterOutput || IsOutputBlocked(record)) {
    return false;
  }
  // With read-ahead the library may hold whole records the socket no longer announces.
  return !record.input.empty() || SSL_has_pending(record.connection) == 1;
}

RequestInHand::RequestInHand(ConnectionRecord& record) : record_(record) {
  ++record_.requestsInHand;
  Settle(record_);
}

RequestInHand::~RequestInHand() {
  --record_.requestsInHand;
  Settle(record_);
}

bool TakesOutput(const ConnectionRecord& record) {
  return record.state != ConnectionState::kClosing && record.state != ConnectionState::kDraining;
}

void QueueOutput(EndpointHost& frame, ConnectionRecord& record, std::string_view response) {
  const bool fresh = !HasOutput(record);
  if (fresh) {
    record.output.clear();
    record.outputSent = 0;
    record.responseStart = 0;
  }
  record.output += response;
  record.responseEnds.push_back(record.output.size());
  Settle(record);
  FlushOutput(frame, record, fresh);
}

bool OnConnectionWritable(EndpointHost& frame, int socket) {
  ConnectionRecord* record = FindConnection(frame.ConnectionTable, socket);
  if (record == nullptr || !IsOpen(*record)) {
    return false;
  }
  ConnectionUse use(frame, record);
  const bool wasBlocked = IsOutputBlocked(*record);
  FlushOutput(frame, *record);
  if (!TakesOutput(*record)) {
    return false;
  }
  // Reading waited for the socket: go on with what is buffered or has arrived.
  return record->readWantsWrite || (wasBlocked && !IsOutputBlocked(*record));
}

bool HasOutput(const ConnectionRecord& record) {
  return record.outputSent < record.output.size();
}

bool IsOutputBlocked(const ConnectionRecord& record) {
  return record.output.size() - record.outputSent > kOutputHighWater;
}

void CloseAfterOutput(EndpointHost& frame, ConnectionRecord& record) {
  record.closeAfterOutput = true;
  if (!HasOutput(record) && TakesOutput(record)) {
    BeginDrain(frame, record);
  }
}

void CloseConnection(EndpointHost& frame, int socket) {
  ConnectionRecord* record = FindConnection(frame.ConnectionTable, socket);
  if (record != nullptr) {
    RequestClose(frame, record);
  }
}

void RequestClose(EndpointHost& frame, ConnectionRecord* record) {
  if (record->busy > 0) {
    // A handler further up the stack still uses the record and its TLS connection; it closes
    // the record when it is done, and nothing more is written meanwhile.
    Enter(*record, ConnectionState::kClosing, platform::GetTickCount());
    UpdateSocketEvents(frame, *record);
    return;
  }
  CloseConnectionRecord(frame, record);
}

void CloseAllConnections(EndpointHost& frame) {
  for (auto& record : frame.ConnectionTable) {
    if (record && record->socket >= 0) {
      frame.SocketEvents().SelectSocketEvents(record->socket, 0);
      close(record->socket);
      record->socket = -1;
    }
  }
  frame.ConnectionTable.clear();
  if (frame.ReserveDescriptor >= 0) {
    close(frame.ReserveDescriptor);
    frame.ReserveDescriptor = -1;
  }
}

ConnectionUse::ConnectionUse(EndpointHost& frame, ConnectionRecord* record)
    : frame_(frame), record_(record) {
  ++record_->busy;
}

ConnectionUse::~ConnectionUse() {
  if (--record_->busy == 0 && record_->state == ConnectionState::kClosing) {
    CloseConnectionRecord(frame_, record_);
  }
}

void SweepConnections(EndpointHost& frame) {
  if (frame.AcceptPaused && frame.ListenSocket >= 0) {
    frame.AcceptPaused = false;
    frame.SocketEvents().SelectSocketEvents(frame.ListenSocket, kListenEvents);
  }
  const uint32_t now = platform::GetTickCount();
  std::vector<ConnectionRecord*> overdue;
  for (const auto& record : frame.ConnectionTable) {
    if (CheckTimeLimit(*record, now).text != nullptr) {
      overdue.push_back(record.get());
    }
  }
  // Closing one never closes another, so the records found are all still there.
  for (ConnectionRecord* record : overdue) {
    const Overdue limit = CheckTimeLimit(*record, now);
    if (limit.error) {
      LogErrorNumber(frame, limit.text, record->socket);
    } else if (*limit.text != '\0') {
      LogNumber(frame, limit.text, record->socket);
    }
    RequestClose(frame, record);
  }
}
