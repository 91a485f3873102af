/*
 * Holds the communication-open flag and the communication object; closing clears the flag and
 * frees the object when one exists.
 */
#include "Pars_Com.h"

namespace quarnel {

bool COM_KommunikationOffen = false;
std::unique_ptr<TComCom> tmpCC;

bool PROD_COM_CLOSE() {
  COM_KommunikationOffen = false;
  if (!tmpCC) return false;
  tmpCC.reset();
  return true;
}

void Pars_Com_Finalize() { PROD_COM_CLOSE(); }

}  // namespace quarnel
