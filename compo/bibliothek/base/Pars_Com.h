#pragma once
// The link to the product family's communication devices. This program never
// opens one: the flag stays false and no communication object exists, so the
// exit only clears the flag.

#include <memory>

namespace quarnel {

// A communication object of the product family. Nothing in this program creates
// one; the type exists so that the exit can release one that was set.
class TComCom {
 public:
  virtual ~TComCom() = default;
};

extern bool COM_KommunikationOffen;
extern std::unique_ptr<TComCom> tmpCC;

// Clears COM_KommunikationOffen; frees the communication object when one exists
// and answers true, else answers false.
bool PROD_COM_CLOSE();

// Exit of this unit: PROD_COM_CLOSE. The unit has no start work.
void Pars_Com_Finalize();

}  // namespace quarnel
