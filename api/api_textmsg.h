// api/api_textmsg.h: the text-message group ("text-msg/v0"): the schemes and encoding the radio
// offers, one text request at a time ("messages/send") handed to the radio services as the data
// transmission request 0x1D54 or dialled with 0x1C3C, and the last ten received texts
// ("messages/received", ".../latest"). The current request and the received list live in NV
// item 0 (5020 bytes), written on a change at most once a minute and at the power-down flush.
//
// Calls: PERS task (11) only.
#pragma once
#include "api/coap/coap.h"
#include "platform/types.h"
#include "runtime/message.h"

constexpr u8 API_TEXT_SUB_ADDRESS = 6;
constexpr u32 API_TEXT_RECEIVED_MAX = 10;
constexpr u32 API_TEXT_NV_ITEM = 0;
constexpr u32 API_TEXT_NV_BYTES = 5020;
constexpr u32 API_TEXT_RECORD_BYTES = 456;
constexpr u32 API_TEXT_NV_CURRENT_AT = 4 + API_TEXT_RECEIVED_MAX * API_TEXT_RECORD_BYTES;
static_assert(API_TEXT_NV_CURRENT_AT + API_TEXT_RECORD_BYTES == API_TEXT_NV_BYTES);

// The data transmission request 0x1D54 and the requester's notice 0x1C48 are uimsg_1d54 and
// uimsg_1c48 (ui/engine/uimsg_head.h).

// A received text is the stored text lists' 0x1D5C (uimsg_1d5c in ui/engine/uimsg_head.h).

enum : s32 {
    API_EVLOG_TEXT_CAPABILITIES = 14340,  // a capabilities count above 11 (count, size)
    API_EVLOG_TEXT_CUT = 14341,           // a received text longer than 160 bytes cut (length)
    API_EVLOG_TEXT_NV_COUNT = 14342,      // the stored count above 10 (count): list emptied
    API_EVLOG_TEXT_SOURCE = 14343,        // a received text's source party not converted
};

void api_textmsg_create(void);
void api_textmsg_event(const TaskMessage *message);
int api_textmsg_handler(CoapMessage *request, CoapMessage *response);
void api_textmsg_flush(void);  // the power-down flush of NV item 0

// For tests: the group's state as at power-on (resources forgotten).
void api_textmsg_test_reset(void);
// For tests: the state as at power-on with the resources kept, then NV item 0 loaded.
void api_textmsg_test_restart(void);
u32 api_textmsg_current_state(void);
u32 api_textmsg_current_id(void);
