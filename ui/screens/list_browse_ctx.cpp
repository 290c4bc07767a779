// ui/screens/list_browse_ctx.cpp: the list browse context.
#include "ui/screens/list_browse.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u16 kNone = LIST_BROWSE_NONE;
constexpr u32 kEntryZone = 0x10700;
constexpr u32 kListType = 0x11002;
constexpr u32 kListKind = 0x11006;
constexpr u32 kListZone = 0x11021;

struct ListBrowseContext {
    u16 browsed_item = kNone;
    u16 selected_entry = kNone;
    u8 browse_active = 0;
    u8 list_selected = 0;
    u32 browsed_list_type = 0;
    u32 browsed_list_kind = 0;
    u16 browsed_list = kNone;
    u16 preset_list = kNone;
    u16 selected_list = kNone;
    u32 selection_mode = 2;
    u16 mark_item = LIST_BROWSE_MARK_ITEM_NONE;
    u16 mark_entry = kNone;
    u16 zone_override = kNone;
};
ListBrowseContext g;
int (*g_home_entry)(u16 *entry) = nullptr;

// One u16 element of field at instance; false when the database is closed or the read does not
// give exactly one value.
bool read_one(u32 field, u16 instance, u16 *out) {
    if (!db_is_open(1) || !db_has_instance(nullptr, field, instance) ||
        db_field_element_count(nullptr, field, instance) != 1) {
        return false;
    }
    *out = static_cast<u16>(db_read_field(nullptr, field, instance, 0, 16, false, false));
    return true;
}

u16 entry_zone(u16 entry) {
    u16 zone = kNone;
    return read_one(kEntryZone, entry, &zone) ? zone : kNone;
}

bool browse_mode(u32 m) {
    return g.browse_active != 0 && g.browsed_list_type == 0 && g.browsed_list_kind == m;
}

}  // namespace

void list_browse_reset(void) { g = ListBrowseContext{}; }

void list_browse_set_item(const TaskMessage *message) {
    list_browse_reset_selections();
    // 0x2C00 is the radio services' own message, in host order like its other readers take it.
    u32 entry = 0xFFFF;
    if (message->length >= 16) {
        std::memcpy(&entry, reinterpret_cast<const u8 *>(message) + 12, sizeof entry);
    }
    if (entry != 0xFFFF) {
        g.browsed_item = static_cast<u16>(entry);
        g.zone_override = entry_zone(g.browsed_item);
    }
}

void list_browse_start(const TaskMessage *message) {
    g.browse_active = 1;
    g.browsed_list = uimsg_u16(message, 12);
    g.selected_list = kNone;
    g.selected_entry = kNone;
    g.list_selected = 0;
    if (!db_is_open(1)) {
        evlog_record_input(LIST_BROWSE_EVLOG_DB_CLOSED, SYS_HERE(), g.browsed_list, 0);
        g.browsed_list_type = 0;
        g.browsed_list_kind = 0;
        g.zone_override = kNone;
        return;
    }
    u16 type = 0;
    u16 kind = 0;
    g.browsed_list_type = read_one(kListType, g.browsed_list, &type) ? type : 0;
    g.browsed_list_kind = read_one(kListKind, g.browsed_list, &kind) ? kind : 0;
    if (browse_mode(1) || browse_mode(2) || browse_mode(3)) {
        g.browsed_item = uimsg_u16(message, 16);
        g.zone_override = entry_zone(g.browsed_item);
    } else {
        u16 zone = kNone;
        g.zone_override = read_one(kListZone, g.browsed_list, &zone) ? zone : kNone;
    }
}

void list_browse_end(void) { g.browse_active = 0; }

void list_browse_set_preset_list(const TaskMessage *message) {
    g.preset_list = uimsg_u16(message, 12);
}

void list_browse_set_group_mark(const TaskMessage *message) {
    g.mark_item = uimsg_u8(message, 8);
    g.mark_entry = uimsg_u16(message, 10);
}

void list_browse_set_mode(const TaskMessage *message) {
    const u32 mode = uimsg_u32(message, 12);
    if (mode <= 2) {
        g.selection_mode = mode;
    } else if (mode == 4 || mode == 5) {
        g.selection_mode = 2;
    }
}

void list_browse_reset_selections(void) {
    g.selected_entry = kNone;
    g.selected_list = kNone;
    g.list_selected = 0;
}

u16 list_get_selected_group(void) {
    if (g.zone_override != kNone) {
        return g.zone_override;
    }
    u16 entry = kNone;
    if (g_home_entry != nullptr && g_home_entry(&entry) == 1 && entry != kNone) {
        const u16 zone = entry_zone(entry);
        if (zone != kNone) {
            return zone;
        }
    }
    return 1;
}

void list_set_selected_group(u16 zone) { g.zone_override = zone; }

void list_browse_set_home_entry_query(int (*read_home_entry)(u16 *entry)) {
    g_home_entry = read_home_entry;
}

u16 list_get_browsed_item(void) { return g.browsed_item; }
u16 list_browse_get_selected_entry(void) { return g.selected_entry; }
u16 list_browse_get_selected_list(void) { return g.selected_list; }
u16 list_browse_get_list(void) { return g.browsed_list; }
u16 list_browse_get_preset_list(void) { return g.preset_list; }
u16 list_browse_get_mark_item(void) { return g.mark_item; }
u16 list_browse_get_mark_entry(void) { return g.mark_entry; }
u8 list_browse_is_active(void) { return g.browse_active; }
u8 list_browse_list_flag(void) { return g.list_selected; }
u8 list_browse_mode1(void) { return browse_mode(1) ? 1 : 0; }
u8 list_browse_mode2(void) { return browse_mode(2) ? 1 : 0; }
u8 list_browse_mode3(void) { return browse_mode(3) ? 1 : 0; }
u8 list_selection_mode_not_2(void) { return g.selection_mode != 2 ? 1 : 0; }

u8 scan_list_is_type_1(u16 list) {
    u16 type = 0;
    return list != kNone && read_one(kListType, list, &type) && type == 1 ? 1 : 0;
}

void list_browse_note_selected_entry(u16 entry) { g.selected_entry = entry; }
void list_browse_note_selected_list(u16 list) {
    g.selected_list = list;
    g.list_selected = 1;
}
