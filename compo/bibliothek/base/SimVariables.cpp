/*
 * Owns rSimVar, the record through which a script runtime reaches its variable stores, database
 * logins and folders. The start creates every store afresh, replacing any earlier one, and forgets
 * the connections. The exit frees the stores and empties every login and folder text.
 */
#include "SimVariables.h"

#include <initializer_list>

namespace quarnel {

TRSimVar rSimVar;

void SimVariables_Initialize() {
  TRSimVar& v = rSimVar;
  v.simInt = std::make_unique<TSimInt>(0);
  // The 63 is passed on as given; TSimBits substitutes 64 only for a count below 1.
  v.simBits = std::make_unique<TSimBits>(63);
  v.simITSBit = std::make_unique<TSimBits>(63);
  v.simSSTBit = std::make_unique<TSimBits>(63);
  v.simAnaBit = std::make_unique<TSimBits>(63);
  v.simList = std::make_unique<TSimStrList>();
  v.simCVSList = std::make_unique<TSimStrList>();
  v.simITSList = std::make_unique<TSimStrList>();
  // Missing or unreadable entries of the two integer lists read as -1.
  v.simITSIntList = std::make_unique<TSimIntList>(-1);
  v.simAnaIntList = std::make_unique<TSimIntList>(-1);
  v.simAnaList = std::make_unique<TSimStrList>();
  v.simSSTList = std::make_unique<TSimStrList>();
  v.simProgramList = std::make_unique<TSimStrList>();
  v.simITSFieldMappingList = std::make_unique<TSimStrList>();
  v.simANAFieldMappingList = std::make_unique<TSimStrList>();
  // Only the KOVA name is cleared here; UID and PWD of every login are cleared only at the exit.
  v.DB.KOVA.name.clear();
  v.DB.KOVA.conn = nullptr;
  v.DB.Codes.conn = nullptr;
  v.DB.RAZ.conn = nullptr;
}

void SimVariables_Finalize() {
  TRSimVar& v = rSimVar;
  v.simInt.reset();
  v.simBits.reset();
  v.simITSBit.reset();
  v.simAnaBit.reset();
  v.simSSTBit.reset();
  v.simList.reset();
  v.simITSList.reset();
  v.simAnaList.reset();
  v.simITSIntList.reset();
  v.simAnaIntList.reset();
  v.simITSFieldMappingList.reset();
  v.simANAFieldMappingList.reset();
  v.simCVSList.reset();
  v.simSSTList.reset();
  v.simProgramList.reset();
  // Connections are borrowed, so they are only set to null and never freed.
  for (TRSimDatabase* db : {&v.DB.KOVA, &v.DB.Codes, &v.DB.RAZ}) {
    db->conn = nullptr;
    db->UID.clear();
    db->PWD.clear();
    db->name.clear();
  }
  for (std::string* dir : {&v.DirKova, &v.DirAS, &v.DirAM, &v.DirAL, &v.DirITSRuntime, &v.DirCustomerInclude,
                           &v.DirCVStandardInclude})
    dir->clear();
}

}  // namespace quarnel
