// Addresses and ports on 127.0.0.1, where the agent listens.
#pragma once

#include <netinet/in.h>

namespace testing_support {

// 127.0.0.1:port (port 0: any free port, when bound).
sockaddr_in LoopbackAddress(int port);

// Whether 127.0.0.1:port can be bound now: nothing listens on it or holds it.
bool PortIsFree(int port);

}  // namespace testing_support
