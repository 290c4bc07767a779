// ui/engine/ui_stored_text.h: the one stored text (the message composer's unsent text), kept in
// NV item 100 across restarts: 164 bytes, the text (UTF-8, at most 160 bytes, zeros after it)
// and its length as a big-endian u32 at 160 (0: no text). A change is written at most once a
// minute; a change held back goes to flash with the power-down's flush of the deferred writers.
// A stored length above 160 reads as no text.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

constexpr u32 UI_STORED_TEXT_NV = 100;
constexpr u32 UI_STORED_TEXT_MAX = 160;
constexpr u32 UI_STORED_TEXT_ITEM_BYTES = 164;
enum : s32 {
    UI_STORED_TEXT_EVLOG_CUT = 77,         // (copied, stored length): the text did not fit
    UI_STORED_TEXT_EVLOG_BAD_LENGTH = 9130,  // (stored length, 0): above 160, no text
};

u32 ui_stored_text_present(void);  // 1 when a text is stored
// Copies the stored text into dest (at most dest_size bytes, never a split UTF-8 character, not
// terminated) and sets *length_out to the bytes copied (0 when there is no text). Returns dest.
char *ui_stored_text_read(char *dest, u32 *length_out, u32 dest_size);
// Stores length bytes of text (a length above 160 keeps the first 160 bytes).
void ui_stored_text_write(const char *text, u32 length);
void ui_stored_text_clear(void);
