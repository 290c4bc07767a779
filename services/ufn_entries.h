// services/ufn_entries.h: the radio services' entries of the user functions: the held request of
// user functions 2 and 3 and the audio output of user function 27.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// Mode 0 (function 2) or 1 (function 3, kept until its release) for the selection.
void sreq_fn_request_press(u32 mode, u16 selection);
void sreq_fn_request_release(u16 selection);
u8 sreq_fn_request_active_for(u16 selection);  // 1 while the held request runs for it
// 1 the normal audio output, 0 the alternate one.
void radio_set_audio_alt(u8 value);
