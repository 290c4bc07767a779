// p25sig/rx/decode_stubs.cpp
#include "p25sig/rx/p25rx.h"

// MINIMAL BODY until the decoders are built.
void p25rx_clear_lc_marker(void) {}
void p25rx_decode_link_control(const u8 *, P25LcRecord *, u32) {}
