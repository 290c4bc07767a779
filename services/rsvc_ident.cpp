// services/rsvc_ident.cpp
#include "services/rsvc_ident.h"

// MINIMAL BODY until identity texts and signal-strength reports are built: nothing is answered.
void rsvc_reply_identity_text(TaskMessage *) {}
void rsvc_rssi_set_flag0(u32) {}
