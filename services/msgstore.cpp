// services/msgstore.cpp
#include "services/msgstore.h"

#include <cstdio>
#include <cstring>

#include "runtime/task.h"
#include "services/p25app_reg.h"

namespace {

struct Slot {
    u8 used;
    MsgKind kind;
    MsgDirection direction;
    u8 unread;
    u32 address;
    u32 age;  // order of storing: higher is newer
    u16 status;
    u8 length;
    char text[MSGSTORE_TEXT_MAX + 1];
};

Slot g_slots[MSGSTORE_SLOTS];
u32 g_next_age = 1;

void notify(void) {
    msg_send_byte(TASK_PERS, MSGSTORE_MSG_VIEW0_CHANGED, 0);
    msg_send_byte(TASK_PERS, MSGSTORE_MSG_VIEWS_CHANGED, 0);
}

bool in_view(const Slot &s, u32 view) {
    if (s.used == 0) {
        return false;
    }
    switch (view) {
    case 1: return s.direction == MsgDirection::RECEIVED;
    case 2: return s.direction == MsgDirection::SENT;
    default: return true;
    }
}

u16 count_view(u32 view) {
    u16 n = 0;
    for (const Slot &s : g_slots) {
        n = static_cast<u16>(n + (in_view(s, view) ? 1 : 0));
    }
    return n;
}

// The slot of the row-th newest message of the view, MSGSTORE_NO_SLOT when there is none.
u8 slot_of_row(u32 view, u16 row) {
    u32 newer_than = 0xFFFFFFFFu;  // the age of the previous row
    u8 found = MSGSTORE_NO_SLOT;
    for (u32 r = 0; r <= row; ++r) {
        found = MSGSTORE_NO_SLOT;
        u32 best = 0;
        for (u32 i = 0; i < MSGSTORE_SLOTS; ++i) {
            const Slot &s = g_slots[i];
            if (in_view(s, view) && s.age < newer_than && s.age > best) {
                best = s.age;
                found = static_cast<u8>(i);
            }
        }
        if (found == MSGSTORE_NO_SLOT) {
            return MSGSTORE_NO_SLOT;
        }
        newer_than = best;
    }
    return found;
}

u8 describe(u32 view, u16 row, u32 size, char *text, u8 *length, u8 *item_type, u32 *value) {
    const u8 slot = slot_of_row(view, row);
    u32 len = 0;
    u8 icon = 0;
    u32 address = 0;
    if (slot != MSGSTORE_NO_SLOT) {
        const Slot &s = g_slots[slot];
        address = s.address;
        icon = s.direction == MsgDirection::SENT ? MSGSTORE_ICON_SENT
               : s.unread != 0                   ? MSGSTORE_ICON_UNREAD
                                                 : MSGSTORE_ICON_RECEIVED;
        if (text != nullptr && size > 0) {
            int n = s.kind == MsgKind::STATUS
                        ? std::snprintf(text, size, "%u Status %u", s.address, s.status)
                        : std::snprintf(text, size, "%u %s", s.address, s.text);
            len = n < 0 ? 0 : static_cast<u32>(n);
            if (len > size - 1) {
                len = size - 1;
            }
        }
    } else if (text != nullptr && size > 0) {
        text[0] = '\0';
    }
    if (length != nullptr) {
        *length = static_cast<u8>(len > 255 ? 255 : len);
    }
    if (item_type != nullptr) {
        *item_type = icon;
    }
    if (value != nullptr) {
        *value = address;
    }
    return slot;
}

}  // namespace

void msgstore_init(void) {
    std::memset(g_slots, 0, sizeof g_slots);
    g_next_age = 1;
}

u8 msgstore_add(const MsgEntry &entry) {
    // A text stops at its first NUL: the row shows what a terminated text holds.
    const u32 text_length = entry.kind == MsgKind::TEXT && entry.text != nullptr
                                ? static_cast<u32>(strnlen(entry.text, entry.length))
                                : 0;
    if (entry.kind == MsgKind::TEXT && (text_length == 0 || entry.length > MSGSTORE_TEXT_MAX)) {
        return MSGSTORE_NO_SLOT;
    }
    u32 slot = 0;
    for (u32 i = 0; i < MSGSTORE_SLOTS; ++i) {
        if (g_slots[i].used == 0) {
            slot = i;
            break;
        }
        if (g_slots[i].age < g_slots[slot].age) {
            slot = i;  // the oldest, should no slot be free
        }
    }
    Slot &s = g_slots[slot];
    std::memset(&s, 0, sizeof s);
    s.used = 1;
    s.kind = entry.kind;
    s.direction = entry.direction;
    s.address = entry.address;
    s.age = g_next_age++;
    if (entry.kind == MsgKind::TEXT) {
        s.length = static_cast<u8>(text_length);
        std::memcpy(s.text, entry.text, text_length);
        s.unread = entry.direction == MsgDirection::RECEIVED ? 1 : 0;
    } else {
        s.status = entry.status;
    }
    notify();
    return static_cast<u8>(slot);
}

void msgstore_remove(u8 slot) {
    if (slot >= MSGSTORE_SLOTS || g_slots[slot].used == 0) {
        return;
    }
    std::memset(&g_slots[slot], 0, sizeof g_slots[slot]);
    notify();
}

void msgstore_mark_read(u8 slot) {
    if (slot >= MSGSTORE_SLOTS || g_slots[slot].used == 0 || g_slots[slot].unread == 0) {
        return;
    }
    g_slots[slot].unread = 0;
    notify();
}

u8 msgstore_unread(void) {
    for (const Slot &s : g_slots) {
        if (s.used != 0 && s.unread != 0) {
            return 1;
        }
    }
    return 0;
}

u16 msgstore_view_count(void) {
    const u16 n = count_view(0);
    return n == 0 ? 1 : n;
}
u16 msgstore_view1_count(void) { return count_view(1); }
u16 msgstore_view2_count(void) { return count_view(2); }

u8 msgstore_view_row(u16 row, u32 size, char *text, u8 *length, u8 *item_type, u32 *value) {
    return describe(0, row, size, text, length, item_type, value);
}
u8 msgstore_view1_row(u16 row, u32 size, char *text, u8 *length, u8 *item_type, u32 *value) {
    return describe(1, row, size, text, length, item_type, value);
}
u8 msgstore_view2_row(u16 row, u32 size, char *text, u8 *length, u8 *item_type, u32 *value) {
    return describe(2, row, size, text, length, item_type, value);
}

u32 msgstore_check_destination(u32 kind, u32 unit, const char *alias, u32 *unit_out) {
    if (kind != MSGSTORE_DEST_UNIT) {
        return MSGSTORE_DEST_BAD_KIND;
    }
    if (alias != nullptr) {
        // The radio's alias tables name units by address; none maps a name back to a unit, so
        // an alias does not resolve.
        return MSGSTORE_DEST_NO_ALIAS;
    }
    if (unit == 0 || unit > MSGSTORE_UNIT_MAX || unit == p25app_get_working_unit_id()) {
        return MSGSTORE_DEST_BAD_UNIT;
    }
    if (unit_out != nullptr) {
        *unit_out = unit;
    }
    return MSGSTORE_DEST_OK;
}

const char *msgstore_get_flag13(void) {
    const Slot *newest = nullptr;
    for (const Slot &s : g_slots) {
        if (s.used != 0 && s.kind == MsgKind::TEXT && s.direction == MsgDirection::RECEIVED &&
            (newest == nullptr || s.age > newest->age)) {
            newest = &s;
        }
    }
    return newest != nullptr ? newest->text : nullptr;
}
