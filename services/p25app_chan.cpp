// services/p25app_chan.cpp
// MINIMAL BODY until the P25 application services take the channel apply's notices (the
// emergency service's network flag, a new trunked channel): the emergency service reports itself
// not enabled, and the notices change nothing.
#include "services/p25app_chan.h"

u32 p25app_emergency_service_enabled(void) { return 0; }
void p25app_emergency_network_flag(u8 flag) { (void)flag; }
void p25app_trunk_channel_changed(u16 channel) { (void)channel; }
