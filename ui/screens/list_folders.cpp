// ui/screens/list_folders.cpp: the folder lists of a channel entry, the composite of kind 6 and
// the dial list.
#include "ui/screens/list_folders.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_send.h"
#include "ui/screens/list_cfg_lookup.h"

namespace {

constexpr u32 DB1 = 1;
constexpr u8 ITEM_MEMBER = 14;  // an item whose target is a member of a per-network list
constexpr u8 DETAIL_BYTE_NONE = 100;
constexpr u32 REQUEST_BIT_31 = 0x80000000u;

// The dial list's remembered place.
u16 g_dial_key = 0;
u16 g_dial_cursor = 0;
DialStringSend g_send = nullptr;

[[gnu::noinline]] void need_db1() {
    if (!db_is_open(DB1)) {
        fatal(0, 0, __builtin_return_address(0));
    }
}

u16 read16(u32 field, u16 instance) {
    u32 v = 0;
    list_cfg_read(field, instance, &v);
    return static_cast<u16>(v);
}

bool entry_valid(u16 entry) { return cfg_channel_index_valid(entry, nullptr); }

// The network of the entry, 0 for an invalid entry.
u16 network_of(u16 entry) { return entry_valid(entry) ? cfg_entry_network(entry) : 0; }

bool never_current(void *) { return false; }
void network_folder_free(void *object) { mem_free(object); }
bool unaffected(const TaskMessage *, void **) { return true; }

void netsys_extra(void *object, u32 *value) {
    *value = list_cursor_item_ref(static_cast<const ListCursor *>(object));
}

ListCursor *folder_over(u16 node) {
    ListCursor *c = list_cursor_alloc();
    list_cursor_init(c, node, node);
    return c;
}

ListCursor *current_part(void *provider) {
    return static_cast<ListCursor *>(composite_current_sub(static_cast<CompositeList *>(provider)));
}

}  // namespace

u16 channel_folder_of(u16 entry) {
    if (!entry_valid(entry)) {
        return 0;
    }
    need_db1();
    return read16(FOLDER_CHANNEL_NODE, read16(FOLDER_ENTRY_CHANNEL, entry));
}

u16 system_folder_of(u16 entry) {
    if (!entry_valid(entry)) {
        return 0;
    }
    need_db1();
    switch (cfg_entry_system_kind(entry)) {
    case 1: return read16(FOLDER_SYSTEM1_NODE, cfg_entry_system_index(entry));
    case 2: return read16(FOLDER_SYSTEM2_NODE, cfg_entry_system_index(entry));
    default: return 0;
    }
}

u16 network_folder_of(u16 entry) {
    if (!entry_valid(entry)) {
        return 0;
    }
    need_db1();
    return read16(FOLDER_NETWORK_NODE, network_of(entry));
}

u16 network_system_folder_of(u16 entry) {
    if (!entry_valid(entry)) {
        return 0;
    }
    need_db1();
    const u16 network = network_of(entry);
    if (cfg_network_system_kind(network) != 5 || cfg_network_system_kind_raw(network) != 3) {
        return 0;
    }
    return read16(FOLDER_NETSYS_NODE, read16(FOLDER_NET_SYSTEM, network));
}

u16 dial_folder_of(u16 entry) {
    if (!entry_valid(entry)) {
        return 0;
    }
    need_db1();
    const u16 directory = read16(FOLDER_DIAL_DIRECTORY, network_of(entry));
    const u16 node = read16(FOLDER_DIRECTORY_NODE, directory);
    return node == 0 ? 0 : read16(LIST_ITEM_REF, node);
}

ListCursor *channel_folder_list_create(u16 entry) { return folder_over(channel_folder_of(entry)); }
ListCursor *system_folder_list_create(u16 entry) { return folder_over(system_folder_of(entry)); }
ListCursor *network_system_folder_list_create(u16 entry) {
    return folder_over(network_system_folder_of(entry));
}

NetworkFolderList *network_folder_list_create(u16 entry) {
    auto *l = static_cast<NetworkFolderList *>(mem_alloc(sizeof(NetworkFolderList)));
    std::memset(l, 0, sizeof *l);
    const u16 node = network_folder_of(entry);
    list_cursor_init(&l->cursor, node, node);
    l->entry = entry;
    return l;
}

CompositeList *composite_folder_list_create(u16 entry) {
    static constexpr u8 ORDER[] = {4, 3, 5};
    return composite_list_create(entry, 3, ORDER);
}

bool composite_filter_accept(void *provider) {
    const auto *l = static_cast<const CompositeList *>(provider);
    if (l->count == 0) {
        return true;
    }
    const ListCursor *c = current_part(provider);
    if (list_cursor_item_type(c) != ITEM_MEMBER) {
        return true;
    }
    // Only the network part knows its entry: a member item of the system or channel folder has
    // no per-network lists to be checked against and is shown.
    if (l->ops[l->index] != &NETWORK_FOLDER_OPS) {
        return true;
    }
    const auto *n = reinterpret_cast<const NetworkFolderList *>(c);
    return cfg_member_in_any_list(static_cast<u16>(n->entry), list_cursor_item_ref(c));
}

