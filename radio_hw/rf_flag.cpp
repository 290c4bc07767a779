// radio_hw/rf_flag.cpp: the RF layer's flag byte.
//
// No RF operation of this radio sets the flag byte, so it reads as clear and the signal strength
// is always reported.
#include "radio_hw/rf_level.h"

u8 rf_flag_get(void) { return 0; }
