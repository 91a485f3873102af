#pragma once
// The one record `rSimVar` through which a script runtime reaches its variable
// stores (SimStrList.h), together with the database logins and folders such a
// runtime needs. The stores exist between SimVariables_Initialize() and
// SimVariables_Finalize() (the start order calls them); nothing else creates or
// frees them.

#include <memory>
#include <string>

#include "SimStrList.h"

namespace quarnel {

class TODBCConnection;

// One database login of a script runtime. `conn` is borrowed, never freed here.
struct TRSimDatabase {
  std::string UID;
  std::string PWD;
  std::string name;
  TODBCConnection* conn = nullptr;
};

struct TRSimDBConnect {
  TRSimDatabase KOVA;
  TRSimDatabase Codes;
  TRSimDatabase RAZ;
};

struct TRSimVar {
  TRSimDBConnect DB;
  std::string DirKova;
  std::string DirAS;
  std::string DirAM;
  std::string DirAL;
  std::string DirITSRuntime;
  std::string DirCustomerInclude;
  std::string DirCVStandardInclude;
  std::unique_ptr<TSimInt> simInt;
  std::unique_ptr<TSimBits> simBits;
  std::unique_ptr<TSimStrList> simList;
  std::unique_ptr<TSimStrList> simITSList;
  std::unique_ptr<TSimBits> simITSBit;
  std::unique_ptr<TSimStrList> simAnaList;
  std::unique_ptr<TSimBits> simAnaBit;
  std::unique_ptr<TSimIntList> simITSIntList;
  std::unique_ptr<TSimIntList> simAnaIntList;
  std::unique_ptr<TSimStrList> simITSFieldMappingList;
  std::unique_ptr<TSimStrList> simANAFieldMappingList;
  std::unique_ptr<TSimStrList> simCVSList;
  std::unique_ptr<TSimStrList> simSSTList;
  std::unique_ptr<TSimBits> simSSTBit;
  std::unique_ptr<TSimStrList> simProgramList;
};

extern TRSimVar rSimVar;

// Start: creates the fifteen stores (the integer 0, bit strings of 63 bits,
// empty lists; the integer lists default to -1), empties the name of the KOVA
// login and forgets the three connections. A store left from an earlier start
// is replaced.
void SimVariables_Initialize();
// Exit: frees the stores, forgets the connections without freeing them and
// empties every text of the record.
void SimVariables_Finalize();

}  // namespace quarnel
