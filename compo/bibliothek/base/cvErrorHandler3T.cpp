/*
 * Installs a terminate handler that builds a report of the exception in flight and the calling
 * thread's backtrace, writes it to standard error and the error log, then aborts.
 * UncaughtExceptionReport builds the text. RecordAndEnd is the handler and lets only its first
 * caller through. The start records the boot-time tick count before installing the handler.
 */
#include "cvErrorHandler3T.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "Cp1252.h"
#include "SystemText.h"
#include "cvIO.h"

namespace quarnel {

uint32_t ProgStartTicks = 0;

namespace {

constexpr int kMaxFrames = 64;

// The readable name of a type ("std::runtime_error" rather than its mangled form).
std::string TypeName(const std::type_info* type) {
  if (!type) return "unbekannter Typ";
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> readable(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
  // Falls back to the mangled name when demangling fails.
  return status == 0 && readable ? readable.get() : type->name();
}

[[noreturn]] void RecordAndEnd() {
  // A second end while the first is being recorded (a failure inside the
  // record, or another thread) ends at once.
  static std::atomic<bool> recording{false};
  // exchange returns the earlier value, so only the first caller goes on to build the report.
  if (recording.exchange(true)) std::abort();
  std::string entry;
  try {
    entry = UncaughtExceptionReport();
  } catch (...) {
    entry = "Programmabbruch (der Bericht konnte nicht erstellt werden)";
  }
  // The report is program text; it is converted with Cp1252ToUtf8 for the terminal.
  std::fprintf(stderr, "Quarnel: %s\n", Cp1252ToUtf8(entry).c_str());
  std::fflush(stderr);
  try {
    // Standard error already holds the report, so a failing log write loses nothing.
    AppendErrorLog(entry);
  } catch (...) {
    // Standard error has it.
  }
  std::abort();
}

}  // namespace

std::string UncaughtExceptionReport() {
  std::string entry;
  if (std::exception_ptr error = std::current_exception()) {
    entry = "Programmabbruch durch eine nicht abgefangene Ausnahme: " +
            TypeName(abi::__cxa_current_exception_type());
    try {
      // Rethrowing reaches the exception object so that a std::exception's what() text can be
      // added.
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      entry += ": ";
      entry += e.what();
    } catch (...) {
      // An exception of another kind has no text.
    }
  } else {
    entry = "Programmabbruch (std::terminate ohne Ausnahme)";
  }
  entry += "\r\nAufrufstapel:";
  void* frames[kMaxFrames];
  const int n = ::backtrace(frames, kMaxFrames);
  // backtrace_symbols returns one block holding all the strings, freed once here; when it gives
  // null, each frame is written as its bare address.
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, n), &std::free);
  for (int i = 0; i < n; ++i) {
    entry += "\r\n  ";
    if (symbols) {
      entry += SystemTextToProgram(symbols.get()[i]);
    } else {
      char address[32];
      std::snprintf(address, sizeof address, "%p", frames[i]);
      entry += address;
    }
  }
  return entry;
}

void cvErrorHandler3T_Initialize() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // Truncating to 32 bits makes the count wrap about every 49.7 days of uptime.
  ProgStartTicks = static_cast<uint32_t>(ms);
  std::set_terminate(RecordAndEnd);
}

}  // namespace quarnel
