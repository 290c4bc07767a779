// net/txtmsg.cpp
#include "net/txtmsg.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <ctime>

#include "BaseLibrary/civil_time.h"
#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "board/rtc.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u32 FIELD_NOTIFY = 0x015201;  // byte: announce a new message
constexpr u32 NODE_SUB = 2;             // the sub-address of the lists' announcements

struct TxtMsgList {
    u16 capacity;
    u8 *records;  // capacity x 180 bytes: the NV item's image
    u16 *ids;
    u16 count;
    u16 last_id;
    u32 item;
    MessageId changed;
    NvHeldItem nv;  // the write spacing of the item
};

u8 g_received_records[TXTMSG_RECEIVED_CAPACITY * TXTMSG_RECORD_BYTES];
u8 g_sent_records[TXTMSG_SENT_CAPACITY * TXTMSG_RECORD_BYTES];
u16 g_received_ids[TXTMSG_RECEIVED_CAPACITY];
u16 g_sent_ids[TXTMSG_SENT_CAPACITY];

bool write_received(void);
bool write_sent(void);

TxtMsgList g_received{TXTMSG_RECEIVED_CAPACITY, g_received_records, g_received_ids, 0, 0,
                      TXTMSG_NV_RECEIVED, TXTMSG_MSG_RECEIVED_CHANGED,
                      NvHeldItem{write_received, TASK_PERS, false, false, 0, nullptr}};
TxtMsgList g_sent{TXTMSG_SENT_CAPACITY, g_sent_records, g_sent_ids, 0, 0, TXTMSG_NV_SENT,
                  TXTMSG_MSG_SENT_CHANGED,
                  NvHeldItem{write_sent, TASK_PERS, false, false, 0, nullptr}};

TxtmsgNames g_names{};
s8 g_notify_setting = -1;  // read on first use

u8 *rec(const TxtMsgList &l, u32 index) { return l.records + index * TXTMSG_RECORD_BYTES; }
u8 flags_of(const TxtMsgList &l, u32 index) { return rec(l, index)[txtmsg_rec::FLAGS]; }

// ---- writing -----------------------------------------------------------------------------------

bool write_list(const TxtMsgList &l) {
    if (!nv_begin()) {
        return false;  // the store is not loaded yet: the change stays held
    }
    nv_write(l.item, l.records, l.capacity * TXTMSG_RECORD_BYTES);
    nv_end(nullptr);
    return true;
}
bool write_received(void) { return write_list(g_received); }
bool write_sent(void) { return write_list(g_sent); }

// A change of the list: written at once when its last write is a minute old, else held and
// written when the minute is over.
void save(TxtMsgList &l) { nvdefer_held_changed(&l.nv); }

// ---- announcing --------------------------------------------------------------------------------

void put_nodes(u8 *b) {
    const u8 platform = board_local_platform();
    uimsg_set_address(b, platform, NODE_SUB, platform, NODE_SUB);
}

u16 unread_count(void) {
    u16 n = 0;
    for (u32 i = 0; i < g_received.count; ++i) {
        n = static_cast<u16>(n + ((flags_of(g_received, i) & txtmsg_rec::FLAG_READ) == 0 ? 1 : 0));
    }
    return n;
}

u16 pending_count(void) {
    u16 n = 0;
    for (u32 i = 0; i < g_sent.count; ++i) {
        n = static_cast<u16>(n + ((flags_of(g_sent, i) & txtmsg_rec::FLAG_RESULT) == 0 ? 1 : 0));
    }
    return n;
}

void save_and_announce(TxtMsgList &l, u16 id) {
    save(l);
    msg_send_byte(TASK_PERS, l.changed, 0);
    txtmsg_post_counts(&l == &g_received ? TXTMSG_LIST_RECEIVED : TXTMSG_LIST_SENT, id);
}

// ---- list operations ---------------------------------------------------------------------------

bool index_of(const TxtMsgList &l, u16 id, u16 *index) {
    for (u16 i = 0; i < l.count; ++i) {
        if (l.ids[i] == id) {
            if (index != nullptr) {
                *index = i;
            }
            return true;
        }
    }
    return false;
}

u16 next_free_id(const TxtMsgList &l) {
    u16 id = l.last_id;
    for (;;) {
        id = static_cast<u16>(id == 0xFFFF ? 1 : id + 1);
        if (!index_of(l, id, nullptr)) {
            return id;
        }
        if (id == l.last_id) {
            fatal(l.item, l.count, SYS_HERE());  // no free id among 65535: the list is broken
        }
    }
}

