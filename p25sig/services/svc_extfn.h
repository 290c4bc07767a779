// p25sig/services/svc_extfn.h: the radio inhibit, uninhibit and radio check services and their
// stop operations.
//
// Calls: the PERS task.
#pragma once
#include "p25sig/services/svc.h"
#include "platform/types.h"

void svc_send_inhibit(u32 target_unit, ServiceCallback callback);
void svc_send_uninhibit(u32 target_unit, ServiceCallback callback);
void svc_send_radio_check(u32 target_unit, ServiceCallback callback);
void svc_extfn_done(void);
void svc_check_done(void);
