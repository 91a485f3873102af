#pragma once
// Start of the recognition statistics: the decimal separator of every number
// formatting of the process is "." and the statistics counter starts at 0.

namespace quarnel {

// The recognition statistics counter. Nothing in this program counts.
extern int OcrStatistik;

// Start of this unit: sets the C library's numeric locale to "C" (decimal
// separator "."; the program's own number formatting is locale-free anyway) and
// OcrStatistik to 0. The unit has no exit work.
void ST_RECHT_Initialize();

}  // namespace quarnel
