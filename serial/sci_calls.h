// serial/sci_calls.h: the serial command interface's call commands and the state they keep: the
// emergency state, the last special dial kind and the call type last reported by the radio.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "serial/sci_frame.h"

// 0 none, 1 requested by the interface or reported raised, 2 active as reported by the radio.
u32 sci_get_emergency_state(void);
void sci_set_emergency_state(u32 state);
// 4 or 5 after a dial of those kinds, 11 otherwise.
constexpr u32 SCI_DIAL_KIND_NONE = 11;
u32 sci_get_dial_kind(void);
void sci_clear_dial_kind(void);
// The call type word of the radio's last call-type event.
u32 sci_get_call_type(void);
void sci_set_call_type(u32 type);

// Command 'c' (L 0..2): clear the user's requests, an emergency or a special dial (0 or none), the
// message service's pending reply (1), state changes 2 and 3.
u32 sci_cmd_clear(SciPortContext *context, u16 length, const char *parameters);

// Requests to the PERS task (heap messages of kind 0x7E with the sender's node bytes).
constexpr MessageId SCI_MSG_EMERGENCY_REQUEST = 0x1C88;  // 16 bytes, action at 12
constexpr MessageId SCI_MSG_CALL_SIGNAL = 0x1C71;        // 28 bytes
constexpr MessageId SCI_MSG_END_SPECIAL = 0x281E;        // one byte 0
constexpr MessageId SCI_MSG_STATE_REQUEST = 0x282F;
constexpr MessageId SCI_MSG_CANCEL_REQUESTS = 0x2830;

// The dial command's check of a dial text of a dial kind (1 when it passes), and its request.
u32 sci_check_dial_text(u32 kind, const char *text, u32 length);
void sci_post_dial(const char *text, u32 length, u32 dial_code);

// For tests.
void sci_calls_test_reset(void);

// 'd' and 'g' (serial/sci_cmd.h); the group request of the radio (0x1D27) answered with 0x1D28,
// and whether the entry of the last 'g' with six digits is on a network of type 3.
void sci_answer_group_request(const TaskMessage *message);
u32 sci_group_entry_type3(void);
