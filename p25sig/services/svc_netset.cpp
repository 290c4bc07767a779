// p25sig/services/svc_netset.cpp
// MINIMAL BODY until the supplementary services read their per-network setting: nothing is
// stored, no reader asks for it yet.
#include "p25sig/services/svc_netset.h"

void svc_load_network_setting(u16 network) { (void)network; }