u32 delete_at(TxtMsgList &l, u16 index) {
    if (index >= l.count) {
        return 0;
    }
    const u32 above = l.count - 1u - index;
    std::memmove(rec(l, index), rec(l, index + 1u), above * TXTMSG_RECORD_BYTES);
    std::memmove(l.ids + index, l.ids + index + 1, above * sizeof(u16));
    --l.count;
    std::memset(rec(l, l.count), 0, TXTMSG_RECORD_BYTES);
    l.ids[l.count] = 0;
    save_and_announce(l, TXTMSG_NO_ID);
    return 1;
}

// Appends a built record; answers its id.
u16 add(TxtMsgList &l, const u8 *record) {
    if (l.count >= l.capacity) {
        (void)delete_at(l, 0);
    }
    const u16 id = next_free_id(l);
    std::memcpy(rec(l, l.count), record, TXTMSG_RECORD_BYTES);
    l.ids[l.count] = id;
    l.last_id = id;
    ++l.count;
    save_and_announce(l, id);
    return id;
}

// Copies a text into a record: whole UTF-8 sequences, at most 160 bytes, stopping at a NUL (a
// record's text is zero-padded); the cut is recorded. Answers the bytes stored.
u32 put_text(u8 *record, const u8 *text, u32 length) {
    u32 n = 0;
    if (text != nullptr) {
        const u32 given = static_cast<u32>(strnlen(reinterpret_cast<const char *>(text), length));
        n = str_utf8_copy(record + txtmsg_rec::TEXT, text, given, TXTMSG_NAME_MAX);
    }
    if (n < length) {
        evlog_record_input(TXTMSG_EVLOG_TEXT_CUT, SYS_HERE(), n, length);
    }
    be32_put(record + txtmsg_rec::LENGTH, n);
    return n;
}

void load(TxtMsgList &l) {
    std::memset(l.records, 0, l.capacity * TXTMSG_RECORD_BYTES);
    std::memset(l.ids, 0, l.capacity * sizeof(u16));
    l.count = 0;
    if (nv_read(l.item, l.records, l.capacity * TXTMSG_RECORD_BYTES) == 0) {
        std::memset(l.records, 0, l.capacity * TXTMSG_RECORD_BYTES);
        return;
    }
    while (l.count < l.capacity && rec(l, l.count)[txtmsg_rec::TEXT] != 0) {
        l.ids[l.count] = next_free_id(l);
        l.last_id = l.ids[l.count];
        ++l.count;
    }
    // What follows the first empty record is not part of the list.
    std::memset(rec(l, l.count), 0, (l.capacity - l.count) * TXTMSG_RECORD_BYTES);
}

u32 read_record(const TxtMsgList &l, u8 flag_bit, u16 index, u32 size, char *text, u32 *length,
                u32 *source, u32 *destination, u8 *group, u8 *flag, u16 *field, u32 *time,
                u16 *id) {
    if (text != nullptr && size > 0) {
        std::memset(text, 0, size);
    }
    const bool found = index < l.count;
    const u8 *r = found ? rec(l, index) : nullptr;
    const u32 stored = found ? std::min(be32_get(r + txtmsg_rec::LENGTH), TXTMSG_NAME_MAX) : 0;
    if (found && text != nullptr && size > 1) {
        std::memcpy(text, r + txtmsg_rec::TEXT, std::min(stored, size - 1));
    }
    if (length != nullptr) *length = stored;
    if (source != nullptr) *source = found ? be32_get(r + txtmsg_rec::SOURCE) : 0;
    if (destination != nullptr) *destination = found ? be32_get(r + txtmsg_rec::DESTINATION) : 0;
    if (group != nullptr) *group = found ? (r[txtmsg_rec::FLAGS] & txtmsg_rec::FLAG_GROUP) : 0;
    if (flag != nullptr) *flag = found && (r[txtmsg_rec::FLAGS] & flag_bit) != 0 ? 1 : 0;
    if (field != nullptr) *field = found ? be16_get(r + txtmsg_rec::FIELD) : 0xFFFF;
    if (time != nullptr) *time = found ? be32_get(r + txtmsg_rec::TIME) : 0;
    if (id != nullptr) *id = found ? l.ids[index] : 0;
    return found ? 1 : 0;
}

