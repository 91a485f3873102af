#include "cvErrorHandler3T.h"

#include <time.h>

namespace quarnel {

uint32_t ProgStartTicks = 0;

void cvErrorHandler3T_Initialize() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  ProgStartTicks = static_cast<uint32_t>(ms);
  // Exception tracking: no counterpart here (see the header).
}

}  // namespace quarnel
