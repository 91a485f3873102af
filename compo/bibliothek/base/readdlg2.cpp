#include "readdlg2.h"

#include <cstdlib>
#include <ctime>

namespace quarnel {

std::string sScanPathFromKVA;

void readdlg2_Initialize() { std::srand(static_cast<unsigned>(std::time(nullptr))); }

void readdlg2_Finalize() { sScanPathFromKVA.clear(); }

}  // namespace quarnel
