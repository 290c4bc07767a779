// services/ufn_entries.cpp
#include "services/ufn_entries.h"

// MINIMAL BODY until the service-request manager's held request is built: none runs.
void sreq_fn_request_press(u32, u16) {}
void sreq_fn_request_release(u16) {}
u8 sreq_fn_request_active_for(u16) { return 0; }
// MINIMAL BODY until the radio state's audio output choice is built: the output stays.
void radio_set_audio_alt(u8) {}
