// Writing a whole buffer to a descriptor.
#pragma once

#include <cstddef>

namespace platform {

// Writes all `size` bytes, going on after short writes and interrupted calls; false when the
// descriptor takes no more.
bool WriteAll(int fd, const void* data, size_t size);

}  // namespace platform
