// features/feat_preset.cpp
#include "features/feat_preset.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "serial/sci_report.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"
#include "runtime/task.h"
#include "storage/nvdefer.h"
#include "ui/screens/zone_lists.h"

namespace {

constexpr FeatPresetRecord kInitial{0, 0, FEAT_PRESET_NONE, 0, 0};
FeatPresetRecord g = kInitial;

// NV item 110 is written on a change, at most once a minute, and at power-down through the flush.
u8 g_nv_held[FEAT_PRESET_NV_BYTES];
NvSpacedItem g_nv{FEAT_PRESET_NV_ITEM, FEAT_PRESET_NV_BYTES, g_nv_held, TASK_PERS};
bool g_nv_registered = false;
void nv_flush(void) { nvdefer_spaced_flush(&g_nv); }

u16 field(u32 id, u16 instance) {
    if (!db_is_open(1) || instance == FEAT_PRESET_NONE) {
        return 0;
    }
    return static_cast<u16>(db_read_field(nullptr, id, instance, 0, 16, false, false));
}

void clear_preset(void) {
    g.key = 0;
    g.index = FEAT_PRESET_NONE;
    g.value = 0;
}

void refresh(u16 channel) {
    u16 network = 0;
    const bool has_network = db_is_open(1) && cfg_channel_network_index(channel, &network);
    if (g.key != 0 && has_network && g.key == field(FEAT_PRESET_FIELD_NET_KEY, network)) {
        g.group = field(FEAT_PRESET_FIELD_NET_GROUP, network);
        return;
    }
    if (!has_network) {
        clear_preset();
        return;
    }
    g.group = field(FEAT_PRESET_FIELD_NET_GROUP, network);
    g.key = field(FEAT_PRESET_FIELD_NET_KEY, network);
    if (g.key == 0) {
        clear_preset();
        return;
    }
    // Two steps along the named list from the group's item.
    const u16 item = field(FEAT_PRESET_FIELD_GROUP_ITEM, g.group);
    g.index = field(FEAT_PRESET_FIELD_ITEM_REF, field(FEAT_PRESET_FIELD_ITEM_REF, item));
    g.value = field(FEAT_PRESET_FIELD_VALUE, g.index);
}

}  // namespace

void feat_preset_init(void) {
    u8 b[FEAT_PRESET_NV_BYTES] = {};
    if (nvdefer_spaced_read(&g_nv, b) == 1) {
        g.value = be16_get(b);
        g.index = be16_get(b + 2);
        g.key = be16_get(b + 4);
    }
    list_register_sources(feat_preset_source_index, feat_preset_source_group);
    g.registered = 1;
}

u16 feat_preset_select(u16 index) {
    const u16 value = field(FEAT_PRESET_FIELD_VALUE, index);
    const u16 key = field(FEAT_PRESET_FIELD_KEY, index);
    if (value != g.value || key != g.key || index != g.index) {
        g.value = value;
        g.key = key;
        g.index = index;
        u8 b[FEAT_PRESET_NV_BYTES];
        be16_put(b, value);
        be16_put(b + 2, index);
        be16_put(b + 4, key);
        if (!g_nv_registered) {
            g_nv_registered = true;
            nvdefer_register(nv_flush);
        }
        nvdefer_spaced_write(&g_nv, b);
        if (g_nv.pending && !g_nv.written) {
            // The store could not take the first write (not loaded yet): it stays held.
            evlog_record(FEAT_PRESET_EVLOG_NV, SYS_HERE(), value, index);
        }
    }
    sci_send_progress_report(FEAT_PRESET_PROGRESS_EVENT, 3, value);
    return value;
}

u16 feat_preset_source_index(u16 channel) {
    refresh(channel);
    return g.index;
}

u16 feat_preset_source_group(u16 channel) {
    refresh(channel);
    return g.group;
}

FeatPresetRecord feat_preset_record_for_tests(void) { return g; }
void feat_preset_test_reset(void) {
    g = kInitial;
    g_nv_registered = false;
    g_nv = NvSpacedItem{FEAT_PRESET_NV_ITEM, FEAT_PRESET_NV_BYTES, g_nv_held, TASK_PERS};
}
