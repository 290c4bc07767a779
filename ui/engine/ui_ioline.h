// ui/engine/ui_ioline.h: the board's configurable lines lent to the radio side. 0x1C9A asks the
// engine to watch an input line (kind 0), claim an output line (1) or release a line (2); 0x1C9D
// drives an output (ui_ioline_set, ui/engine/ui_engine_ops.h). A watched line's level goes to
// the UILOW task as 0x1C9F at once and at every change. Lines are named by system line ids 18 to
// 35; other ids are ignored. A refusal by the line layer ends the request and is recorded (an
// input-caused event, bounded).
//
// Beside them sit the engine option shown by lamp action 54 (set from the choice screens on a
// colour panel only, mirrored to the radio side as setting 8 of 0x1CB4) and the list refresh
// tick's configuration test (field 0x22636).
//
// Calls: the engine task; the line layer's callback (its deferred handler) only posts a deferred
// call to the engine task, which sends the report.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

namespace uimsg_1c9a {
constexpr MessageId ID = 0x1C9A;
constexpr u32 LINE = 12;      // u32 system line id
constexpr u32 OWNER = 16;     // u32
constexpr u32 DEBOUNCE = 20;  // u8 ms
constexpr u32 KIND = 24;      // u32: 0 watch, 1 claim output, 2 release
constexpr u32 BYTES = 28;
}  // namespace uimsg_1c9a

namespace uimsg_1c9f {
constexpr MessageId ID = 0x1C9F;
constexpr u32 LINE = 12;   // u32 system line id
constexpr u32 LEVEL = 16;  // u32: 1 when the line reads 1, else 0
constexpr u32 BYTES = 20;
}  // namespace uimsg_1c9f

void ui_ioline_request(const TaskMessage *message);  // 0x1C9A
// Sends 0x1C9F for a logical line (0..20) and its level.
void ui_ioline_report(u32 line, u8 level);
// The line layer's callback for a watched line: the report is sent from the engine task.
void ui_ioline_changed(u32 line, u32 level);

// On a colour panel: the option takes on, goes to the radio side as setting 8 and lamp action 54
// follows it; on any other panel nothing changes.
void ui_option_54_set(u8 on);
u8 ui_option_54(void);
u8 ui_option_never(void);  // 0: the key action that asks it refuses
// Takes and clears the list refresh tick's flag; when it was set, 1 when field 0x22636 is not 0.
u8 ui_tick_option_22636(void);
constexpr u32 UI_IOLINE_FIELD_TICK_OPTION = 0x22636;  // 8 bits
void ui_ioline_reset_for_tests(void);

enum : s32 {
    UI_IOLINE_EVLOG_REFUSED = 9243,  // (code, kind << 8 | system line id): the line layer refused
};
