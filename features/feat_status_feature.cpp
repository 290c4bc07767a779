// features/feat_status_feature.cpp: the status-record and serial-command feature's handlers.
#include "features/feat_status.h"

// MINIMAL BODY until the radio features' status sends are built: nothing blocks a status send.
u32 feat_status_check(void) { return 0; }
void feat_status_done(u32) {}
