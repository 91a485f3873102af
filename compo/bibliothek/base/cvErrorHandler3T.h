#pragma once
// Start-up diagnostics: the tick count at start, and the record of an
// uncaught exception. From the start section on, an exception that nothing
// catches, or any other end through std::terminate, is written with the
// exception's type, its text and a backtrace to the shared error log (and to
// standard error) before the program ends, so the cause of a crash is never lost.

#include <cstdint>
#include <string>

namespace quarnel {

// The system's millisecond tick count (time since boot, wrapping at 2^32) when
// the start section ran. Nothing reads it.
extern uint32_t ProgStartTicks;

// Start of this unit: records ProgStartTicks and installs the recorder as the
// terminate handler. It has no exit section: the recorder stays until the end.
void cvErrorHandler3T_Initialize();

// The entry the recorder writes (program text, lines separated by CR LF): the
// type and text of the exception in flight, or a note that there is none, then
// the backtrace of the calling thread.
std::string UncaughtExceptionReport();

}  // namespace quarnel
