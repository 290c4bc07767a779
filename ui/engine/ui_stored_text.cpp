// ui/engine/ui_stored_text.cpp
#include "ui/engine/ui_stored_text.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "storage/nv_store.h"
#include "runtime/task.h"
#include "storage/nvdefer.h"

namespace {

u8 g_held[UI_STORED_TEXT_ITEM_BYTES];
NvSpacedItem g_item{UI_STORED_TEXT_NV, UI_STORED_TEXT_ITEM_BYTES, g_held, TASK_UIMMI_ENGINE};
bool g_registered;

void flush(void) { nvdefer_spaced_flush(&g_item); }

// The item as it stands: the value held back for flash, else what NV holds; length 0 when none.
void current(u8 *item) {
    if (nvdefer_spaced_read(&g_item, item) != 1) {
        std::memset(item, 0, UI_STORED_TEXT_ITEM_BYTES);
    }
}

// The stored length; a length above 160 (a damaged or foreign item) is recorded and counts as none.
u32 stored_length(const u8 *item) {
    const u32 n = be32_get(item + UI_STORED_TEXT_MAX);
    if (n > UI_STORED_TEXT_MAX) {
        evlog_record_input(UI_STORED_TEXT_EVLOG_BAD_LENGTH, SYS_HERE(), n, 0);
        return 0;
    }
    return n;
}

}  // namespace

u32 ui_stored_text_present(void) {
    u8 item[UI_STORED_TEXT_ITEM_BYTES];
    current(item);
    return stored_length(item) != 0 ? 1 : 0;
}

char *ui_stored_text_read(char *dest, u32 *length_out, u32 dest_size) {
    *length_out = 0;
    u8 item[UI_STORED_TEXT_ITEM_BYTES];
    current(item);
    const u32 stored = stored_length(item);
    if (stored == 0 || dest == nullptr) {
        return dest;
    }
    const u32 copied = str_utf8_copy(dest, item, stored, dest_size);
    *length_out = copied;
    if (copied != stored) {
        evlog_record(UI_STORED_TEXT_EVLOG_CUT, SYS_HERE(), copied, stored);
    }
    return dest;
}

void ui_stored_text_write(const char *text, u32 length) {
    if (length > UI_STORED_TEXT_MAX) {
        length = UI_STORED_TEXT_MAX;
    }
    if (text == nullptr) {
        length = 0;
    }
    u8 item[UI_STORED_TEXT_ITEM_BYTES] = {};
    if (length != 0) {
        std::memcpy(item, text, length);
    }
    be32_put(item + UI_STORED_TEXT_MAX, length);
    if (!g_registered) {
        g_registered = true;
        nvdefer_register(flush);
    }
    nvdefer_spaced_write(&g_item, item);
}

void ui_stored_text_clear(void) { ui_stored_text_write("", 0); }
