// services/lreq.cpp
#include "services/lreq.h"

// MINIMAL BODY until the call notices are built: nothing is shown.
void svc_call_notice_build(const NetOffer *) {}
// MINIMAL BODY until the network's inhibit commands are built: the command is not taken.
void svc_inhibit_command(const NetOffer *) {}
