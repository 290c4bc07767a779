// features/feat_preq.h: the preset request client. A preset (record 0x150 of database 1, by its
// index) first brings the radio to its channel or system and then sends a text or a status
// through the radio services. One request runs at a time; its steps run one per PERS message
// (0x142C next step, 0x142D abort), so that other work runs between them.
//
// Answers to the requester: 0x1C48 (168 bytes: u32 1 at 12, u32 5 at 16, u32 code at 20: 6 busy,
// 10 aborted) and 0x1C17 (1, 9, class) for a request refused while another runs or a send the
// radio services did not take.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId PREQ_MSG_NEXT = 0x142C;
constexpr MessageId PREQ_MSG_ABORT = 0x142D;
constexpr MessageId PREQ_MSG_UI_REQUEST = 0x1C16;  // u16 at 12, u32 at 16, bytes 24 and 25
constexpr u32 PREQ_TEXT_MAX = 160;
constexpr u32 PREQ_SHORT_TEXT_MAX = 8;
constexpr u8 PREQ_SELECTION_VALUE_MAX = 98;  // a larger selection value is not applied

enum : u32 { PREQ_CODE_BUSY = 6, PREQ_CODE_ABORTED = 10 };

// The preset's configuration (record 0x150 of database 1).
constexpr u32 PREQ_FIELD_KIND = 0x15000;    // u16, 0 to 3
constexpr u32 PREQ_FIELD_TARGET = 0x15001;  // u16: the channel or system the preset needs
constexpr u32 PREQ_FIELD_TYPE = 0x15002;    // u16, 1 to 4
constexpr u32 PREQ_FIELD_VALUE = 0x15003;   // u16
constexpr u32 PREQ_FIELD_SELECTION_VALUE = 0x15004;  // u8

// What the steps need of the radio services (wired at start; a function not given does the
// least: never busy, the target is the selection, a selection is not submitted).
struct PreqServices {
    u8 (*busy)(void);  // a call-processing event is pending or a call is in progress
    u16 (*active_selection)(void);
    // Submits the target: kind 1 as a service request, kind 2 through the list selection; the
    // outcome comes back through preq_on_result_a..d and preq_on_submit. 0 when not submitted.
    u32 (*select_target)(u32 kind, u16 target, u8 no_text);
    void (*apply_selection_value)(u16 selection, u8 value);
    u16 (*selection_network)(u16 selection);
    u16 (*entry0_network)(void);  // the network of channel-list entry 0
};
void preq_set_services(const PreqServices &services);

// Starts a preset request; 1 when it started. A request while one runs is answered busy.
u8 preq_start(u16 value, u16 preset, u16 second_value, const char *text, u32 text_length,
              const char *short_text, u8 node, u8 sub);
// PERS 0x1C16 whose word at 16 is not 1.
void preq_on_ui_request(const TaskMessage *message);
// PERS 0x2828 whose word at 20 is 7 (big-endian words; the text at 36, its length at 196).
void preq_on_user_request(const TaskMessage *message);
void preq_on_next(void);  // 0x142C
void preq_on_fail(void);  // 0x142D
void preq_reset(void);    // the PERS task's start
void preq_step_next(void);
void preq_step_fail(void);

// The outcomes of a submitted selection.
void preq_on_result_a(void);  // aborts in steps 1 and 2
void preq_on_result_b(void);  // advances in steps 1 and 2
void preq_on_result_c(void);  // aborts in step 1
void preq_on_result_d(void);  // advances in step 1
void preq_on_submit(u32 kind);  // kind 2 aborts; another is the services' refusal

u8 preq_active(void);
u32 preq_step(void);

enum : s32 {
    PREQ_EVLOG_BAD_REQUEST = 939,  // a user request whose word at 12 is not 1 (word, 0)
    PREQ_EVLOG_TEXT_CUT = 978,     // a text cut to 160 bytes (copied, given)
    PREQ_EVLOG_NO_PRESET = 9401,   // a preset the configuration does not hold (preset, db open)
};

// For tests: idle, no services wired.
void preq_reset_for_tests(void);
