// services/ufn_entries.h: the radio services' entries of the user functions: the held request of
// user functions 2 and 3 and the audio output of user function 27.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// Mode 0 (function 2) or 1 (function 3, kept until its release) for the selection. A press while
// a request runs does nothing; a selection that is no configured channel is refused (UI event 2
// value 6); a start is UI event 2 value 0 and its end on release UI event 2 value 1.
void sreq_fn_request_press(u32 mode, u16 selection);
void sreq_fn_request_release(u16 selection);
u8 sreq_fn_request_active_for(u16 selection);  // 1 while the held request runs for it
// 1 the normal audio output, 0 the alternate one: kept, and posted to the CP task.
void radio_set_audio_alt(u8 value);
u8 radio_audio_alt(void);

// ---------------------------------------------------------------------------------------------
// For tests: no held request, the normal output.
void sreq_fn_request_reset_for_tests(void);
