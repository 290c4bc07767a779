// p25sig/services/svc_netset.h: the supplementary services' per-network setting.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// Stores the network's supplementary-service setting (field 0x1156A) for the current network.
void svc_load_network_setting(u16 network);
