// Looks at a socket without consuming anything: what a readable socket has to report.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/socket_event_rules.h"

namespace platform {

// kAccept for a listening socket, kData when a byte can be peeked, kEnd at end of stream or on
// an error such as a reset, kNothing when the wake-up was spurious or the number no longer holds
// a socket. `mayListen`: the socket could be a listening one (only then is that asked).
ReadCondition ProbeReadSide(int socket, bool mayListen = true);

bool IsListening(int socket);

// The mark of kData (see ReadCondition); none when `socket` is no longer an open socket.
std::optional<std::uint64_t> ReceiveMark(int socket);

// Tells two sockets apart that had the same descriptor number; 0 when `socket` is not a socket.
std::uint64_t SocketIdentity(int socket);

}  // namespace platform
