// radio_hw/rf.cpp
#include "radio_hw/rf.h"

// MINIMAL BODY until radio_hw/ is built: there is no RF layer to serve the request.
void rf_message_9001(TaskMessage *message) { (void)message; }
