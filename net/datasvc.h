// net/datasvc.h: the data services' start and their handlers of the UI's data requests.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void datasvc_init(void);
// The reference of a new data transmission (never 0).
u16 datasvc_new_reference(const u8 *data, u32 length, u32 target, u32 own_unit, u32 flag,
                          u16 channel);
void datasvc_on_1d67(TaskMessage *message);
void datasvc_on_1d7d(void);
