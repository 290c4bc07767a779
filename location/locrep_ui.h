// location/locrep_ui.h: the position display stream and the report PDU requests of the user
// interface and the serial command interface, in the PERS task.
//
// 0x1C73 (display request: u32 0 at 12, u8 on at 16) starts or stops the stream: while it runs,
// the current fix goes to the position display once a second as 0x1C75 (92 bytes: node bytes
// platform, 2, platform, 2; byte 12 1 for the first display of a stream; byte 13 the receiver-error
// byte; 16 to 79 the fix from its status field on; u32 at 80 1 for a fix of kind 5; 84 RMC present;
// 85 GGA present; u32 at 88 the checksum errors). Without the GPS it answers 0x1C74 (0, 0).
// 0x2820 (u32 kind at 12) asks for the report PDU of the current fix: kind 1 the 17-byte form, 4
// the 21-byte form, answered as 0x2C37 (u16 length at 8, the PDU from 10); a request while one is
// busy is answered 0x2C39. Body words are host order, except in UI messages (big-endian).
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

enum : MessageId {
    LOCREP_MSG_DISPLAY_REQUEST = 0x1C73,
    LOCREP_MSG_GPS_STATE = 0x1C74,
    LOCREP_MSG_POSITION = 0x1C75,
    LOCREP_MSG_PDU_REQUEST = 0x2820,
    LOCREP_MSG_PDU = 0x2C37,
    LOCREP_MSG_PDU_BUSY = 0x2C39,
    LOCREP_MSG_UI_REQUEST = 0x1CFD,    // node bytes; u32 kind at 12 (1, 3, 4 here); u32 at 16
    LOCREP_MSG_KEY_NOTICE = 0x1CBD,    // 52 bytes: 4, 2, platform, 2; u8 length at 24, text at 25
};
// Location requests of the user interface (0x1CFD kinds): 3 asks whether location is off, 4 sets
// the user's choice (word at 16: 0 off, else on), 1 asks for the unit selection.
enum : u32 { LOCREP_UI_UNIT_SELECT = 1, LOCREP_UI_MODE_QUERY = 3, LOCREP_UI_MODE_SET = 4 };
enum : u32 { LOCREP_CHOICE_UNSET = 0, LOCREP_CHOICE_OFF = 1, LOCREP_CHOICE_ON = 2 };
constexpr u32 LOCREP_FIELD_LOCATION_MODE = 0x12D02;
constexpr u32 LOCREP_POSITION_BYTES = 92;
constexpr u32 LOCREP_STREAM_MS = 1000;

void locrep_fix_stream(u8 on);
void locrep_fix_stream_toggle(void);
void locrep_on_display_request(const TaskMessage *message);  // 0x1C73
void locrep_on_pdu_request(const TaskMessage *message);      // 0x2820
// 0x1CFD of kinds 1, 3 and 4 (other kinds are the unit report store's).
void locrep_on_ui_request(const TaskMessage *message);
void locrep_post_ui_request(u32 kind, u8 sub_address);
// 1 when location is off: the current network's profile gives no location mode, or the user did
// not switch it on.
u8 locrep_location_mode_off(void);

// What the requests ask of their neighbours (unset: the message store has no current text, the
// location key is available).
struct LocrepUiServices {
    const char *(*current_text)(void);          // terminated; null when none
    u8 (*location_key_ready)(void);             // the current network's location key
    u32 (*key_group_name)(char *out, u32 size); // the key group's name, terminated; its length
};
void locrep_ui_set_services(const LocrepUiServices &services);

// The location protocol's request callbacks. An answer is called with the protocol's record,
// whose first byte is nonzero when the request was taken.
using LocrepUnitAnswerFn = void (*)(const u8 *record, u8 sub_address);
using LocrepUnitSelectFn = void (*)(u32 unit_id, u8 sub_address, LocrepUnitAnswerFn answer);
// One unit of a unit list: its identity, its name (an empty name ends the list) and a text that
// follows its sentence.
struct LocrepUnitItem {
    u32 identity;
    const char *name;
    const char *extra;  // null: none
};
constexpr u32 LOCREP_UNIT_LIST_MAX = 10;  // items taken; the rest are not sent
// The position-request callback sends a unit list and answers once through done; the number of
// texts it queued.
using LocrepPositionReqFn = u32 (*)(const LocrepUnitItem *items, u32 count, LocrepUnitAnswerFn done);
using LocrepThirdReqFn = void (*)(u32 number, u32 zero);
void locrep_set_unit_select_cb(LocrepUnitSelectFn callback);
void locrep_set_position_req_cb(LocrepPositionReqFn callback);
void locrep_set_third_req_cb(LocrepThirdReqFn callback);
// The answers: 0x1CFF (52 bytes) to the PERS task, kind 1 or 0 (unit selection taken or not),
// 5 or 4 (position request taken or not); when not taken and the location key is missing, the
// key group's name follows (0x1CFF kind 10 for a unit selection, the notice 0x1CBD for a position
// request).
void locrep_unit_select_answer(const u8 *record, u8 sub_address);
void locrep_position_req_answer(const u8 *record, u8 sub_address);
// Posts operation 1 of the report calls with a unit list: the PERS task hands a copy of the items
// (at most LOCREP_UNIT_LIST_MAX; names and texts cut to LOCREP_UNIT_LIST_POOL characters in all)
// to the position-request callback. locrep_post_report_call's operation 1 carries an empty list.
constexpr u32 LOCREP_UNIT_LIST_POOL = 1024;
void locrep_post_unit_list(const LocrepUnitItem *items, u32 count);
constexpr MessageId LOCREP_MSG_NOTICE = 0x1CFF;
constexpr u8 LOCREP_OWN_SUB_ADDRESS = 2;

enum : s32 {
    LOCREP_EVLOG_DISPLAY_REQUEST = 990,  // a display request with a word other than 0 (word, 0)
};

// For tests: the stream stopped and forgotten.
void locrep_ui_reset_for_tests(void);

// Toggles location reporting when the report service is available.
void locrep_toggle(void);
