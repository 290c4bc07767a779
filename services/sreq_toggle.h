// services/sreq_toggle.h: the service-request manager's call-type-1 toggle, run at the issue and
// at the finish of a transmit operation of call type 1.
//
// Calls: the PERS task.
#pragma once

void sreq_call_type1_toggle(void);
