// ui/engine/ui_identity_texts.h: the identity texts of the unit (the 0x1C7D reply to 0x1C7C, the
// version dialog's request), and the compact texts of the system number and of network
// identities on the radio information screens.
//
// Identity items: 0 the product code, 1 "BC not available", 2 "FPGA not available", 3 the
// firmware build name, 12 "DSP not available", every other item an empty text.
//
// Calls: the UIMMI_ENGINE task (8) only (the number texts are pure functions: any task).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId UI_MSG_IDENTITY_REPLY = 0x1C7D;
constexpr u32 UI_IDENTITY_REPLY_BYTES = 88;
constexpr u32 UI_IDENTITY_TEXT_OFFSET = 18;
constexpr u32 UI_IDENTITY_TEXT_MAX = 31;  // bytes, never a split UTF-8 character

// The item's text (a fixed text, the product code or the build name; empty for other items).
const char *ui_identity_item_text(u32 item);
// Builds the reply 0x1C7D for item (destination node and sub-address at 8 and 9, the own node
// at 10, the item at 12, the text's length at 17, the terminated text from 18) and sends it to
// task.
void ui_reply_identity_text(u32 task, u8 node, u8 sub, u32 item);
// The version dialog's request: this unit with its own node as the current head's answers at
// once (the reply goes to the engine, which hands it to the active screen); any other unit or
// head is asked through the PERS task (0x1C7C).
void ui_identity_request(u32 unit_index, u32 item);

// The system number: the digits of value & 0xFFF, then the class letter of the top four bits
// (0x4000 "A", 0x8000 "B", other non-zero "X", 0 none) when there is room for it. A size of 4 or
// less gives an empty text. Returns the length written.
u8 ui_system_number_text(u16 value, char *out, u32 size);
// A network identity as "%c %u %u %u" (letter, first, second and last number) when out is not
// null; returns the second number. The four-class form applies when the system number has any
// of the bits 0xF000 set, the two-class form otherwise.
u16 ui_identity_text_4class(u16 value, char *out, u32 size);
u16 ui_identity_text_2class(u16 value, char *out, u32 size);
