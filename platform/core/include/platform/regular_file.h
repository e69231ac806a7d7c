// Reading files that the agent does not own (browser profiles) without ever blocking on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// At most `maxBytes` from the start of `path`, when it is a regular file (a link to one counts)
// that can be opened and read; nothing for FIFOs, devices, sockets, folders and unreadable files.
// Opening never waits for a writer, and no more than `maxBytes` is ever read.
std::optional<std::vector<uint8_t>> ReadRegularFilePrefix(const std::string& path, size_t maxBytes);

}  // namespace platform
