// services/rsvc.h: the PERS task's pre-processing of messages and the UI service modes.
//
// rsvc_preprocess runs four stages on every message of the blocks 0x0400-0x07FF, 0x1C00-0x1FFF,
// 0x2000-0x23FF, 0x2400-0x27FF and 0x2C00-0x2FFF that the PERS task handles, always all four and
// in this order: the board requests (rsvc_24xx_handle), the forwarding to the UI engine
// (uimsg_forward_to_mmi), the radio-services main handler (rsvc_main_handle) and the handler of
// the current UI service mode. None consumes the message.
//
// UI service mode: 0 at start; the start-up information 0x1C6A chooses 1 to 5 once, and it then
// stays until the next restart.
//
// Calls: the PERS task only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 RSVC_UI_MODE_COUNT = 7;

// Message ids built and read here.
enum : MessageId {
    RSVC_MSG_ID_NOTICE = 0x1C48,        // identity and transmission notice, 168 bytes
    RSVC_MSG_UI_START_INFO = 0x1C6A,    // the UI start-up information: u32 report at 12
    RSVC_MSG_DATA_REQUEST = 0x1D54,     // the UI's data transmission request, 200 bytes
    RSVC_MSG_DATA_TRANSMIT = 0x2828,    // data transmission request to the PERS task, 200 bytes
};

constexpr u32 RSVC_NOTICE_BYTES = 168;
constexpr u32 RSVC_DATA_REQUEST_BYTES = 200;
constexpr u32 RSVC_DATA_TRANSMIT_BYTES = 200;
constexpr u32 RSVC_DATA_MAX = 160;

// Notice kinds and details of 0x1C48.
enum : u32 {
    RSVC_NOTICE_SENT = 1,
    RSVC_NOTICE_REFUSED = 5,
    RSVC_DETAIL_NO_NETWORK = 7,
    RSVC_DETAIL_NO_TARGET = 10,
    RSVC_DETAIL_DATA_TOO_LONG = 11,
};

// Once, by the PERS task entry: line outputs, the hold-off timer, list views and models, line
// inputs, the unit report store, the data services.
void rsvc_init(void);
// The four stages for one message.
void rsvc_preprocess(TaskMessage *message);

void rsvc_set_ui_mode(u32 mode);
u32 rsvc_ui_mode(void);

// The UI service mode table's handlers.
void rsvc_mode0_handle(TaskMessage *message);
void rsvc_mode12_handle(TaskMessage *message);
void rsvc_ui_common_handle(TaskMessage *message);

// Builds the notice 0x1C48 and posts it to the PERS task. text may be null (empty).
void rsvc_send_id_notice(u32 kind, u32 detail, u32 value, u16 network, u8 no_name,
                         const char *text, u8 dest_node, u8 dest_sub);

// What a data transmission request 0x1D54 leads to: the 0x2828 to post (when send_transmit) and
// the notice 0x1C48 to the requester's node (when send_notice; a request too short to read
// gets neither).
struct RsvcDataOutcome {
    bool send_transmit;
    bool send_notice;
    u8 node;
    u8 sub;
    u8 no_name;
    u16 network;
    u32 notice_kind;
    u32 notice_detail;
    u32 notice_value;
    char text[9];
    alignas(8) u8 transmit[RSVC_DATA_TRANSMIT_BYTES];
};
// Reads the request (and database 1) and fills *out; sends nothing.
void rsvc_data_request_decide(const TaskMessage *message, RsvcDataOutcome *out);

enum : s32 {
    RSVC_EVLOG_TARGET_TEXT = 211,  // a target text whose copy differs from its stated length
    RSVC_EVLOG_DATA_TOO_LONG = 212,  // a data request over 160 bytes (stated length, 0)
    RSVC_EVLOG_1C27 = 213,         // 0x1C27 whose value at 24 is not 2 (value, 0)
    RSVC_EVLOG_DATA_SHORT = 214,   // a data request shorter than 200 bytes (length, 0)
    RSVC_EVLOG_DB_CLOSED = 215,    // a UI request that needs database 1 while it is closed (id, 0)
};

// For tests: back to mode 0, as at start.
void rsvc_reset_for_tests(void);
