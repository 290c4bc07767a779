// ui/engine/ui_event.cpp
#include "ui/engine/ui_event.h"



// MINIMAL BODY until this component is built: does nothing.
void UiPostEvent(u8, u32, u32) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_post_event_record(const UiEvent *) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_post_event_code5(void) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_post_event_code6(void) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_post_event_start(u32) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_post_event_stop(u32) {}
// MINIMAL BODY until this component is built: does nothing.
u8 ui_event_exclusive(u8, u32, u32) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
void ui_post_event_ended(u32) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_events_enable(void) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_events_disable(void) {}
// MINIMAL BODY until this component is built: does nothing.
u8 ui_events_enabled(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_events_group_open(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_events_group_close(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_events_group_is_open(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
void ui_handle_event(const UiEvent *) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_event_run(const UiEvent *) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_event_step(u32, u8, u32) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_event_start(u32, u32) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_event_stop(u32, u32) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_event_finished(u32) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_event_tone_kind2(const UiEvent *) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_event_tone_start(u32) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_event_tone_stop(u32) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_tone_request(u16, u32) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_tone_request_ex(u16, u16, u32, u32) {}
// MINIMAL BODY until this component is built: does nothing.
u32 ui_event_exclusive_current(void) { return 0; }