u32 now_seconds(void) {
    const time_t t = rtc_get_time(nullptr);
    return t < 0 ? 0 : static_cast<u32>(t);
}

u8 notify_setting(void) {
    if (g_notify_setting < 0) {
        u32 v = 0;
        if (db_is_open(db_id_database(FIELD_NOTIFY)) &&
            db_field_element_count(nullptr, FIELD_NOTIFY, 0) != 0) {
            v = db_read_field(nullptr, FIELD_NOTIFY, 0, 0, 8, false, false);
        }
        g_notify_setting = v != 0 ? 1 : 0;
    }
    return static_cast<u8>(g_notify_setting);
}

void put_decimal(UiMessageBuf<uimsg_1d5c::BYTES> &m, u32 length_at, u32 text_at, u32 value) {
    char text[uimsg_1d5c::ID_TEXT_ROOM];
    const int n = std::snprintf(text, sizeof text, "%u", value);
    m.put8(length_at, static_cast<u8>(n));
    m.put_bytes(text_at, text, static_cast<u32>(n));
}

struct ReceivedArgs {
    char *text;
    u32 length;
    u32 source;
    u32 destination;
    u32 time;
    u16 channel;
    u8 group;
};

void add_received(void *payload) {
    const ReceivedArgs a = *static_cast<const ReceivedArgs *>(payload);
    u8 r[TXTMSG_RECORD_BYTES] = {};
    const u32 stored = put_text(r, reinterpret_cast<const u8 *>(a.text), a.length);
    mem_free(a.text);
    if (stored == 0) {
        return;  // an empty record would end the list at the next start
    }
    be32_put(r + txtmsg_rec::TIME, a.time);
    be32_put(r + txtmsg_rec::DESTINATION, a.destination);
    be32_put(r + txtmsg_rec::SOURCE, a.source);
    be16_put(r + txtmsg_rec::FIELD, a.channel);
    r[txtmsg_rec::FLAGS] = a.group != 0 ? txtmsg_rec::FLAG_GROUP : 0;
    const u16 id = add(g_received, r);
    if (cfg_get_suppress_flag_b() == 0) {
        (void)txtmsg_post_details(uimsg_1d5c::KIND_NEW, id);
    }
}

struct SentStatusArgs {
    u32 value;
    u16 id;
    u16 status;
};

void record_sent_status(void *payload) {
    const SentStatusArgs a = *static_cast<const SentStatusArgs *>(payload);
    u16 index = 0;
    if (!index_of(g_sent, a.id, &index)) {
        return;
    }
    u8 *r = rec(g_sent, index);
    r[txtmsg_rec::FLAGS] |= txtmsg_rec::FLAG_RESULT;
    be32_put(r + txtmsg_rec::TIME, now_seconds());
    be16_put(r + txtmsg_rec::FIELD, a.status);
    be32_put(r + txtmsg_rec::DESTINATION, a.value);
    save_and_announce(g_sent, a.id);
}

void reply(const TaskMessage *request, u32 operation, u32 list, u8 result) {
    UiMessageBuf<uimsg_1d68::BYTES> m(uimsg_1d68::ID);
    m.address(uimsg_u8(request, 10), uimsg_u8(request, 11), board_local_platform(),
              board_local_sub_id());
    m.put32(uimsg_1d68::OPERATION, operation);
    m.put32(uimsg_1d68::LIST, list);
    m.put8(uimsg_1d68::RESULT, result);
    msg_send_copy(TASK_PERS, m.msg());
}

}  // namespace

void txtmsg_set_names(const TxtmsgNames &names) { g_names = names; }

void txtmsg_init(void) {
    load(g_received);
    load(g_sent);
    nvdefer_register(txtmsg_flush);
}

void txtmsg_flush(void) {
    nvdefer_held_flush(&g_received.nv);
    nvdefer_held_flush(&g_sent.nv);
}

void txtmsg_post_received(char *text, u32 length, u32 source, u32 destination, u8 group, u32 time,
                          u16 channel) {
    auto *a = static_cast<ReceivedArgs *>(msg_alloc_call(TASK_PERS, add_received, sizeof(ReceivedArgs)));
    *a = ReceivedArgs{text, length, source, destination, time, channel, group};
    msg_post(TASK_PERS);
}

