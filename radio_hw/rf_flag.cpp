// radio_hw/rf_flag.cpp: the RF layer's flag byte.
//
// MINIMAL BODY until the RF layer keeps its flag byte: the flag reads as clear, so the signal
// strength is always reported.
#include "radio_hw/rf_level.h"

u8 rf_flag_get(void) { return 0; }
