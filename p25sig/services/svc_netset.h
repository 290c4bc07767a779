// p25sig/services/svc_netset.h: the supplementary services' per-network setting.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

constexpr u32 SVC_FIELD_NETWORK_SETTING = 0x1156A;

// Stores the network's supplementary-service setting (field 0x1156A; 0 when the network does not
// hold it) for the current network; svc_network_setting reads what was stored.
void svc_load_network_setting(u16 network);
u32 svc_network_setting(void);
