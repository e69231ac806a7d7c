// The life of one connection, in one place: accepting it, its states and their time limits, the
// read pump, the output queue, and closing (deferred while a handler still uses it). Framing and
// the making of answers are the request reader's and the response writer's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agent/endpoint/endpoint_host.h"

// Time limits of the states.
inline constexpr uint32_t kHandshakeTimeoutMs = 10000;  // from accept
inline constexpr uint32_t kIdleTimeoutMs = 60000;       // between requests
inline constexpr uint32_t kRequestTimeoutMs = 10000;    // from a request's first byte
inline constexpr uint32_t kWriteTimeoutMs = 10000;      // without the client taking any output
inline constexpr uint32_t kDrainTimeoutMs = 2000;       // after the last answer of a closing
inline constexpr int kConnectionSweepPeriodMs = 1000;

// Descriptors kept free of connections for everything else the agent opens (module files, the
// list, dialogs, child processes).
inline constexpr size_t kDescriptorHeadroom = 64;

// Raises the descriptor limit and takes the reserve descriptor; once, when the listener opens.
void PrepareDescriptorBudget(EndpointHost& frame);
// The number of connections the descriptor limit leaves room for now.
size_t ConnectionBudget(const EndpointHost& frame);

// FD_ACCEPT: takes the waiting connections off the listener. Past the budget the connection
// silent or idle longest is closed; the listener is never left readable without progress.
void AcceptConnections(EndpointHost& frame, int listenSocket);

// What the read pump found at the front of a connection's input.
enum class PumpResult {
  kRequest,   // a complete request of `length` bytes
  kTooLarge,  // a request beyond the size limit
  kWait,      // nothing to do until the next event
  kGone,      // the connection broke and is closed (or will be once no handler uses it)
};
PumpResult PumpRequest(EndpointHost& frame, ConnectionRecord& record, size_t& length);
// Wipes the request at the front of the input, which the reader has taken.
void ConsumeRequest(ConnectionRecord& record, size_t length);
// Drops the input of a request that is refused.
void DropInput(ConnectionRecord& record);
// True when another request may be served right away from what was read already.
bool ReadsOn(const ConnectionRecord& record);

// Marks a request as being answered for the scope of a handler (it may wait in a nested modal
// loop, without a time limit, while other connections are served).
class RequestInHand {
 public:
  explicit RequestInHand(ConnectionRecord& record);
  ~RequestInHand();
  RequestInHand(const RequestInHand&) = delete;
  RequestInHand& operator=(const RequestInHand&) = delete;

 private:
  ConnectionRecord& record_;
};

// Whether answers can still reach the peer.
bool TakesOutput(const ConnectionRecord& record);
// Queues a response and writes as much of it as the socket takes.
void QueueOutput(EndpointHost& frame, ConnectionRecord& record, std::string_view response);
// FD_WRITE: writes what waits. True when reading should go on (it waited for the socket).
bool OnConnectionWritable(EndpointHost& frame, int socket);
bool HasOutput(const ConnectionRecord& record);
// True while so much output waits that reading more requests would only pile up answers.
bool IsOutputBlocked(const ConnectionRecord& record);
// Ends the connection once its output is written: TLS closure, half-close, then whatever the
// peer still sends is discarded until it closes.
void CloseAfterOutput(EndpointHost& frame, ConnectionRecord& record);

// FD_CLOSE: the peer closed.
void CloseConnection(EndpointHost& frame, int socket);
// Closes and removes the record now, or, while it is busy, as soon as it no longer is.
void RequestClose(EndpointHost& frame, ConnectionRecord* record);
// Closes every connection (shut-down).
void CloseAllConnections(EndpointHost& frame);

// Keeps a record alive for the scope of a handler; carries out a close asked for meanwhile.
class ConnectionUse {
 public:
  ConnectionUse(EndpointHost& frame, ConnectionRecord* record);
  ~ConnectionUse();
  ConnectionUse(const ConnectionUse&) = delete;
  ConnectionUse& operator=(const ConnectionUse&) = delete;

 private:
  EndpointHost& frame_;
  ConnectionRecord* record_;
};

// The periodic check: connections past their state's time limit are closed, a paused listener
// resumes.
void SweepConnections(EndpointHost& frame);
