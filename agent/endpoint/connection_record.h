// One accepted connection and the table of them.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "agent/endpoint/request_framing.h"
#include "agent/endpoint/wiped_bytes.h"

// Where a connection stands. Only the connection's own code (connection.cpp) changes it; each
// state but answering a request that is still being made has a time limit.
enum class ConnectionState {
  kHandshaking,  // accepted; the TLS handshake has not finished
  kIdle,         // between requests
  kReading,      // part of a request has arrived
  kAnswering,    // a request is being answered, or its answer waits for the peer to take it
  kDraining,     // answered for the last time and half-closed; reads are discarded
  kClosing,      // to be closed as soon as no handler uses it
};

struct ConnectionRecord {
  int socket = -1;
  SSL* connection = nullptr;         // owned; freed when the record is closed
  SSL_CTX* serverContext = nullptr;  // the context the connection came from

  ConnectionState state = ConnectionState::kHandshaking;
  uint32_t stateTick = 0;  // when the state was entered (for reading: the request's first byte)

  // Request bytes kept until the request is complete.
  WipedBytes input;
  RequestFramer framer;

  // Response bytes the socket has not taken yet, and where each response ends in them.
  std::string output;
  size_t outputSent = 0;
  int pendingChunk = 0;  // length of a write to repeat after want-write, 0 when none
  uint32_t lastOutputTick = 0;
  std::deque<size_t> responseEnds;  // offsets in `output`
  size_t responseStart = 0;         // where the oldest unfinished response begins
  int selectedEvents = 0;           // the socket events asked for now
  bool readWantsWrite = false;      // a read must wait until the socket is writable

  // Handlers using the record further up the stack (a request being answered may wait in a
  // nested modal loop). While busy the record is never freed; a close is deferred instead.
  int busy = 0;
  int requestsInHand = 0;  // requests handed on and not yet returned from
  bool closeAfterOutput = false;

  ~ConnectionRecord();
};

using ConnectionList = std::vector<std::unique_ptr<ConnectionRecord>>;

// The first record with this socket, or null.
ConnectionRecord* FindConnection(ConnectionList& table, int socket);
// The record of a TLS connection, or null.
ConnectionRecord* FindConnection(ConnectionList& table, const SSL* connection);