u16 txtmsg_add_sent(const u8 *text, u32 length, u32 destination, u32 source, u8 group, u16 value) {
    u8 r[TXTMSG_RECORD_BYTES] = {};
    if (put_text(r, text, length) == 0) {
        return 0;  // an empty record would end the list at the next start
    }
    be32_put(r + txtmsg_rec::DESTINATION, destination);
    be32_put(r + txtmsg_rec::SOURCE, source);
    be16_put(r + txtmsg_rec::FIELD, value);
    r[txtmsg_rec::FLAGS] = group != 0 ? txtmsg_rec::FLAG_GROUP : 0;
    return add(g_sent, r);
}

void txtmsg_post_sent_status(u16 id, u16 status, u32 value) {
    auto *a = static_cast<SentStatusArgs *>(
        msg_alloc_call(TASK_PERS, record_sent_status, sizeof(SentStatusArgs)));
    *a = SentStatusArgs{value, id, status};
    msg_post(TASK_PERS);
}

u16 txtmsg_received_count(void) { return g_received.count; }
u16 txtmsg_sent_count(void) { return g_sent.count; }
u16 txtmsg_received_unread_count(void) { return unread_count(); }
u16 txtmsg_sent_pending_count(void) { return pending_count(); }

u16 txtmsg_newest_unseen(u16 *id) {
    u16 n = 0;
    for (u16 i = 0; i < g_received.count; ++i) {
        if ((flags_of(g_received, i) & (txtmsg_rec::FLAG_READ | txtmsg_rec::FLAG_MARKED)) == 0) {
            ++n;
            if (id != nullptr) {
                *id = g_received.ids[i];  // unread records follow in arrival order: the last is newest
            }
        }
    }
    return n;
}

u32 txtmsg_read_received(u16 index, u32 size, char *text, u32 *length, u32 *source,
                         u32 *destination, u8 *group, u8 *flag, u16 *field, u32 *time, u16 *id) {
    return read_record(g_received, txtmsg_rec::FLAG_READ, index, size, text, length, source,
                       destination, group, flag, field, time, id);
}

u32 txtmsg_read_sent(u16 index, u32 size, char *text, u32 *length, u32 *source, u32 *destination,
                     u8 *group, u8 *flag, u16 *field, u32 *time, u16 *id) {
    return read_record(g_sent, txtmsg_rec::FLAG_RESULT, index, size, text, length, source,
                       destination, group, flag, field, time, id);
}

u32 txtmsg_received_index(u16 id, u16 *index) { return index_of(g_received, id, index) ? 1 : 0; }
u32 txtmsg_sent_index(u16 id, u16 *index) { return index_of(g_sent, id, index) ? 1 : 0; }

u32 txtmsg_delete_received(u16 id) {
    u16 index = 0;
    return index_of(g_received, id, &index) ? delete_at(g_received, index) : 0;
}
u32 txtmsg_delete_sent(u16 id) {
    u16 index = 0;
    return index_of(g_sent, id, &index) ? delete_at(g_sent, index) : 0;
}

void txtmsg_clear_received(void) {
    std::memset(g_received.records, 0, sizeof g_received_records);
    std::memset(g_received.ids, 0, sizeof g_received_ids);
    g_received.count = 0;
    save_and_announce(g_received, TXTMSG_NO_ID);
}
void txtmsg_clear_sent(void) {
    std::memset(g_sent.records, 0, sizeof g_sent_records);
    std::memset(g_sent.ids, 0, sizeof g_sent_ids);
    g_sent.count = 0;
    save_and_announce(g_sent, TXTMSG_NO_ID);
}

void txtmsg_mark_read(u16 id) {
    TxtMsgList &l = g_received;
    u16 old = 0;
    if (!index_of(l, id, &old) || (flags_of(l, old) & txtmsg_rec::FLAG_READ) != 0) {
        return;
    }
    u16 read = 0;
    while (read < l.count && (flags_of(l, read) & txtmsg_rec::FLAG_READ) != 0) {
        ++read;
    }
    const u32 time = be32_get(rec(l, old) + txtmsg_rec::TIME);
    u16 target = 0;
    for (u16 i = read; i > 0; --i) {
        if (be32_get(rec(l, i - 1u) + txtmsg_rec::TIME) < time) {
            target = i;
            break;
        }
    }
    u8 r[TXTMSG_RECORD_BYTES];
    std::memcpy(r, rec(l, old), sizeof r);
    std::memmove(rec(l, target + 1u), rec(l, target), (old - target) * TXTMSG_RECORD_BYTES);
    std::memmove(l.ids + target + 1, l.ids + target, (old - target) * sizeof(u16));
    r[txtmsg_rec::FLAGS] |= txtmsg_rec::FLAG_READ;
    std::memcpy(rec(l, target), r, sizeof r);
    l.ids[target] = id;
    save_and_announce(l, id);
}

