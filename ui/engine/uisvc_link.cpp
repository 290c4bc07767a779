// ui/engine/uisvc_link.cpp
#include "ui/engine/uisvc_link.h"

#include "runtime/task.h"

u32 ui_is_main_unit(void) { return 1; }
u32 ui_frame_mirroring_enabled(void) { return 0; }

// MINIMAL BODY until the remote-head link is built: the head is left as it is.
void uisvc_link_address(u8 *, UiLinkAddress, u8, const TaskMessage *) {}
// MINIMAL BODY until the remote-head link is built: the PERS task.
u32 uisvc_link_target(MessageId, u32) { return TASK_PERS; }
// MINIMAL BODY until the remote-head link is built: the message is sent to the PERS task.
void uisvc_link_send(TaskMessage *message) { msg_send(TASK_PERS, message->id, message); }
// MINIMAL BODY until the remote-head link is built: no message.
TaskMessage *uisvc_link_alloc(MessageId, u32) { return nullptr; }
// MINIMAL BODY until the remote-head link is built: nothing is sent.
void uisvc_link_send_startup_queries(void) {}
// MINIMAL BODY until the display, LED and selector services are built: nothing is sent.
void uimsg_send_display_query(u8) {}
void uimsg_send_led_query(void) {}
void uimsg_send_selector_query(void) {}
void uimsg_send_backlight_curve(const u8 *) {}
void uimsg_send_led_curve(const u8 *) {}
