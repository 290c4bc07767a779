// services/rsvc_ident.cpp
#include "services/rsvc_ident.h"

// MINIMAL BODY until identity texts are built: nothing is answered.
void rsvc_reply_identity_text(TaskMessage *) {}
