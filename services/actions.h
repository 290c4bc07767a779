// services/actions.h: the programmed actions: the action records of the configuration (database
// 1 record 12: key, selector, action code, two parameters and a label), the table that maps UI
// function indexes 9 to 97 to action codes, and the dispatcher that runs an action code 1 to 54
// and answers with a result.
//
// The UI requests 0x1C76 (record query), 0x1C78 (run a record or read its label), 0x1D21 (run a
// function index), 0x1D52 (run a function index with parameters) and 0x1D88 (text query) arrive
// in the PERS task; the answers go back to the requester's node and sub-address (bytes 8 and 9)
// as UI messages posted to the PERS task. Their layouts are in ui/engine/uimsg_keys.h.
//
// Calls: the PERS task (11) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// Results of an action.
enum : u32 {
    ACT_DONE = 0,
    ACT_NOT_AVAILABLE = 1,  // unknown code, refused in this state or during an emergency
    ACT_FAILED = 2,         // precondition or looked-up data missing
    ACT_PENDING = 3,        // submitted; the completion callback answers later
};

constexpr u32 ACT_FIELD_KEY = 0x10C00;       // u16, the instances sorted by it
constexpr u32 ACT_FIELD_SELECTOR = 0x10C01;  // only instances with 1 are used
constexpr u32 ACT_FIELD_CODE = 0x10C03;
constexpr u32 ACT_FIELD_A = 0x10C04;
constexpr u32 ACT_FIELD_B = 0x10C05;
constexpr u32 ACT_FIELD_LABEL = 0x10C06;     // at most 80 characters
constexpr u32 ACT_LABEL_MAX = 80;
constexpr u32 ACT_FIELD_TEXT_KEY1 = 0x10F05;  // matched with byte 13 of 0x1D88
constexpr u32 ACT_FIELD_TEXT_KEY2 = 0x10F04;  // matched with byte 12 of 0x1D88
constexpr u32 ACT_FIELD_TEXT = 0x10F08;       // at most 128 characters
constexpr u32 ACT_FIELD_TEXT_VALUE = 0x10F09;
constexpr u32 ACT_TEXT_MAX = 128;
constexpr u32 ACT_FIELD_NET_EMERGENCY = 0x1C809;  // the current network's emergency-mode option

constexpr u32 ACT_INDEX_FIRST = 9;
constexpr u32 ACT_INDEX_LAST = 97;
constexpr u32 ACT_CODE_FORWARDED = 48;  // sent to the UI as 0x1D51, answered through 0x1D52
constexpr u32 ACT_INDEX_FORWARDED = 94;
constexpr u32 ACT_CODE_TOGGLE_OUTPUT = 36;

// Byte messages to the PERS task.
constexpr MessageId ACT_MSG_USER_PRESSED = 0x2C3D;
constexpr MessageId ACT_MSG_USER_RELEASED = 0x2C3E;
constexpr MessageId ACT_MSG_TOGGLE_OUTPUT = 0x2C3F;
constexpr MessageId ACT_MSG_2C32 = 0x2C32;  // 12 bytes: node at 8, sub at 9, u16 0x0402 at 10

// Record access: the instance of key among the used instances (0xFFFF when none); the three
// fields of key's record (1), or 0 with all three 0.
u16 act_find_record(u16 key);
u32 act_read_record(u16 key, u16 *code, u16 *a, u16 *b);

// The requests.
void act_on_record_query(const TaskMessage *request);     // 0x1C76
void act_on_record_request(const TaskMessage *request);   // 0x1C78
void act_on_function_run(const TaskMessage *request);     // 0x1D21
void act_on_function_request(const TaskMessage *request); // 0x1D52
void act_on_text_query(const TaskMessage *request);       // 0x1D88

// The dispatcher, and its variant that forwards code 48 to the UI (0x1D51) instead of running it.
u32 act_run(u8 node, u8 sub, u16 channel, u32 code, u32 a, u32 b, u8 byte, u16 key);
u32 act_run_or_forward(u8 node, u8 sub, u16 channel, u32 code, u32 a, u32 b, u8 byte, u16 key);
// The action code of a function index (0: none).
u32 act_code_of_index(u32 index);

// Answers.
void act_post_record_result(u8 node, u8 sub, u16 key, u32 result);  // 0x1C79
void act_post_done_notice(u32 flag, u32 kind);                      // 0x1D5D
void act_post_channel_info(u8 node, u8 sub, u16 channel, u32 type, u32 show, u16 value);
void act_post_user_toggle(u32 pressed, u8 byte);
void act_mark_toggle_output(void);
u8 act_toggle_output_flag(void);
struct SvccResult;
// The completion of the service-client requests of codes 16, 17 and 22: 0x1C17 (word 0, word 1,
// 1) to the requester, sent from the PERS task.
void act_reply_cb(const SvccResult *result);

enum : s32 {
    ACT_EVLOG_OPERATION = 7620,   // (operation, key): an unknown operation of 0x1C78
    ACT_EVLOG_SHORT = 7621,       // (id, length): a request too short to read
    ACT_EVLOG_PERSONALITY = 7622, // (personality, key): a record looked up in a test personality
    ACT_EVLOG_COUNT = 7623,       // (count, room): a record query's count clamped
    // (code, node): a function asked for while the configuration database is closed (the start,
    // key loading, a halt): not available, at a bounded rate (a control head may ask then).
    ACT_EVLOG_DB_CLOSED = 7624,
};

void act_reset_for_tests(void);
