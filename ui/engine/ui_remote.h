// ui/engine/ui_remote.h: the remote function switches.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/engine/uimsg_head.h"

// The remote function switches. Functions A and B are switched with 0x1D18 and answered with
// 0x1D19; function C (per control head) with 0x1D41 and 0x1D42. The flags change only on results,
// each told to the user with a timed notice; a successful start of A shows a three-line report
// of its time and of the last caller noted while B was on.
namespace uimsg_1d18 {
constexpr MessageId ID = 0x1D18;
constexpr u32 BYTES = 16;
constexpr u32 CODE = 12;  // u32 request code
constexpr UimsgField FIELDS[] = {{CODE, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d18
namespace uimsg_1d19 {
constexpr MessageId ID = 0x1D19;
constexpr u32 BYTES = 32;
constexpr u32 SUB_KIND = 12;  // u32: 0 start A, 1 end of A, 2 start B, 3 stop B
constexpr u32 RESULT = 16;    // u32: 0 success
constexpr u32 HOUR = 20;      // u8, sub-kind 0
constexpr u32 MINUTE = 21;
constexpr u32 SECOND = 22;
constexpr UimsgField FIELDS[] = {
    {SUB_KIND, 4, true}, {RESULT, 4, true}, {HOUR, 1}, {MINUTE, 1}, {SECOND, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d19
namespace uimsg_1d42 {
constexpr MessageId ID = 0x1D42;
constexpr u32 BYTES = 20;
constexpr u32 TYPE = 12;    // u32: 1 on, 2 off
constexpr u32 IGNORE = 16;  // u32: nonzero, nothing changes
constexpr UimsgField FIELDS[] = {{TYPE, 4, true}, {IGNORE, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d42

constexpr u32 UI_REMOTE_START_A = 0;
constexpr u32 UI_REMOTE_STOP_A = 1;
constexpr u32 UI_REMOTE_START_B = 2;
constexpr u32 UI_REMOTE_STOP_B = 3;
constexpr u32 UI_REMOTE_REPORT_DIALOG = 289;
constexpr MessageId UI_REMOTE_MSG_A_ENDED = 0x8014;  // one byte 0, to the engine
constexpr u32 UI_REMOTE_IDENTITY_BYTES = 33;
constexpr u32 UI_REMOTE_LINE_BYTES = 61;
// The call request body's first party: name length and name, id text length and id text.
constexpr u32 UI_REMOTE_NAME_LENGTH = 60;
constexpr u32 UI_REMOTE_NAME = 61;
constexpr u32 UI_REMOTE_ID_LENGTH = 168;
constexpr u32 UI_REMOTE_ID_TEXT = 169;

void ui_remote_request(u32 code);  // 0x1D18
void ui_remote_a_set(u8 on);
void ui_remote_a_toggle(void);
void ui_remote_b_set(u8 on);
void ui_remote_b_toggle(void);
void ui_remote_a_stop(void);
u8 ui_remote_a_on(void);
u8 ui_remote_b_on(void);
void ui_remote_a_reset(void);  // engine start
void ui_remote_on_result(const TaskMessage *msg);  // 0x1D19
// Rebuilds function A's three report lines and copies each into a caller's buffer (null: none).
void ui_remote_a_report_lines(char *line1, char *line2, char *line3, u32 size1, u32 size2,
                              u32 size3);
void ui_remote_c_on(void);
void ui_remote_c_off(void);
u8 ui_remote_c_state(void);  // the current head's function C
const char *ui_remote_identity_for_tests(void);
void ui_remote_reset_for_tests(void);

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
void ui_on_msg_1cdb(const TaskMessage *msg);
void ui_remote_status_report(u8 status);  // 0x1CDD: 6 instead of 0 when the text report is full
struct PwWindow;
u8 ui_remote_screen_begin(PwWindow *screen);
void ui_remote_screen_send(PwWindow *screen);
// 0x1D20 for a screen that describes itself (the message popup, the position pages): its
// screen and kind codes and up to three texts (null: none), while the link runs.
void ui_remote_send_screen(u32 screen_id, u32 kind, const char *text0, const char *text1,
                           const char *text2);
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
// While function B is on: remembers the calling party of an incoming call for A's report (its
// name, else "ID " and its id text; neither: the last one stays).
void ui_remote_note_caller(const UiCallRecord *record);
// A control head's function C result (0x1D42): type 1 on, 2 off; a nonzero ignore word changes
// nothing.
void ui_remote_c_result(u32 type, u32 ignore, u8 head);
