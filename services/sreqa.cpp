// services/sreqa.cpp: the channel-entry name reports. PERS message 0x2C00 (marked, from a channel
// change) and 0x2C03 (plain) ask for the names of one channel-list entry: the entry's own name
// goes to the UI in 0x1C7F, the name of its list in 0x1C81.
#include "services/sreqa.h"

#include <cstring>

#include "features/feat_uimsg.h"
#include "hooks/evlog.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u16 ENTRY_NONE = 0xFFFF;
constexpr u32 ENTRY_RECORD = 0x107FF;        // database 1, record 7 (list entries)
constexpr u32 ENTRY_NUMBER_FIELD = 0x10704;  // its field 4: the entry's number
constexpr u32 REPORT_BYTES = 20;
constexpr u32 MARK_MAX = 31;  // a longer name is sent without the mark

template <typename T>
T body_at(const TaskMessage *m, u32 offset) {
    T v{};
    std::memcpy(&v, reinterpret_cast<const u8 *>(m) + offset, sizeof v);
    return v;
}

struct NameBlocks {
    u8 entry[uimsg_rec140::BYTES];
    u8 list[uimsg_rec140::BYTES];
};

// Both 140-byte blocks: length byte, the text (at most 98 characters) and, at 100, the value.
void fill_blocks(u16 entry, bool mark, NameBlocks *b) {
    std::memset(b, 0, sizeof *b);
    constexpr u32 room = uimsg_rec140::TEXT_ROOM;
    u32 value = 0;
    if (db_is_open(1)) {
        u16 number = 0;
        if (db_read_array(nullptr, ENTRY_NUMBER_FIELD, entry, 1, DB_OUT_16, &number, false) == 1) {
            value = number;
        }
    }
    std::memcpy(b->entry + uimsg_rec140::VALUE, &value, sizeof value);

    char *name = reinterpret_cast<char *>(b->entry + uimsg_rec140::TEXT);
    u32 length = 0;
    cfg_entry_name(entry, name, room, &length);
    if (mark && length <= MARK_MAX) {
        name[length++] = '*';
        name[length] = '\0';
    }
    b->entry[uimsg_rec140::TEXT_LENGTH] = static_cast<u8>(length);

    char *list = reinterpret_cast<char *>(b->list + uimsg_rec140::TEXT);
    u32 list_length = 0;
    u16 list_number = 0;
    cfg_entry_list_name(entry, list, room, &list_length, &list_number);
    b->list[uimsg_rec140::TEXT_LENGTH] = static_cast<u8>(list_length);
    const u32 list_value = list_number;
    std::memcpy(b->list + uimsg_rec140::VALUE, &list_value, sizeof list_value);
}

// The entry comes with the message: one the configuration does not hold is recorded, not read.
bool entry_programmed(u16 entry) {
    if (db_is_open(1) && entry < db_record_count(nullptr, ENTRY_RECORD)) {
        return true;
    }
    evlog_record(SREQA_EVLOG_NO_ENTRY, __builtin_return_address(0), entry, 0);
    return false;
}

bool report_usable(const TaskMessage *m) {
    if (m == nullptr) {
        return false;
    }
    if (m->length < REPORT_BYTES) {
        evlog_record(SREQA_EVLOG_SHORT, __builtin_return_address(0), m->id, m->length);
        return false;
    }
    return true;
}

}  // namespace

void sreqa_send_entry_names_marked(TaskMessage *message) {
    if (!report_usable(message)) {
        return;
    }
    const u8 node = body_at<u8>(message, 8);
    const u8 sub = body_at<u8>(message, 9);
    const u16 entry = static_cast<u16>(body_at<u32>(message, 12) & 0xFFFF);
    if (entry == ENTRY_NONE) {
        return;
    }
    if (!entry_programmed(entry)) {
        return;
    }
    NameBlocks b;
    fill_blocks(entry, body_at<u8>(message, 17) != 0, &b);
    uimsg_send_1c7f_to(node, sub, b.entry, cfg_entry_channel_flag_42(entry) ? 1 : 0,
                       static_cast<u8>(cfg_entry_list_index(entry)), entry, 0, 0,
                       body_at<u8>(message, 18), 1);
    uimsg_send_1c81_to(node, sub, b.list, 0, body_at<u8>(message, 16));
}

void sreqa_send_entry_names(TaskMessage *message) {
    if (!report_usable(message)) {
        return;
    }
    const u8 node = body_at<u8>(message, 8);
    const u8 sub = body_at<u8>(message, 9);
    const u16 entry = body_at<u16>(message, 12);
    if (entry == ENTRY_NONE) {
        return;
    }
    if (!entry_programmed(entry)) {
        return;
    }
    NameBlocks b;
    fill_blocks(entry, false, &b);
    uimsg_send_1c7f_to(node, sub, b.entry, 0, static_cast<u8>(cfg_entry_list_index(entry)), entry,
                       body_at<u8>(message, 19), 1, 1, 1);
    uimsg_send_1c81_to(node, sub, b.list, 1, 0);
}
