/*
 * Fixes the process's numeric locale to "C" and zeroes the statistics counter at start.
 */
#include "ST_RECHT.h"

#include <clocale>

namespace quarnel {

int OcrStatistik = 0;

void ST_RECHT_Initialize() {
  std::setlocale(LC_NUMERIC, "C");
  OcrStatistik = 0;
}

}  // namespace quarnel
