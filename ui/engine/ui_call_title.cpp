// ui/engine/ui_call_title.cpp
#include "ui/engine/ui_call_title.h"

#include <cstring>

#include "BaseLibrary/text_strings.h"
#include "platform/byteorder.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_call_record.h"

namespace {

constexpr u32 ID_DIGITS_MAX = 32;

// A text field of the record: at most max bytes, cut at the first terminator (the radio side
// fills the record; a field without a terminator ends at its size).
void field(const UiCallRecord *r, u32 at, u32 max, char *out, u32 size) {
    char text[UI_CALL_NAME_MAX + 1] = {};
    const u32 n = max < UI_CALL_NAME_MAX ? max : UI_CALL_NAME_MAX;
    std::memcpy(text, r->body + at, n);
    str_lcpy(out, text, size);
}

}  // namespace

// The first party's name when it has one, else its id text, else its id in decimal, else empty.
void ui_call_title_text(char *out, u32 size) {
    if (out == nullptr || size == 0) {
        return;
    }
    out[0] = '\0';
    const UiCallRecord *r = ui_call_current();
    if (r == nullptr) {
        return;
    }
    field(r, UI_CALL_AT_FIRST_NAME, UI_CALL_NAME_MAX, out, size);
    if (out[0] != '\0') {
        return;
    }
    field(r, UI_CALL_AT_FIRST_ID_TEXT, UI_CALL_ID_TEXT_MAX, out, size);
    if (out[0] != '\0') {
        return;
    }
    const u32 id = be32_get(r->body + UI_CALL_AT_FIRST_ID);
    if (id != 0) {
        char digits[ID_DIGITS_MAX + 1] = {};
        // The id is unsigned: one above 2^31 prints as its own value, never as a negative one.
        str_printf(digits, sizeof digits, "%lu", static_cast<unsigned long>(id));
        str_lcpy(out, digits, size);
    }
}
