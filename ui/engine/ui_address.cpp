// ui/engine/ui_address.cpp
#include "ui/engine/ui_address.h"

// MINIMAL BODY until the address report is built: nothing happens.
void ui_on_address_report(const TaskMessage *) {}
