// The listening socket, the routing of socket events, and the endpoint's shut-down.
#pragma once

#include <cstdint>

#include "agent/endpoint/endpoint_host.h"

// Listens on 127.0.0.1:port; sets ListenSocket. Every step is logged.
bool StartListener(EndpointHost& frame, int32_t port);
// Tries ListenPort, then the two ports after it; ListenPort is the port tried last.
bool OpenListener(EndpointHost& frame);

// The socket events of the endpoint: FD_ACCEPT, FD_READ, FD_WRITE and FD_CLOSE, each handed to
// the connection, the request reader or both.
void HandleSocketEvent(EndpointHost& frame, int socket, int event);

// Closes every connection and the listener.
void CloseEndpoint(EndpointHost& frame);
