// services/sglue.cpp
#include "services/sglue.h"

// MINIMAL BODY until the service glue is built: nothing happens.
void sglue_on_1c7e(u8, u8, u8) {}
void sglue_on_1cad(TaskMessage *) {}
