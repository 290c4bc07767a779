// ui/engine/ui_notice_texts.cpp
#include "ui/engine/ui_notice_texts.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u32 NV_ITEM = 1;
constexpr u32 SAVED_BYTES = 66;
constexpr u32 SAVED_ROOM = 33;  // one text and its terminator
constexpr u32 TEXT_FIELD = 0x25A00;
constexpr u16 TEXT_FIRST = 528;
constexpr char kNone[] = "...";

struct NoticeTexts {
    alignas(8) u8 record[UI_NOTICE_RECORD_BYTES];
    alignas(8) u8 info[UI_NOTICE_INFO_BYTES];
    u8 record_arrived;
    u8 texts_saved;
};
NoticeTexts g_notice{};

// A programmed text into room bytes (at most room - 1 of text, terminated); empty while
// database 2 is closed.
u32 read_text(u16 instance, char *out) {
    std::memset(out, 0, SAVED_ROOM);
    if (!db_is_open(2)) {
        return 0;
    }
    db_read_string(nullptr, TEXT_FIELD, instance, SAVED_ROOM - 1, 0, out, false);
    return static_cast<u32>(std::strlen(out));
}

// The first size bytes of message into out; a shorter message leaves the rest zero (recorded).
void copy_bounded(const TaskMessage *message, u8 *out, u32 size) {
    std::memset(out, 0, size);
    const u32 n = uimsg_copy_out(message, 0, out, size);
    if (n < size) {
        evlog_record_input(UI_NOTICE_EVLOG_SHORT, SYS_HERE(), message->id, message->length);
    }
}

}  // namespace

u32 uisvc_notice_texts_save(void) {
    if (g_notice.texts_saved != 0) {
        return g_notice.record_arrived;
    }
    if (!nv_begin()) {
        return g_notice.record_arrived;
    }
    char saved[SAVED_BYTES] = {};
    if (read_text(TEXT_FIRST, saved) != 0 && read_text(TEXT_FIRST + 1, saved + SAVED_ROOM) != 0) {
        // Written only when the programmed texts differ from the copy (not at every start).
        (void)nv_write_changed(NV_ITEM, saved, SAVED_BYTES);
    }
    nv_end(nullptr);
    g_notice.texts_saved = 1;
    return g_notice.record_arrived;
}

void uimsg_notice_text_record(const TaskMessage *message) {
    u8 *r = g_notice.record;
    copy_bounded(message, r, UI_NOTICE_RECORD_BYTES);
    g_notice.record_arrived = 1;
    char saved[SAVED_BYTES] = {};
    const u32 selector = be32_get(r + UI_NOTICE_AT_SELECTOR);
    const char *text = kNone;
    if (nv_read(NV_ITEM, saved, SAVED_BYTES) != 0 && selector <= 1) {
        char *chosen = saved + selector * SAVED_ROOM;
        chosen[SAVED_ROOM - 1] = '\0';  // a stored value is never read past its own text
        text = chosen;
    }
    char *out = reinterpret_cast<char *>(r + UI_NOTICE_AT_TEXT);
    const u32 length = str_utf8_lcpy(out, text, UI_NOTICE_TEXT_ROOM);
    r[UI_NOTICE_AT_TEXT_LENGTH] = static_cast<u8>(length);
}

const u8 *uisvc_notice_text_record(void) {
    if (g_notice.record_arrived == 0) {
        fatal(0, 0, SYS_HERE());
    }
    return g_notice.record;
}

void uimsg_notice_info(const TaskMessage *message) {
    copy_bounded(message, g_notice.info, UI_NOTICE_INFO_BYTES);
}

const u8 *uisvc_notice_info(void) { return g_notice.info; }

// Engine start: the two kept records (0x1D15 and 0x1D13) are empty and nothing has arrived.
void uisvc_mirrors_reset(void) {
    std::memset(g_notice.record, 0, sizeof g_notice.record);
    std::memset(g_notice.info, 0, sizeof g_notice.info);
    g_notice.record_arrived = 0;
}
// Engine start: the texts are copied into NV item 1 again on the next save.
void uisvc_notice_flag_reset(void) { g_notice.texts_saved = 0; }
