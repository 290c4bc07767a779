// ui/engine/ui_preview.h: the status preview. A screen asks the radio side (0x1C10) for the
// status of a selection; the radio side names the selection (0x1C12, which arms the preview),
// sends that selection's status messages 0x1C18, 0x1C3F, 0x1C40, 0x1C46 and 0x1C84, which the
// engine captures into private copies instead of the current head's, and completes (0x1C11,
// which makes the preview active). While active, the status getters answer from the copies.
//
// An armed preview that is not completed within UI_PREVIEW_ARMED_MS is given up (recorded); so is
// one that a screen ends. A captured message shorter than its copy fills what it holds; the rest
// of the copy is zero (recorded).
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

struct UiMessage;
struct PwWindow;

constexpr u16 UI_PREVIEW_NO_SELECTION = 0xFFFF;
constexpr u32 UI_PREVIEW_ARMED_MS = 5000;
constexpr MessageId UI_PREVIEW_REQUEST = 0x1C10;
constexpr u32 UI_PREVIEW_REQUEST_BYTES = 36;

// Event lines.
enum : s32 {
    UI_PREVIEW_EVLOG_SHORT = 9100,      // a captured message shorter than its copy
    UI_PREVIEW_EVLOG_TIMED_OUT = 9101,  // an armed preview not completed in time: given up
};

// The callback a request leaves: run once with the completion message and its argument.
using UiPreviewCallback = void (*)(const UiMessage *completion, u32 argument);

// 1 sent; 0 refused while a request is outstanding.
u8 ui_preview_request(PwWindow *screen, u32 param_c, u32 tag, u32 param_b,
                      UiPreviewCallback callback, u32 argument);
void ui_preview_arm(u16 selection);
void ui_preview_activate(void);
void ui_preview_clear(void);
// 1 when the message was captured: it then goes no further.
u8 ui_preview_capture(const UiMessage *msg);
void ui_preview_end(PwWindow *screen);
void ui_preview_end_any(void);      // ends a preview whatever screen asked for it
u8 ui_preview_busy(void);           // a request is outstanding or the preview is active
u8 ui_preview_pending(void);        // a request is outstanding
void ui_preview_init(void);         // engine start: off, nothing pending
void ui_preview_timed_out(void);    // the armed time ran out (the engine task runs it)
u8 ui_preview_armed(void);
// The completion: the preview becomes active (with a selection); an outstanding request is
// answered: the message goes to the active screen and the request's callback runs.
void ui_preview_complete(const TaskMessage *completion);

// The status getters: from the preview's copies while it is active, else from the current head.
u8 ui_preview_active(void);          // active, with a selection
u16 ui_stat_selection(void);
u32 ui_stat_display_word_a(void);    // 0x1C18 at 12
u32 ui_stat_display_word_c(void);    // 0x1C18 at 20
u8 ui_stat_display_has_triple(void); // the u16 at 24 of 0x1C18 is not 0
u8 ui_stat_display_byte_a(void);     // 0x1C18 at 176
u8 ui_stat_display_option(void);     // bit 0 of the u32 at 180 of 0x1C18
u16 ui_stat_display_code(void);      // 0x1C18 at 234
u8 ui_stat_display_byte_b(void);     // 0x1C18 at 236
// 0x1C46 bytes 12 to 15, bit 1 of the word at 16, byte 179, and whether text equals its text at
// 136 (an empty text never does); live: the head's display object and name.
u8 ui_stat_names_byte_a(void);
u8 ui_stat_names_byte_b(void);
u8 ui_stat_names_byte_c(void);
u8 ui_stat_names_byte_d(void);
u8 ui_stat_names_word_bit1(void);
u8 ui_stat_names_byte_e(void);
u8 ui_stat_names_text_is(const char *text);
// The option record: 0x1C3F's key (byte 13) and 84-byte block (from 16), and the value the option
// list 0x1C40 (count at 12, at most 11 pairs of u32 key and value from 16) gives that key, 0 when
// none; live: the current head's current slot, its value and its selection record.
u32 ui_stat_option_key(void);
const u8 *ui_stat_option_block(void);
u32 ui_stat_option_value(void);
// The copy of a captured message (message layout, head included); null for another id.
const u8 *ui_preview_copy(MessageId id);
