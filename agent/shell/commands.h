// Command and timer identifiers of the main frame.
#pragma once

#include "agent/resources/resource_ids.h"

inline constexpr int IDT_IDLE_SWEEP = 1050;
inline constexpr int kIdleSweepPeriodMs = 180000;
// Stalled connections are looked for once a second.
inline constexpr int IDT_CONNECTION_SWEEP = 1051;
