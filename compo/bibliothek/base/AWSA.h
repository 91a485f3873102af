#pragma once
// Cosine tables of the product family's image routines. Nothing in this program
// reads them; the start section fills them all the same.

namespace quarnel {

// CosTab16[i][j] = cos((2i + 1) * j * pi / 32), CosTab17[i][j] = cos((2i + 1) *
// j * pi / 34), for i, j = 0 .. 18.
extern float CosTab16[19][19];
extern float CosTab17[19][19];
extern bool TestDataLoaded;

// Fills both tables (computed in long double, stored as float) and clears
// TestDataLoaded.
void InitWSA();

// Start of this unit: InitWSA. The unit has no exit work.
void AWSA_Initialize();

}  // namespace quarnel
