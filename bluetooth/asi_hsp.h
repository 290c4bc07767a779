// bluetooth/asi_hsp.h: the headset audio gateway wrapper: the kit's headset audio-gateway
// handle, the headset connection service and the audio link requests.
//
// Calls: asiHspAg_init and asiHspAg_Finalize in task 12 (the interface's start and shutdown).
#pragma once
#include "platform/types.h"

void asiHspAg_init(void);
void asiHspAg_Finalize(void);
