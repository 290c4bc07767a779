// features/feat_status_feature.cpp: the status-record and serial-command feature's handlers.
#include "features/feat_status.h"

// No radio feature holds status sends back, so the check never blocks and the end of a status
// request needs nothing further.
u32 feat_status_check(void) { return 0; }
void feat_status_done(u32) {}
