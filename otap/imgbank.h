// otap/imgbank.h: the boot-image bank controller.
//
// imgbank_init and imgbank_read_state: once each, from the start routine, after the SPI flash
// driver's start.
#pragma once
#include "platform/types.h"

void imgbank_init(void);
void imgbank_read_state(void);
