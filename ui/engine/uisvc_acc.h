// ui/engine/uisvc_acc.h: the accessory outputs and the kept function states.
//
// The accessory line is switched with HAL requests 0x880A (on) and 0x880B (off) by the call state
// and by the ownership of the accessory outputs, which the control heads arbitrate through the
// platform's ownership adapter; the accessory selector is a three-way output set with HAL requests
// 0x880C to 0x880E from the configuration (0x22203 enable, 0x22204 mode). The state of radio
// function 17 is kept in NV item 87 and asked for again at start (0x1C5B with 17); the state of
// radio function 98 is mirrored in NV item 88 and sent with the query 0x1C5B with 27. Each NV item
// is written on a change, at most once a minute, and at power-down through the NV flush.
//
// Calls: the UIMMI_ENGINE task (8), except uisvc_acc_owner_callback (the ownership adapter, CP
// task) and uisvc_acc_owner_result with the two line switches it makes (PERS task).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId UISVC_HAL_AUX_RESET = 0x8808;
constexpr MessageId UISVC_HAL_ACC_ON = 0x880A;
constexpr MessageId UISVC_HAL_ACC_OFF = 0x880B;
constexpr MessageId UISVC_HAL_SELECT_0 = 0x880C;  // 0x880D and 0x880E select 1 and 2
constexpr u32 UISVC_ACC_FIELD_ENABLE = 0x22203;   // 1 bit
constexpr u32 UISVC_ACC_FIELD_MODE = 0x22204;     // 16 bits: 0, 1, 2
constexpr u32 UISVC_FEAT98_FIELD_ANNOUNCE = 0x2F800;  // instance 5, 1 bit
constexpr u32 UISVC_NV_FEAT17 = 87;
constexpr u32 UISVC_NV_FEAT98 = 88;
constexpr u32 UISVC_FEAT98_RETRY_MS = 200;
constexpr u32 UISVC_NOTICE_FEAT98_ON = 1008;
constexpr u32 UISVC_NOTICE_FEAT98_OFF = 1007;
constexpr u32 UISVC_INDICATOR_FEAT17 = 36;
constexpr MessageId UISVC_MSG_1CC1 = 0x1CC1;  // 20 bytes to PERS: u32 a at 12, u32 b at 16

// The accessory line.
void uisvc_acc_line_on(void);
void uisvc_acc_line_off(void);
void ui_acc_line_by_call_state(void);
void uisvc_acc_refresh(void);
void uisvc_acc_on_node(const TaskMessage *msg);
void uisvc_acc_on_release(const TaskMessage *msg);  // 0x1CCB
void uisvc_acc_owner_request(u8 node, u8 want);
void uisvc_acc_owner_release(void);
void uisvc_acc_owner_callback(u32 status);
void uisvc_acc_owner_result(u32 status);
void uisvc_acc_owned_set(u8 flag);
void uisvc_acc_on_feature_level(u32 active, u32 requested);
void uisvc_acc_req_a_set(u8 value);
void uisvc_acc_req_b_set(u8 value);
void uisvc_acc_req_b_clear(void);
u8 uisvc_acc_req_b_active(void);
// The re-application of the feature request level after each switch (the composition root sets
// it; none: nothing).
void uisvc_acc_set_level_hook(void (*apply_level)(void));

// The accessory selector: the default one at a call's end, the call's own mode while it goes on.
void uisvc_acc_init(void);
void uisvc_acc_select(u32 value);
void uisvc_acc_select_default(void);
void uisvc_acc_select_mode(void);
u8 uisvc_acc_enabled(void);

// The kept function states.
void uisvc_feat17_set(u8 state, u8 head_byte, u8 node);
u8 uisvc_feat17_state(void);
void uisvc_feat17_restore(void);
void uisvc_feat98_query(void);
void uisvc_feat98_on_state(const TaskMessage *msg);
void uisvc_feat98_show(void);
u8 uisvc_feat98_state(void);

// Hooks.
u8 uisvc_hook_pass(u8 x);
u8 uisvc_hook_pass2(u8 x);
void uimsg_send_1cc1(u32 a, u32 b);
void ui_post_msg_8014(void);
u32 uisvc_acc_mirroring(void);  // the display is mirrored by compressed frames

struct UisvcAccView {
    u8 line;
    u8 owned_here;
    u8 enable;
    u32 mode;
    u8 req_a;
    u8 req_b_recorded;
    u8 req_b;
    u8 feat17;
    u8 feat17_started;
    u8 feat98;
    u8 feat98_announce;
};
UisvcAccView uisvc_acc_view(void);
void uisvc_acc_reset_for_tests(void);
