#include "DesignF.h"

#include "cvIO.h"

namespace quarnel {

std::string KVAPath = ".\\";

void DesignF_Initialize() { KVAPath = ExecutablePath(); }

void DesignF_Finalize() { KVAPath.clear(); }

}  // namespace quarnel
