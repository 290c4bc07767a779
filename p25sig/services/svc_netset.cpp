// p25sig/services/svc_netset.cpp
#include "p25sig/services/svc_netset.h"

#include "p25sig/services/svc.h"

namespace {
u32 g_setting = 0;
}  // namespace

void svc_load_network_setting(u16 network) { g_setting = svc_cfg_value(SVC_FIELD_NETWORK_SETTING, network); }

u32 svc_network_setting(void) { return g_setting; }
