// ui/screens/scr_settings.cpp
#include "ui/screens/scr_settings.h"

#include "storage/config_read.h"
#include "hooks/evlog.h"
#include "storage/nv_store.h"
#include "runtime/task.h"
#include "storage/nvdefer.h"
#include "runtime/timer.h"

#define CALLER __builtin_return_address(0)

namespace {
// A setting the configuration does not hold, or read before it is open, is 0.
u8 field_u8(u32 field) {
    if (!db_is_open(2) || !db_has_instance(nullptr, field, 0)) {
        return 0;
    }
    return static_cast<u8>(db_read_field(nullptr, field, 0, 0, 8, false, false));
}
u32 g_unit_system;
u8 g_unit_system_read;

u8 g_reposition_flag;
u8 g_reposition_armed;
u8 g_reposition_pending;
u8 g_reposition_held[1];
NvSpacedItem g_nv_reposition{SCR_NV_REPOSITION, 1, g_reposition_held, TASK_UIMMI_ENGINE};
bool g_reposition_registered;

void reposition_write(u8 value) {
    if (!g_reposition_registered) {
        g_reposition_registered = true;
        nvdefer_register(scr_reposition_flush);
    }
    const bool due = !g_nv_reposition.written ||
                     sys_time_ms() - g_nv_reposition.last_ms >= NVDEFER_SPACING_MS;
    nvdefer_spaced_write(&g_nv_reposition, &value);
    if (due && g_nv_reposition.pending) {
        // A write that was due and is still held: the NV session did not open.
        evlog_record(SCR_SETTINGS_EVLOG_NV_FAILED, CALLER, SCR_NV_REPOSITION, value);
    }
}
}  // namespace

u32 scr_list_wrap_enabled(void) { return field_u8(SCR_FIELD_LIST_WRAP) != 0 ? 1 : 0; }
u32 scr_search_31_enabled(void) { return field_u8(SCR_FIELD_SEARCH_31) == 1 ? 1 : 0; }
u32 scr_unit_system(void) {
    if (g_unit_system_read == 0) {
        g_unit_system = field_u8(SCR_FIELD_UNIT_SYSTEM);
        g_unit_system_read = 1;
    }
    return g_unit_system;
}

void scr_reposition_load(void) {
    g_reposition_armed = 1;
    u8 v = 0;
    (void)nvdefer_spaced_read(&g_nv_reposition, &v);  // a value held for the flash first
    g_reposition_flag = v;
}
u8 scr_reposition_get(void) { return g_reposition_flag; }
void scr_reposition_clear(void) {
    if (g_reposition_armed == 0) {
        return;
    }
    g_reposition_pending = 1;
    g_reposition_flag = 0;
    reposition_write(0);
}
void scr_reposition_commit(void) {
    if (g_reposition_pending != 0) {
        g_reposition_flag = 1;
        reposition_write(1);
    }
    scr_reposition_disarm();
}
void scr_reposition_disarm(void) {
    g_reposition_armed = 0;
    g_reposition_pending = 0;
}
void scr_reposition_flush(void) {
    nvdefer_spaced_flush(&g_nv_reposition);
    if (g_nv_reposition.pending) {
        evlog_record(SCR_SETTINGS_EVLOG_NV_FAILED, CALLER, SCR_NV_REPOSITION, g_reposition_held[0]);
    }
}

// No screen of this radio offers the key-swap setting to the user, so it stays off: the keys are
// never swapped.
u32 scr_key_swap(void) { return 0; }

u32 scr_item_numbers_enabled(void) {
    if (!db_is_open(2) || !db_has_instance(nullptr, SCR_FIELD_ITEM_NUMBERS, 0)) {
        return 0;
    }
    return db_read_field(nullptr, SCR_FIELD_ITEM_NUMBERS, 0, 0, 8, false, false) != 0 ? 1 : 0;
}

u32 scr_text_has_no_letters(const char *text) {
    for (const char *p = text; p != nullptr && *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80) {
            return 0;
        }
    }
    return 1;
}
