// The executable holds only this hand-over; the program lives in quarnel_app.
#include "Quarnel.h"

int main(int argc, char** argv) { return quarnel::QuarnelMain(argc, argv); }
