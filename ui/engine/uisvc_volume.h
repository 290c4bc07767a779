// ui/engine/uisvc_volume.h: the radio's volume level (0 to 255) for the front panel: kept in NV
// item 111, stepped by the volume keys in steps of 20 down to a configured minimum, and sent to
// the PERS task (UI message 0x1CBF) on every change; a board's volume knob reports through the
// HAL (0x1D12 to the PERS task).
//
// NV item 111 is written only on a change, at most once a minute, and at power-down through the
// deferred writers' flush.
//
// Calls: the UIMMI_ENGINE task, except uisvc_volume_knob_report (the HAL task).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/engine/uimsg_head.h"

constexpr u32 UISVC_VOLUME_NV_ITEM = 111;
constexpr u8 UISVC_VOLUME_STEP = 20;
constexpr u32 UISVC_VOLUME_FIELD_MINIMUM = 0x22201;
constexpr u32 UISVC_VOLUME_FIELD_KNOB_BASE = 0x22205;
constexpr u16 UISVC_VOLUME_KNOB_BASE_DEFAULT = 2;  // without database 2
constexpr u8 UISVC_VOLUME_NO_HEAD = 8;

namespace uimsg_1cbf {  // the level, to the PERS task
constexpr MessageId ID = 0x1CBF;
constexpr u32 BYTES = 20;
constexpr u32 ZERO = 12;   // u32 0
constexpr u32 HEAD = 16;   // u8: the node code of the level's control head
constexpr u32 LEVEL = 17;  // u8
constexpr UimsgField FIELDS[] = {{ZERO, 4, true}, {HEAD, 1}, {LEVEL, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1cbf
namespace uimsg_1d12 {  // a knob or radio-side level report
constexpr MessageId ID = 0x1D12;
constexpr u32 BYTES = 20;
constexpr u32 LEVEL = 12;   // u8
constexpr u32 SOURCE = 16;  // u32: 1 for a report of kind 1, else 0
constexpr UimsgField FIELDS[] = {{LEVEL, 1}, {SOURCE, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d12

// uisvc_volume_init is declared in uisvc.h (the start of operation).
u8 uisvc_volume_scale(u32 step);
u8 uisvc_volume_step(u8 up);
void uisvc_volume_send(u8 level);
void uisvc_volume_send_current(void);
// The level goes to the radio side in the operating states (ui_param_radio_kind_get) 0, 1, 2 and
// 5 only.
u32 uisvc_volume_maybe_send(u32 value, u32 send);
void uisvc_volume_on_report(const TaskMessage *msg);
void uisvc_volume_knob_start(u8 minimum, u8 base);
void uisvc_volume_knob_report(u32 level, u32 kind);
void uisvc_mark_set(void);
u8 uisvc_mark(void);

// The control head the level is sent for: 1 and its node code, or 0 and UISVC_VOLUME_NO_HEAD.
u8 ui_level_head_node(u8 *node);
// For tests and the audio resource: the level and minimum.
u8 uisvc_volume_level(void);
u8 uisvc_volume_minimum(void);
void uisvc_volume_reset_for_tests(void);

enum : s32 {
    UISVC_EVLOG_VOLUME_SCALE = 415,  // a knob base step above 20 (the step): scaled anyway
};