void composite_detail(void *provider, u8 slot, u32 request_value, u8 node, u8 sub) {
    auto *l = static_cast<CompositeList *>(provider);
    u32 klass = 4;
    u16 value = 0;
    u8 byte = DETAIL_BYTE_NONE;
    u8 ok = 0;
    if (l != nullptr && l->count != 0) {
        ListCursor *c = current_part(provider);
        const u8 type = list_cursor_item_type(c);
        const u16 target = list_cursor_item_ref(c);
        ok = 1;
        switch (type) {
        case 3:
            klass = 0;
            value = list_cursor_position(c);
            list_code_of_item(target, &byte);
            request_value |= REQUEST_BIT_31;
            break;
        case 4:
            klass = 1;
            value = list_cursor_position(c);
            list_code_of_record31(target, &byte);
            request_value &= ~REQUEST_BIT_31;
            break;
        case 5:
        case 6:
            klass = type == 5 ? 0 : 1;
            value = list_cursor_position(c);
            request_value &= ~REQUEST_BIT_31;
            break;
        case ITEM_MEMBER:
            klass = 2;
            value = target;
            request_value &= ~REQUEST_BIT_31;
            break;
        default:
            ok = 0;
            break;
        }
    }
    uimsg_send_1c29_to(node, sub, list_view_get_key(slot), slot, klass, 1, 1, value, 0, byte,
                       request_value, ok);
}

void dial_list_create(u8 slot, u16 entry, u8 node, u8 sub, u8 wrap, bool leading) {
    const u16 head = dial_folder_of(entry);
    u16 start = head;
    if (entry_valid(entry) && read16(FOLDER_DIAL_KEY, network_of(entry)) == g_dial_key) {
        start = g_dial_cursor;
    }
    ListCursor *c = list_cursor_alloc();
    list_cursor_init(c, head, start);
    if (leading && !list_cursor_add_entry(c, 1)) {
        // list_cursor_add_entry recorded the refusal; the list opens without the entry
    }
    list_view_attach_provider(slot, node, sub, wrap, c, &DIAL_LIST_OPS);
}

void dial_list_select(u8 slot, u8 node, u8 sub) {
    auto *c = static_cast<ListCursor *>(list_view_get_provider(slot, node, sub));
    if (c == nullptr || list_cursor_on_pseudo(c) || c->cursor == 0) {
        return;
    }
    need_db1();
    const u16 entry = list_view_get_key(slot);
    const u16 target = list_cursor_item_ref(c);
    char text[DIAL_STRING_MAX + 1] = {};
    if (db_has_instance(nullptr, FOLDER_DIAL_STRING, target)) {
        db_read_string(nullptr, FOLDER_DIAL_STRING, target, DIAL_STRING_MAX, 0, text, false);
    } else {
        u32 none = 0;
        list_cfg_read(FOLDER_DIAL_STRING, target, &none);  // records the missing record
    }
    const u32 length = static_cast<u32>(std::strlen(text));
    if (length == 0) {
        return;
    }
    if (g_send == nullptr) {
        return;
    }
    g_send(entry, text, length);
    g_dial_key = entry_valid(entry) ? read16(FOLDER_DIAL_KEY, network_of(entry)) : 0;
    g_dial_cursor = c->cursor;
}

void dial_list_set_sender(DialStringSend send) { g_send = send; }

void dial_list_reset(void) {
    g_dial_key = 0;
    g_dial_cursor = 0;
}

#define FOLDER_CURSOR_OPS                                                                      \
    list_is_empty, list_cursor_get, list_cursor_set, list_cursor_first, list_cursor_last,      \
        list_cursor_prev, list_cursor_next, list_item_text, never_current

const ListProvider CHANNEL_FOLDER_OPS = {nullptr, FOLDER_CURSOR_OPS, nullptr, list_cursor_free};
const ListProvider SYSTEM_FOLDER_OPS = {nullptr, FOLDER_CURSOR_OPS, nullptr, list_cursor_free};
const ListProvider NETWORK_FOLDER_OPS = {nullptr, FOLDER_CURSOR_OPS, nullptr, network_folder_free};
const ListProvider NETWORK_SYSTEM_FOLDER_OPS = {nullptr, FOLDER_CURSOR_OPS, netsys_extra,
                                                list_cursor_free};
const ListProvider DIAL_LIST_OPS = {nullptr, FOLDER_CURSOR_OPS, nullptr, list_cursor_free};
const ListProvider COMPOSITE_FOLDER_OPS = {
    unaffected,       composite_is_empty,  composite_get_cursor, composite_set_cursor,
    composite_first,  composite_last,      composite_prev,       composite_next,
    composite_item_text, composite_is_current, nullptr,          composite_destroy};
const ListFilterOps COMPOSITE_FOLDER_FILTER = {composite_filter_accept,
                                               [](void *) {}};
