// services/p25app.h: the P25 application services' handlers of the UI's indication requests and of the radio services' notices.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void p25ind_on_1c6e(TaskMessage *message);
void p25ind_on_1ca0(TaskMessage *message);
void p25ind_on_1ca1(TaskMessage *message);
void p25ind_set_option(u8 option);
void p25app_on_1ca2(void);
void p25app_on_2000(void);
