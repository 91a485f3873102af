#include "readdlg2.h"

#include <cstdlib>
#include <ctime>
#include <utility>

#include "UnitImages.h"

namespace quarnel {

std::string sScanPathFromKVA;
TFormImages* readdlg2::FormImages = nullptr;

void readdlg2_Initialize() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  delete std::exchange(readdlg2::FormImages, new TFormImages());
}

void readdlg2_Finalize() {
  delete std::exchange(readdlg2::FormImages, nullptr);
  sScanPathFromKVA.clear();
}

}  // namespace quarnel
