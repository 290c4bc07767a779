// bluetooth/asi_hsp.cpp
#include "bluetooth/asi_hsp.h"

// MINIMAL BODY until the headset audio gateway wrapper is built: no headset handle exists.
void asiHspAg_init(void) {}

// MINIMAL BODY until the headset audio gateway wrapper is built: there is no handle to close.
void asiHspAg_Finalize(void) {}
