#pragma once
// Start-up diagnostics: the tick count at start.
//
// The original platform switched on a process-wide recorder of stack
// information for every raised exception here. This program has no such
// recorder and nothing reads that information, so the start section only
// records the tick count.

#include <cstdint>

namespace quarnel {

// The system's millisecond tick count (time since boot, wrapping at 2^32) when
// the start section ran. Nothing reads it.
extern uint32_t ProgStartTicks;

// Start of this unit: records ProgStartTicks. It has no exit section.
void cvErrorHandler3T_Initialize();

}  // namespace quarnel
