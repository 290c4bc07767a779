// features/feat_responder.cpp
#include "features/feat_responder.h"

// The table-driven responder machine is not initialised in this radio, so its events are ignored
// (as they are before initialisation) and a slot-4 procedure's end finds no state 9 or 15 to act in.
void feat_responder_event(u32) {}
void feat_responder_procedure_ended(void) {}
// A finished local procedure needs no feature step.
void feat_procedure_notice(u32, u32) {}
