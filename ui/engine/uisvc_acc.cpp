// ui/engine/uisvc_acc.cpp
#include "ui/engine/uisvc_acc.h"

// MINIMAL BODY until the accessory outputs are built: nothing happens.
void uisvc_acc_on_release(const TaskMessage *) {}
