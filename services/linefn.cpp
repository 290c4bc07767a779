// services/linefn.cpp
#include "services/linefn.h"

// MINIMAL BODY until the accessory line functions are built: nothing is kept.
void linefn_keep_restore_byte(TaskMessage *) {}
void linefn_keep_restore_value(TaskMessage *) {}
