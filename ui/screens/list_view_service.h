// ui/screens/list_view_service.h: the list-view service, the PERS task's side of the list
// protocol (layouts in ui/engine/uimsg_list.h): it opens a view for a client, reads entries out of
// it a few at a time, runs the list kind's select and detail operations on an entry, and closes
// the view. Replies go to the PERS task, whose UI-message routing delivers them by destination.
//
// Requests of one view run one at a time: a request that arrives while an earlier one of the same
// view is still walking its list in passes (an open's first scan, a read, a rescan after a change
// notification) waits in the view's queue and runs when that one ends; a close runs at once and
// drops what waits. At most LIST_VIEW_QUEUE_MAX requests (change notifications included) wait
// for one view; a further one is recorded and dropped: only a client that sends faster than its
// view answers meets a full queue, and only its own view loses requests. A request naming a slot that is free or owned by another client (node and
// sub-address) is recorded and refused without a reply, never fatal. A read asks for at most
// LIST_READ_MAX entries whatever count the client sends.
//
// Calls: the PERS task only, from its UI-message dispatcher.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/screens/list_view.h"

constexpr u32 LIST_READ_MAX = 5;  // entries one reply carries
constexpr u32 LIST_KIND_MAX = 62;
constexpr u32 LIST_VIEW_QUEUE_MAX = 8;  // requests waiting for one view

// Event lines.
constexpr s32 LIST_SERVICE_EVLOG_TOO_MANY = 898;  // more entries collected than a reply carries
constexpr s32 LIST_SERVICE_EVLOG_SELECT = 1101;   // a select the view's kind or move did not fit
constexpr s32 LIST_SERVICE_EVLOG_DETAIL = 1102;   // a detail the view's kind or move did not fit
constexpr s32 LIST_SERVICE_EVLOG_SHORT = 1103;    // a request shorter than its layout (id, length)
constexpr s32 LIST_SERVICE_EVLOG_NO_ROOM = 1104;  // the heap could not hold a request's state
// A request dropped because its view's queue is full (id, waiting).
constexpr s32 LIST_SERVICE_EVLOG_QUEUE_FULL = 1106;

// The read request's context: the view's handle and a copy of the request's 68 bytes.
struct ListReadContext {
    ListHandle handle;
    alignas(8) u8 request[68];
};

void list_view_serve_open(const TaskMessage *message);    // 0x1C50 -> 0x1C51
void list_view_serve_read(const TaskMessage *message);    // 0x1C52 -> 0x1C53
void list_view_serve_close(const TaskMessage *message);   // 0x1C54
void list_view_serve_select(const TaskMessage *message);  // 0x1C56 -> by kind (0x1C58 ...)
void list_view_serve_detail(const TaskMessage *message);  // 0x1C57 -> by kind (0x1C1F ...)
// 0x1CAD: list_view_notify_change when word 16 is at most 5.
void list_view_notify_if_small(const TaskMessage *message);
// 0x2C00: clears the list browse overrides, records the browse item, then the change notice.
void list_browse_reset_and_notify(const TaskMessage *message);
// 0x1C80: clears the list browse overrides when word 20 is 1.
void list_browse_reset_on_request(const TaskMessage *message);

// Sends 0x1C55 for slot to (node, sub).
void list_view_send_changed(u8 slot, u8 node, u8 sub);

// The level of an identity or group list entry (100 when none is configured).
void list_id_level(u16 id, u8 *level);
void list_group_level(u16 id, u8 *level);
