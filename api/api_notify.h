// api/api_notify.h: the notifications group: notifications/v0 (POST creates a notification) and
// one observable resource per notification, "notifications/v0/<handle>" (PUT shows and keeps it
// fresh, GET reads its state, DELETE gives it up). The UI shows it (0x1D57), reports shown,
// refused and closed (0x1D58), and closes one whose owner stopped refreshing it on request
// (0x1D59, answered by 0x1D5A). A notification not refreshed for 10 s is closed, and once off the
// display it is removed.
//
// Handles come from a counter and are never reused while their notification lives; the
// resource's last path segment is the handle in lower-case hexadecimal. A UI message for a
// handle that no longer lives is ignored.
//
// Calls: PERS task (11).
#pragma once
#include "api/coap/coap.h"
#include "api/coap/coap_resource.h"
#include "platform/types.h"

constexpr u32 API_NOTIFY_MAX = 5;
constexpr u32 API_NOTIFY_STALE_MS = 9999;       // older than this: close request or removal
constexpr u32 API_NOTIFY_HOUSEKEEPING_MS = 5000;

enum : u32 {
    API_NOTIFY_CREATED = 0,
    API_NOTIFY_SHOW_REQUESTED = 1,
    API_NOTIFY_SHOWN = 2,
    API_NOTIFY_CLOSED = 3,
    API_NOTIFY_FAILED = 4,
};

int api_notifications_handler(CoapMessage *request, CoapMessage *response);
int api_notification_handler(CoapMessage *request, CoapMessage *response);
int api_notification_observe(CoapObserver *observer, CoapMessage *notification);

// The UI's messages, as copied by the group's event handler (20 and 24 bytes).
void api_notification_on_ui_event(const u8 *message);
void api_notification_on_close_reply(const u8 *message);
void api_notifications_housekeeping(void);

// The display type of a pb_Notification type 0..5.
u32 api_notification_display_type(u32 type);

// For tests: the live notifications' count and the state of the one with this handle (255 when
// none lives).
u32 api_notifications_count(void);
u32 api_notification_state(u32 handle);
void api_notifications_test_reset(void);

enum : s32 {
    API_EVLOG_NOTIFY_STALE = 14160,    // a UI message for a handle that no longer lives (id, handle)
    API_EVLOG_NOTIFY_UI = 14161,       // a UI message that does not fit the state (state, event)
    API_EVLOG_NOTIFY_CHANGED = 14162,  // the observers could not be told (result)
    API_EVLOG_NOTIFY_ENCODE = 14163,   // the status could not be encoded
};
