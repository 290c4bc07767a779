// features/feat_responder.cpp
#include "features/feat_responder.h"

// MINIMAL BODY until the radio features' responder machine is built: the event is not taken.
void feat_responder_event(u32) {}
// MINIMAL BODY until the radio features' responder machine is built: nothing waits for the end.
void feat_responder_procedure_ended(void) {}
// MINIMAL BODY until the radio features' procedure notice is built: nothing is told.
void feat_procedure_notice(u32, u32) {}
