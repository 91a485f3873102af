// The start and exit sections of the script-variable record.

#include <gtest/gtest.h>

#include <string>

#include "SimVariables.h"

namespace quarnel {
namespace {

TODBCConnection* FakeConnection() {
  // Never dereferenced: the record only borrows connections.
  static int marker;
  return reinterpret_cast<TODBCConnection*>(&marker);
}

TEST(SimVariablesTest, StartCreatesEmptyStores) {
  SimVariables_Initialize();
  const TRSimVar& v = rSimVar;
  ASSERT_TRUE(v.simInt);
  EXPECT_EQ(v.simInt->FIdx, 0);
  for (TSimBits* b : {v.simBits.get(), v.simITSBit.get(), v.simAnaBit.get(), v.simSSTBit.get()}) {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Fcount, 63);
    EXPECT_EQ(b->FBits, std::string(63, '0'));
  }
  for (TSimStrList* l :
       {v.simList.get(), v.simITSList.get(), v.simAnaList.get(), v.simITSFieldMappingList.get(),
        v.simANAFieldMappingList.get(), v.simCVSList.get(), v.simSSTList.get(), v.simProgramList.get()}) {
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->Count(), 0);
    EXPECT_EQ(l->InternIterator(), 0);
  }
  for (TSimIntList* l : {v.simITSIntList.get(), v.simAnaIntList.get()}) {
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->Count(), 0);
    EXPECT_EQ(l->First(), -1);
  }
  SimVariables_Finalize();
}

TEST(SimVariablesTest, StartForgetsKovaNameAndConnectionsOnly) {
  rSimVar.DB.KOVA.name = "kova";
  rSimVar.DB.KOVA.UID = "u";
  rSimVar.DB.Codes.name = "codes";
  rSimVar.DirKova = "/opt/kova";
  for (TRSimDatabase* db : {&rSimVar.DB.KOVA, &rSimVar.DB.Codes, &rSimVar.DB.RAZ})
    db->conn = FakeConnection();
  SimVariables_Initialize();
  EXPECT_EQ(rSimVar.DB.KOVA.name, "");
  EXPECT_EQ(rSimVar.DB.KOVA.UID, "u");
  EXPECT_EQ(rSimVar.DB.Codes.name, "codes");
  EXPECT_EQ(rSimVar.DirKova, "/opt/kova");
  for (TRSimDatabase* db : {&rSimVar.DB.KOVA, &rSimVar.DB.Codes, &rSimVar.DB.RAZ})
    EXPECT_EQ(db->conn, nullptr);
  SimVariables_Finalize();
}

TEST(SimVariablesTest, ExitFreesStoresAndEmptiesTheRecordWithoutTouchingConnections) {
  SimVariables_Initialize();
  TRSimVar& v = rSimVar;
  v.simList->Add("x");
  for (TRSimDatabase* db : {&v.DB.KOVA, &v.DB.Codes, &v.DB.RAZ}) {
    db->UID = "dba";
    db->PWD = "secret";
    db->name = "dsn";
    db->conn = FakeConnection();  // freeing it would crash
  }
  for (std::string* dir : {&v.DirKova, &v.DirAS, &v.DirAM, &v.DirAL, &v.DirITSRuntime, &v.DirCustomerInclude,
                           &v.DirCVStandardInclude})
    *dir = "/x";

  SimVariables_Finalize();
  EXPECT_FALSE(v.simInt || v.simBits || v.simITSBit || v.simAnaBit || v.simSSTBit || v.simList ||
               v.simITSList || v.simAnaList || v.simITSIntList || v.simAnaIntList ||
               v.simITSFieldMappingList || v.simANAFieldMappingList || v.simCVSList || v.simSSTList ||
               v.simProgramList);
  for (TRSimDatabase* db : {&v.DB.KOVA, &v.DB.Codes, &v.DB.RAZ}) {
    EXPECT_EQ(db->conn, nullptr);
    EXPECT_EQ(db->UID + db->PWD + db->name, "");
  }
  for (std::string* dir : {&v.DirKova, &v.DirAS, &v.DirAM, &v.DirAL, &v.DirITSRuntime, &v.DirCustomerInclude,
                           &v.DirCVStandardInclude})
    EXPECT_EQ(*dir, "");

  // A second start after the exit builds fresh stores.
  SimVariables_Initialize();
  ASSERT_TRUE(v.simList);
  EXPECT_EQ(v.simList->Count(), 0);
  SimVariables_Finalize();
}

}  // namespace
}  // namespace quarnel
