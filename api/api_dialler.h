// api/api_dialler.h: the dialler resource of the voice group ("voice/v0/dialler"): GET lists the
// dialling schemes the radio offers now, POST dials a target the way a user dials it. A dial goes
// to the PERS task as the dial request 0x1C3C; the POST's answer waits (postponed) until the
// radio's dial result 0x1C3D: 2.01 for result code 11, else 5.03. One dial at a time. A dial
// outlives the CoAP layer's 30 s postponement, so that a later identical POST collects its
// result, but no longer than API_DIAL_KEEP_MS after the dial: then it is dropped (waiting or
// decided, API_EVLOG_DIAL_DROPPED), a POST of it still waiting hears 5.03, and other POSTs dial.
//
// Calls: PERS task (11) only.
#pragma once
#include "api/coap/coap.h"
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/engine/uimsg_head.h"

// The dial request 0x1C3C (uimsg_1c3c: UI header, then big-endian fields).
constexpr MessageId API_DIAL_MSG_REQUEST = uimsg_1c3c::ID;
constexpr u32 API_DIAL_REQUEST_BYTES = uimsg_1c3c::BYTES;
constexpr u32 API_DIAL_SELECTION_AT = uimsg_1c3c::CHANNEL;  // u16: the active selection
constexpr u32 API_DIAL_KIND_AT = uimsg_1c3c::KIND;          // u32
constexpr u32 API_DIAL_SEQUENCE_AT = uimsg_1c3c::TAG;       // u8
constexpr u32 API_DIAL_LENGTH_AT = uimsg_1c3c::TEXT_LENGTH; // u16: the dial string's length
constexpr u32 API_DIAL_STRING_AT = uimsg_1c3c::TEXT;        // zero-padded
constexpr u32 API_DIAL_STRING_MAX = uimsg_1c3c::TEXT_ROOM;
constexpr u8 API_DIAL_SUB_ADDRESS = 1;

// The dial result 0x1C3D (uimsg_1c3d): the sequence, the result code.
constexpr MessageId API_DIAL_MSG_RESULT = uimsg_1c3d::ID;
constexpr u32 API_DIAL_RESULT_BYTES = uimsg_1c3d::BYTES;
constexpr u32 API_DIAL_RESULT_SEQUENCE_AT = uimsg_1c3d::TAG;
constexpr u32 API_DIAL_RESULT_CODE_AT = uimsg_1c3d::CODE;
constexpr u32 API_DIAL_RESULT_DIALLED = 11;

// The capabilities 0x1C40 (uimsg_1c40): the count, then entries of 8 bytes (u32 dial kind,
// u32 not used here).
constexpr MessageId API_DIAL_MSG_CAPABILITIES = uimsg_1c40::ID;
constexpr u32 API_DIAL_CAPABILITIES_BYTES = uimsg_1c40::BYTES;
constexpr u32 API_DIAL_CAPABILITIES_MAX = uimsg_1c40::ENTRIES_MAX;

constexpr u16 API_DIAL_SELECTION_DIALLED = 0xFFFE;  // the selection on which the radio dials

constexpr u32 API_DIAL_KEEP_MS = 120'000;

enum : s32 {
    API_EVLOG_DIAL_CAPABILITIES = 14320,  // a capabilities count above 11 (count)
    API_EVLOG_DIAL_DROPPED = 14321,       // a dial kept API_DIAL_KEEP_MS dropped (sequence, result)
};

// Called by the voice group's start and its event dispatch.
void api_dialler_create(void);
void api_dialler_event(const TaskMessage *message);
int api_dialler_handler(CoapMessage *request, CoapMessage *response);

// The dial string of a target (scheme and address) on a selection; 0 and an empty string when
// the target cannot be dialled; else the dial kind.
u32 api_dial_string(const char *scheme, const char *address, u16 selection, u32 prefix_digit,
                    bool alternate, char out[API_DIAL_STRING_MAX + 1]);

// For tests: no capabilities, no pending dial, the counter at 0.
void api_dialler_test_reset(void);