void txtmsg_set_received_flags(u16 id, u8 bits) {
    u16 index = 0;
    if (!index_of(g_received, id, &index)) {
        return;
    }
    rec(g_received, index)[txtmsg_rec::FLAGS] |= bits;
    save_and_announce(g_received, id);
}

void txtmsg_mark_received(u16 id) { txtmsg_set_received_flags(id, txtmsg_rec::FLAG_MARKED); }

void txtmsg_post_counts(u32 list, u16 id) {
    UiMessageBuf<uimsg_1d7c::BYTES> m(uimsg_1d7c::ID);
    put_nodes(m.b);
    m.put32(uimsg_1d7c::LIST, list);
    if (list == TXTMSG_LIST_RECEIVED) {
        m.put16(uimsg_1d7c::COUNT, g_received.count);
        m.put16(uimsg_1d7c::UNREAD, unread_count());
    } else {
        m.put16(uimsg_1d7c::COUNT, g_sent.count);
        m.put16(uimsg_1d7c::PENDING, pending_count());
    }
    m.put16(uimsg_1d7c::CHANGED_ID, id);
    msg_send_copy(TASK_PERS, m.msg());
}

void txtmsg_post_all_counts(void) {
    txtmsg_post_counts(TXTMSG_LIST_RECEIVED, TXTMSG_NO_ID);
    txtmsg_post_counts(TXTMSG_LIST_SENT, TXTMSG_NO_ID);
}

u32 txtmsg_post_details(u32 kind, u16 id) {
    namespace d = uimsg_1d5c;
    const bool sent = kind == d::KIND_SENT;
    const TxtMsgList &l = sent ? g_sent : g_received;
    u16 index = 0;
    if (!index_of(l, id, &index)) {
        return 0;
    }
    const u8 *r = rec(l, index);
    const u8 flags = r[txtmsg_rec::FLAGS];
    const bool group = (flags & txtmsg_rec::FLAG_GROUP) != 0;
    const u16 channel = sent ? 0 : be16_get(r + txtmsg_rec::FIELD);
    const u32 source = be32_get(r + txtmsg_rec::SOURCE);
    const u32 destination = be32_get(r + txtmsg_rec::DESTINATION);

    UiMessageBuf<d::BYTES> m(d::ID);
    put_nodes(m.b);
    m.put32(d::KIND, kind);
    m.put16(d::MESSAGE_ID, id);
    m.put8(d::NOTIFY_SETTING, notify_setting());
    if (kind == d::KIND_NEW || kind == d::KIND_NEWEST_UNSEEN) {
        m.put8(d::UNSEEN_COUNT, static_cast<u8>(txtmsg_newest_unseen(nullptr)));
        m.put8(d::ALERT, kind == d::KIND_NEW ? 1 : notify_setting());
    }
    m.put32(d::DEST_TYPE, group ? 2 : 1);
    const u32 length = std::min(be32_get(r + txtmsg_rec::LENGTH), TXTMSG_NAME_MAX);
    m.put16(d::TEXT_LENGTH, static_cast<u16>(length));
    m.put_bytes(d::TEXT, r + txtmsg_rec::TEXT, length);

    char name[d::NAME_ROOM] = {};
    u32 name_length = 0;
    if (g_names.unit_name != nullptr && (!sent || !group)) {
        name_length = std::min(g_names.unit_name(sent ? destination : source, channel, name,
                                                 sizeof name),
                               d::NAME_ROOM - 1);
    }
    m.put8(d::NAME_LENGTH, static_cast<u8>(name_length));
    m.put_bytes(d::NAME, name, name_length);
    if (!sent) {
        m.put32(d::SOURCE, source);
        put_decimal(m, d::SOURCE_TEXT_LENGTH, d::SOURCE_TEXT, source);
        if (group) {
            // A group-addressed message names its talkgroup: the destination.
            const u16 number = static_cast<u16>(destination);
            char group_name[d::NAME_ROOM] = {};
            const u32 n = std::min(cfg_channel_group_name(channel, number, sizeof group_name,
                                                          group_name),
                                   d::NAME_ROOM - 1);
            m.put8(d::GROUP_NAME_LENGTH, static_cast<u8>(n));
            m.put_bytes(d::GROUP_NAME, group_name, n);
            m.put16(d::GROUP, number);
        }
    }
    m.put32(d::DESTINATION, destination);
    if (sent && !group) {
        put_decimal(m, d::DEST_TEXT_LENGTH, d::DEST_TEXT, destination);
    }
    const u32 time = be32_get(r + txtmsg_rec::TIME);
    if (time != 0 && time != 0xFFFFFFFFu) {
        struct tm tm {};
        if (civil_time_from_seconds(time, &tm)) {
            const u8 hms[3] = {static_cast<u8>(tm.tm_hour), static_cast<u8>(tm.tm_min),
                               static_cast<u8>(tm.tm_sec)};
            const u8 date[5] = {static_cast<u8>(tm.tm_mday), static_cast<u8>(tm.tm_mon + 1),
                                static_cast<u8>(tm.tm_year + 1900 - 2000), 0,
                                static_cast<u8>(tm.tm_wday)};
            m.put_bytes(d::TIME, hms, sizeof hms);
            m.put_bytes(d::DATE, date, sizeof date);
        }
        m.put8(d::TIME_SET, 1);
    }
    if (sent) {
        m.put8(d::RESULT_RECEIVED, (flags & txtmsg_rec::FLAG_RESULT) != 0 ? 1 : 0);
    }
    const u16 field = be16_get(r + txtmsg_rec::FIELD);
    m.put16(d::CHANNEL, field);
    if (!sent && cfg_channel_index_valid(channel, nullptr)) {
        m.put16(d::NETWORK_SETTING, cfg_channel_network_setting_81(channel));
    }
    msg_send_copy(TASK_PERS, m.msg());
    return 1;
}

