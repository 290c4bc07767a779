// keys/kfl_link.h: the key-fill text link on the key-fill port: single command characters and
// key-fill frames carried as pairs of hex digits. The key-fill link drives it with link events.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// A link event (keys/kfd_frame.h: KFD_PORT_*): 0 and 5 nothing; 1..4 errors that end the
// connection; 6 a reply frame is ready; 7 the same, and the reply ends the exchange.
void kfl_link_event(u32 code);

// For tests: the number of link events so far and the last one.
u32 kfl_link_events_for_tests(u32 *last);
void kfl_link_reset_for_tests(void);
