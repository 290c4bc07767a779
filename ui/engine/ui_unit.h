// ui/engine/ui_unit.h: the unit the radio side offers the screens to act on, and the unit
// commands the engine sends for it.
//
// 0x1CFE (from the PERS task): u32 unit id at 16, the names text at 22 (99 bytes: one name a
// line, lines split by a newline), the unit's 92-byte block at 124. A shorter message gives what
// it holds; the rest reads as zero.
// 0x1CFD (to the PERS task), 32 bytes: u32 command at 12, u32 value at 16, u8 text length at 20,
// the text at 21 (at most 8 bytes and its terminator; all nine bytes zero without a text).
//
// Calls: the UIMMI_ENGINE task only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId UI_UNIT_MSG_COMMAND = 0x1CFD;
constexpr u32 UI_UNIT_BLOCK_BYTES = 92;
constexpr u32 UI_UNIT_NAMES_BYTES = 99;  // 98 bytes and the terminator

namespace uimsg_1cfe {
constexpr u32 UNIT = 16;
constexpr u32 NAMES = 22;
constexpr u32 BLOCK = 124;
constexpr u32 BYTES = BLOCK + UI_UNIT_BLOCK_BYTES;
}  // namespace uimsg_1cfe

namespace uimsg_1cfd {
constexpr u32 COMMAND = 12;
constexpr u32 VALUE = 16;
constexpr u32 TEXT_LENGTH = 20;
constexpr u32 TEXT = 21;
constexpr u32 TEXT_ROOM = 9;
constexpr u32 BYTES = 32;
static_assert(TEXT + TEXT_ROOM <= BYTES);
}  // namespace uimsg_1cfd

// 0x1CFE: keeps the block (a block of kind 3 keeps only its kind and its first words: the words
// at 12 to 44 and 68 to 76 are cleared and the word at 48 becomes 3), the names and the unit id.
void ui_unit_message(const TaskMessage *message);
// Line index of the unit's names while the alias display is on and names were given; otherwise
// the formatted unit id, as line 0 only. False when the line does not exist (out then holds the
// first line). A line that reads as the unit id in decimal is shown formatted.
bool ui_unit_line(u32 index, char *out, u32 size);
void ui_unit_id_text(char *out, u32 size);          // the unit id printed with text 315
void ui_unit_text(u8 formatted, char *out, u32 size);  // formatted, or plain decimal
void ui_unit_take(void *block_out);  // copies the block out; the unit becomes the selected one
bool ui_unit_present(void);          // a unit has been announced
u32 ui_unit_selected(void);
// Builds and sends 0x1CFD to the PERS task: to node, from this node; text may be null.
void ui_unit_command(u32 command, u8 node, u32 value, const char *text);
// Command 0 for the selected unit to node; the unit is then kept in the current head's state with
// its flag cleared: as the shown unit (remember set) or as the second unit.
void ui_unit_cmd_0(u8 node, u8 remember);
void ui_unit_cmd_1(void);
void ui_unit_cmd_3(void);
void ui_unit_cmd_5(void);
void ui_unit_cmd_8(void);
void ui_unit_cmd_4(u32 value);
void ui_unit_cmd_6(u32 value);
void ui_unit_cmd_12(u32 value);
void ui_unit_cmd_13(u32 value);
void ui_unit_cmd_14(u32 value);
void ui_unit_cmd_15(u32 value);
// The command menu for a unit (flags from the unit's list item).
struct PwWindow;
void ui_unit_menu(u32 flags, PwWindow *parent);
// The result notice of 0x1CFF (the result at 12, a detail at 16): codes 6 to 9 with their beep;
// then, unless the sender's sub-address has a bit other than 0x04 for codes 0 and 1, the notices
// of codes 0 to 5 and 10 (code 3 has none). False for any other code. A detail of code 7 the
// engine does not know is recorded (UI_UNIT_EVLOG_DETAIL, at most once a minute) and notice 530
// shows.
bool ui_unit_result_notice(const TaskMessage *message);
// The same for a window's message event: only events of message 0x1CFF pass.
struct PwEvent;
bool ui_unit_result_hook(const PwEvent *event);
enum : s32 {
    UI_UNIT_EVLOG_DETAIL = 9655,  // (detail, code)
};
// Forgets the unit (a test's fresh start and the engine's start).
void ui_unit_reset(void);
