// services/p25app.cpp
#include "services/p25app.h"

// MINIMAL BODY until the P25 application services are built: their requests are taken and nothing happens.
void p25ind_on_1c6e(TaskMessage *) {}
void p25ind_on_1ca0(TaskMessage *) {}
void p25ind_on_1ca1(TaskMessage *) {}
void p25ind_set_option(u8) {}
void p25app_on_1ca2(void) {}
void p25app_on_2000(void) {}
