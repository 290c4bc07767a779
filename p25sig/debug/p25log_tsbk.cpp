// p25sig/debug/p25log_tsbk.cpp
#include "p25sig/debug/p25log_tsbk.h"

#include <cstdio>
#include <cstring>

#include "console/cmdarg.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "storage/nv_store.h"
#include "runtime/task.h"
#include "storage/nvdefer.h"

namespace {

constexpr u32 kBytes = 2 * P25LOG_TSBK_OPCODES;
u8 g_tables[kBytes];  // outbound, then inbound
bool g_loaded = false;

// Both items are spaced writers: written on a change, at most once a minute, and at power-down
// through the deferred writers' flush.
u8 g_tables_held[kBytes];
NvSpacedItem g_tables_nv{P25LOG_TSBK_NV_ITEM, kBytes, g_tables_held, TASK_CP};
u8 g_filter_held[P25LOG_FILTER_NV_BYTES];
NvSpacedItem g_filter_nv{P25LOG_FILTER_NV_ITEM, P25LOG_FILTER_NV_BYTES, g_filter_held, TASK_CP};
bool g_flush_registered = false;

// What NV holds (its default when none is kept), or the change still held for it.
void load(const NvSpacedItem &item, u8 *into) { (void)nvdefer_spaced_read(&item, into); }

void spaced_save(NvSpacedItem &item, const u8 *value) {
    if (!g_flush_registered) {
        nvdefer_register(p25log_tsbk_flush);
        g_flush_registered = true;
    }
    nvdefer_spaced_write(&item, value);
}

u8 *table(bool inbound) {
    if (!g_loaded) {
        load(g_tables_nv, g_tables);
        g_loaded = true;
    }
    return g_tables + (inbound ? P25LOG_TSBK_OPCODES : 0);
}

void save(void) { spaced_save(g_tables_nv, g_tables); }

void all(bool inbound, u8 on) {
    std::memset(table(inbound), on, P25LOG_TSBK_OPCODES);
    save();
}

u32 set(bool inbound, u32 opcode, u32 on) {
    if (opcode >= P25LOG_TSBK_OPCODES) {
        evlog_record(P25LOG_EVLOG_OPCODE_RANGE, SYS_HERE(), opcode, inbound ? 1 : 0);
        return 0;
    }
    table(inbound)[opcode] = on != 0 ? 1 : 0;
    save();
    return 1;
}

void print(bool inbound) {
    const u32 tag = inbound ? P25LOG_ISP_TAG : P25LOG_OSP_TAG;
    const u8 *t = table(inbound);
    cmdarg_reply_text(tag, inbound ? "TSBK ISP Logging:" : "TSBK OSP Logging:");
    for (u32 row = 0; row < 8; ++row) {
        char line[96];
        int at = 0;
        for (u32 i = 0; i < 8; ++i) {
            const u32 op = row * 8 + i;
            at += std::snprintf(line + at, sizeof line - static_cast<size_t>(at), "%s(%2u %u)",
                                i == 0 ? "" : " ", static_cast<unsigned>(op),
                                static_cast<unsigned>(t[op]));
        }
        cmdarg_reply_text(tag, line);
    }
}

u8 g_filter[P25LOG_FILTER_NV_BYTES];
bool g_filter_loaded = false;

u8 *filter(void) {
    if (!g_filter_loaded) {
        load(g_filter_nv, g_filter);
        g_filter_loaded = true;
    }
    return g_filter;
}

void save_filter(void) { spaced_save(g_filter_nv, filter()); }

constexpr const char *kClassNames[P25LOG_CLASSES] = {
    "Voice Blocks", "Data Blocks", "TSBKs", "Ext Term", "Sim Term", "Decode Failures", "Timestamp",
    "Uplink State", "NAC", "Dig Sig State", "Analog Busy State", "Rx Audio Mute State",
    "Channel Info"};

}  // namespace

void p25log_show_filter(void) {
    const u8 *f = filter();
    cmdarg_reply_text(P25LOG_FILTER_TAG, "Logging Filter:");
    for (u32 i = 0; i < P25LOG_CLASSES; ++i) {
        char line[48];
        std::snprintf(line, sizeof line, "%2u:%s (%s)", static_cast<unsigned>(i + 1),
                      f[i] != 0 ? "On " : "Off", kClassNames[i]);
        cmdarg_reply_text(P25LOG_FILTER_TAG, line);
    }
}

void p25log_filter_all_off(void) {
    std::memset(filter(), 0, P25LOG_CLASSES);
    save_filter();
}
void p25log_filter_all_on(void) {
    std::memset(filter(), 1, P25LOG_CLASSES);
    save_filter();
}
u32 p25log_set_class(u8 klass, u32 on) {
    if (klass < 1 || klass > P25LOG_CLASSES) {
        return 0;
    }
    filter()[klass - 1] = on != 0 ? 1 : 0;
    save_filter();
    return 1;
}
u32 p25log_filter_on(u32 klass) {
    return klass >= 1 && klass <= P25LOG_CLASSES ? filter()[klass - 1] : 0;
}

void p25log_show_osp(void) { print(false); }
void p25log_show_isp(void) { print(true); }
void p25log_osp_all(u32 on) { all(false, on != 0 ? 1 : 0); }
void p25log_isp_all(u32 on) { all(true, on != 0 ? 1 : 0); }
u32 p25log_set_osp(u32 opcode, u32 on) { return set(false, opcode, on); }
u32 p25log_set_isp(u32 opcode, u32 on) { return set(true, opcode, on); }
u32 p25log_osp_logged(u32 opcode) { return table(false)[opcode & 0x3Fu]; }
u32 p25log_isp_logged(u32 opcode) { return table(true)[opcode & 0x3Fu]; }

void p25log_tsbk_flush(void) {
    nvdefer_spaced_flush(&g_tables_nv);
    nvdefer_spaced_flush(&g_filter_nv);
}

void p25log_tsbk_reset_for_tests(void) {
    g_loaded = false;
    g_filter_loaded = false;
    g_tables_nv.pending = g_tables_nv.written = false;
    g_filter_nv.pending = g_filter_nv.written = false;
    g_flush_registered = false;
}
