// features/feat_radio_event.h: radio events: numbered events fanned out to a small list of
// listeners. The list is created at PERS start-up (feat_radio_event_init); before that additions
// are refused and notifications do nothing. The meaning of each number is agreed between its
// sender and its listeners (channel context changes 0 to 3, radio services 2, emergency and
// receive modes 6 to 9, packet-data ports and links 4, 5, 0x1F, 0x20).
//
// Calls: any task. The list is guarded by a kernel mutex taken for each add, remove and notify;
// listeners run in the notifying task with it held and must not add or remove listeners.
#pragma once
#include "platform/types.h"

using RadioEventListener = void (*)(u32 event);

void feat_radio_event_init(void);  // once, at PERS start-up
// 1 when the list exists (fn appended unless already there), else 0.
u32 feat_radio_event_add_listener(RadioEventListener fn);
void feat_radio_event_remove_listener(RadioEventListener fn);
void feat_radio_event_notify(u32 event);

// ---------------------------------------------------------------------------------------------
// For tests.
u32 feat_radio_event_listener_count(void);
void feat_radio_event_reset_for_tests(void);
