// net/llc.h: the logical link control of P25 packet data, sending side: the queue of the clients'
// send requests (0x1065), fragments, transmit slots, confirmed delivery.
//
// Calls: the CP task.
#pragma once
#include "runtime/message.h"

// 0x1065 from the packet-data client registry.
void llc_on_send_request(const TaskMessage *message);
