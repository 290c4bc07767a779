// ui/engine/ui_remote.h: the remote function switches.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void ui_remote_on_result(const TaskMessage *msg);

// The text report to the link's peer: one character of an icon font (0x1CDE: x at 12, y at 14,
// font at 16, the character's low byte at 18) while the report is on or a screen is begun, or a
// text (0x1CDF line kind 0: x at 14, y at 16, font at 18, length at 20, the text from 21, cut at
// 130 bytes) while the report is on; and whether a remote screen has been begun.
void ui_remote_send_item(u32 font, u32 code, s32 x, s32 y);
void ui_remote_send_text(u32 font, const char *utf8, s32 x, s32 y);
u8 ui_remote_screen_begun_get(void);

// The remote screen link. A node opens it with 0x1CDB (the requester's node and sub-address at
// 10 and 11, u16 command at 14: 0 connect, 1 status, 2 start, 3 stop); only the connected peer's
// status, start and stop are taken (others are recorded and ignored). While it runs, the screen
// layer's repaint of the active screen is framed by ui_remote_screen_begin and
// ui_remote_screen_send, which describe the screen to the peer (0x1CDC, 0x1D20, 0x1CDF line kind
// 1, 0x1CDD); the code entries (screens 137 and 316) are never described nor their texts reported.
void ui_remote_request(const TaskMessage *msg);
void ui_remote_status_report(u8 status);  // 0x1CDD: 6 instead of 0 when the text report is full
struct PwWindow;
u8 ui_remote_screen_begin(PwWindow *screen);
void ui_remote_screen_send(PwWindow *screen);
// The screen's remote code by its template (0: none) and the code of a screen record's kind.
u32 ui_remote_screen_code(u32 template_number);
u32 ui_remote_kind_code(u32 kind);
constexpr u32 UI_REMOTE_TEXT_MAX = 130;  // bytes of the texts in 0x1CDF and 0x1D20
enum : s32 {
    UI_REMOTE_EVLOG_NOT_PEER = 9120,  // (requester node, command): not the link's peer
    UI_REMOTE_EVLOG_SHORT = 9121,     // (length, 0): a link request too short to read
    UI_REMOTE_EVLOG_NO_CODE = 9122,   // (screen id, kind): outside the screen and kind code tables
};
// For tests: the peer, and the link's state (bit 0 connect pending, bit 1 active, bit 2 begun).
u16 ui_remote_peer_get(void);  // node << 8 | sub-address
u32 ui_remote_state_get(void);

struct UiCallRecord;
// Remembers the calling party of an incoming call for the call report.
void ui_remote_note_caller(const UiCallRecord *record);
// A control head's remote result (0x1D42): word 12, word 16 and the head.
void ui_remote_c_result(u32 a, u32 b, u8 head);
