// ui/engine/ui_address.h: the address report (UI message 0x1CF7) and the dotted-decimal text of
// an address for the screens.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// The screens' address field: 15 characters and the terminator.
constexpr u32 UI_IPV4_TEXT_BYTES = 16;

// Stores the reported address in the state record of the head the source node names: kind 0
// clears the first address or sets the second; kinds 1 and 2 set the one WHICH names; a report
// with WHICH 1 also keeps its kind. A node that is no head is recorded (line 68).
void ui_on_address_report(const TaskMessage *msg);
// "a.b.c.d " (each octet in decimal, a blank after the last) into out, which holds
// UI_IPV4_TEXT_BYTES: the text keeps its leading characters, so the longest address
// (255.255.255.255) loses only its blank.
void ui_format_ipv4(u32 address, char *out);
// The current head's first address, formatted as above.
void ui_format_own_address(char *out);
u32 ui_head_address_a(u8 head);
u32 ui_head_address_b(u8 head);
u32 ui_head_address_kind(u8 head);

// UI texts of the identity lines.
constexpr u16 UI_TEXT_NUMBER_FORMAT = 385;  // a format with one integer field
constexpr u16 UI_TEXT_ID_NONE = 386;
constexpr u16 UI_TEXT_ID_PENDING = 437;
constexpr u16 UI_TEXT_ID_SECOND = 438;

// value printed with UI text 385 as its format into out (bounded by size); a text that is not
// one integer field prints the number alone. Returns out.
char *ui_format_text_385(char *out, u32 size, u32 value);
// The one or two identity lines of a head in mode 2 (text, and text2 when given), each bounded
// by size: 1 when text was filled. Without data readiness and with full 0 only text2 may be
// written, and the result is 0.
u8 ui_data_identity_texts(u8 head, char *text, char *text2, u32 size, u8 full);

enum : s32 {
    UI_ADDRESS_EVLOG_NO_HEAD = 68,  // 0x1CF7 from a node that is no control head (node, index)
};
