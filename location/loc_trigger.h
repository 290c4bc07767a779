// location/loc_trigger.h: the position triggers: standing requests of clients to be told when the
// radio's position, motion or receiver state changes as they asked.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// Evaluates every trigger against the current fix; called after each processed RMC or GGA
// sentence and when the receiver has been silent for the no-data period.
u32 loc_trigger_evaluate_all(void);
