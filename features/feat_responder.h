// features/feat_responder.h: the radio features' responder machine as the service procedures
// reach it (an emergency offer and the radio check of slot 4), and the features' notice of a
// finished local procedure (message 0x1403).
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// One event (0..15) for the responder machine: 9 an emergency offer of subtype 0, 7 of subtype 1.
void feat_responder_event(u32 event);
// The slot-4 procedure ended.
void feat_responder_procedure_ended(void);
// A local procedure finished with (result, code) and no user request waits.
void feat_procedure_notice(u32 result, u32 code);
