// ui/engine/uisvc_selector.h: the rotary selectors. Selector 0 has 16 positions and may run as an
// endless (relative) control; selector 1 has 3. The HAL's settled changes become selector events
// (0x1CB9); a main unit keeps each selector's last position, lets an outside request set
// (kind 6) or release (kind 7) a position, and hands absolute positions and relative steps to the
// engine by the mode the engine gave the selector. A main unit also learns the remote head's
// selectors (0x1CB6, 0x1CB7) and asks one for its position (0x1CB8); a remote head answers them.
//
// Layouts (after the 12-byte UI message head, big-endian):
//   0x1CB7 (20 bytes): u32 selector index at 12, u8 positions at 16, u8 option at 17.
//   0x1CB8 (28 bytes): u32 index at 12, u32 0 at 16 (else ignored), u8 action at 20 (0 report the
//          position, 1 re-read the selector), u32 event kind of the report at 24.
//   0x1CB9 (28 bytes): u32 index at 12, u32 kind at 16 (1 first report, 2 change, 6 set from
//          outside, 7 outside setting released), u32 relative at 20, u8 position at 24, s16 steps
//          at 26 (negative counter-clockwise).
//   0x1C5D (16 bytes, to PERS): to node 3, u32 2 at 12: a selector changed.
//   0x805B (20 bytes, to the engine): u32 step value at 12, s16 steps at 16.
//
// Calls: uisvc_on_selector_change in the task the HAL reports changes in (IO_HI), and at the
// callback's installation in the engine; everything else the UIMMI_ENGINE task (8).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId UIMSG_SELECTOR_REPORT = 0x1CB7;
constexpr MessageId UIMSG_SELECTOR_REQUEST = 0x1CB8;
constexpr MessageId UIMSG_SELECTOR_CHANGED = 0x1C5D;
constexpr MessageId UIENG_MSG_SELECTOR_STEPS = 0x805B;
constexpr u32 UISVC_SELECTOR_EVENT_BYTES = 28;
constexpr u32 UISVC_SELECTOR_REPORT_BYTES = 20;
constexpr u32 UISVC_SELECTOR_REQUEST_BYTES = 28;
constexpr u32 UISVC_SELECTOR_FIELD_OPTION = 0x30302;
constexpr u32 UISVC_SELECTOR_FIELD_SECOND = 0x30303;
constexpr u32 UISVC_SELECTOR_NOTICE = 286;

enum : u32 {
    UISVC_SELECTOR_KIND_FIRST = 1,
    UISVC_SELECTOR_KIND_CHANGE = 2,
    UISVC_SELECTOR_KIND_SET = 6,
    UISVC_SELECTOR_KIND_RELEASE = 7,
};

void uisvc_selectors_init(void);
u8 uisvc_selector_fitted(u32 index);
u8 uisvc_selector_available(u32 index);
u8 uisvc_selector_positions(u32 index);  // 0 for an index above 1
void uisvc_selector_set_mode(u32 index, u8 mode);
u8 uisvc_selector_mode(u32 index);
void uisvc_selector_set_disabled(u32 index, u8 disabled);
void uisvc_selector_set_relative(u8 on);
u8 uisvc_selector_relative(u32 index);
u8 uisvc_selector_stored(u32 index);  // the last position taken from an event
void uisvc_selector_refresh(u32 index, u32 kind);

void uisvc_on_selector_change(u32 index, u32 position, u32 direction, u32 steps);
void uisvc_on_selector_query(const TaskMessage *msg);    // 0x1CB6 on a remote head
void uisvc_on_selector_report(const TaskMessage *msg);   // 0x1CB7 on a main unit
void uisvc_on_selector_request(const TaskMessage *msg);  // 0x1CB8 on a remote head
void uisvc_on_selector_event(const TaskMessage *msg);    // 0x1CB9 on a main unit

void uimsg_send_selector_request(u32 index, u32 zero, u8 action, u32 kind);
void uimsg_send_selector_event(u32 index, u32 kind, u32 relative, u8 position, s16 steps);
