// How many descriptors the process may open, and a spare one kept for the moment they run out.
#pragma once

#include <cstddef>

// Raises the soft limit on open descriptors to the hard limit.
void RaiseDescriptorLimit();
// The soft limit now.
size_t DescriptorLimit();
// Descriptors the process has open now.
size_t OpenDescriptorCount();

// A descriptor held in reserve: given up for a moment, it lets an accept succeed when every other
// one is taken, so that a waiting connection can be taken off the listener and closed.
int OpenReserveDescriptor();