void txtmsg_handle_ui_request(const TaskMessage *request) {
    const u32 operation = uimsg_u32(request, uimsg_1d67::OPERATION);
    const u32 list = uimsg_u32(request, uimsg_1d67::LIST);
    const u16 id = uimsg_u16(request, uimsg_1d67::MESSAGE_ID);
    const bool received = list == TXTMSG_LIST_RECEIVED;
    const bool known_list = received || list == TXTMSG_LIST_SENT;
    switch (operation) {
    case 0:
        if (!known_list || txtmsg_post_details(received ? uimsg_1d5c::KIND_RECEIVED
                                                        : uimsg_1d5c::KIND_SENT,
                                               id) == 0) {
            reply(request, operation, list, 0);
        }
        break;
    case 1:
        if (!known_list) {
            reply(request, operation, list, 0);
            break;
        }
        (void)(received ? txtmsg_delete_received(id) : txtmsg_delete_sent(id));
        reply(request, operation, list, 1);
        break;
    case 2:
        if (!known_list) {
            reply(request, operation, list, 0);
            break;
        }
        received ? txtmsg_clear_received() : txtmsg_clear_sent();
        reply(request, operation, list, 1);
        break;
    case 3:
        if (received) {
            txtmsg_mark_read(id);
        }
        break;
    case 4:
        if (received) {
            txtmsg_mark_received(id);
        }
        break;
    case 5: {
        u16 newest = 0;
        if (txtmsg_newest_unseen(&newest) == 0 ||
            txtmsg_post_details(uimsg_1d5c::KIND_NEWEST_UNSEEN, newest) == 0) {
            reply(request, operation, list, 0);
        }
        break;
    }
    default: reply(request, operation, list, 0); break;
    }
}

void txtmsg_reset_for_tests(void) {
    for (TxtMsgList *l : {&g_received, &g_sent}) {
        std::memset(l->records, 0, l->capacity * TXTMSG_RECORD_BYTES);
        std::memset(l->ids, 0, l->capacity * sizeof(u16));
        l->count = 0;
        l->last_id = 0;
        l->nv.held = false;
        l->nv.written = false;
    }
    g_names = TxtmsgNames{};
    g_notify_setting = -1;
}
