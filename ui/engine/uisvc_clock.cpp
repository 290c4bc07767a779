// ui/engine/uisvc_clock.cpp
#include "ui/engine/uisvc_clock.h"

#include "board/platform_table.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "platform/byteorder.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_clock_bt.h"

namespace {

constexpr u32 FIELD_INFO_ON_START = 0x2261C;
constexpr u32 FIELD_HOUR_FORMAT = 0x2261D;
constexpr u32 FIELD_DATE_ORDER = 0x22623;
constexpr u16 YEAR_BASE = 2000;

struct ClockState {
    UiTimeOfDay local_time;
    UiDate local_date;
    UiTimeOfDay raw_time;
    UiDate raw_date;
    bool raw_valid;
    bool valid;
    bool invalid_signalled;
    bool periodic_requested;
    u32 source;
    UiHourFormat hour_format;
    bool hour_format_loaded;
};

constexpr ClockState INITIAL{{12, 0, 0}, {1, 1, 2023, 0}, {}, {}, false, false, false,
                             false, 0, UI_HOUR_FORMAT_12, false};
ClockState g = INITIAL;

u8 g_format_held[4];
NvSpacedItem g_format_nv{UISVC_CLOCK_NV_FORMAT, 4, g_format_held, TASK_UIMMI_ENGINE};
bool g_format_registered;

void format_flush(void) { nvdefer_spaced_flush(&g_format_nv); }

u32 config_field(u32 id, u8 bits) {
    if (!db_is_open(2)) {
        fatal(0, 0, SYS_HERE());
    }
    return db_read_field(nullptr, id, 0, 0, bits, false, false);
}

void send_to_radio(MessageId id, u32 bytes, const u8 *body) {
    const u8 own = board_local_platform();
    TaskMessage *m = uimsg_heap_new(id, bytes, own, 0, own, 0);
    if (m == nullptr) {
        return;
    }
    if (body != nullptr) {
        __builtin_memcpy(reinterpret_cast<u8 *>(m) + UIMSG_HEAD_BYTES, body + UIMSG_HEAD_BYTES,
                         bytes - UIMSG_HEAD_BYTES);
    }
    msg_send(TASK_PERS, id, m);
}

// Steps 2 to 5 of a report: stored as the raw report, moved by the zone offset, kept as the
// local time; 0x8050 when the shown time or date changed.
void apply_full_year(UiTimeOfDay *time, UiDate *date) {
    g.raw_time = *time;
    g.raw_date = *date;
    g.raw_valid = true;
    if (ui_hs_current_alias_present() != 0) {
        uisvc_time_apply_offset(time, date, time, date,
                                static_cast<s16>(ui_hs_current_alias_value()), false);
    }
    const bool changed = time->hour != g.local_time.hour || time->minute != g.local_time.minute ||
                         time->second != g.local_time.second || date->day != g.local_date.day ||
                         date->month != g.local_date.month || date->year != g.local_date.year;
    g.local_time = *time;
    g.local_date = *date;
    if (changed) {
        msg_send_byte(TASK_UIMMI_ENGINE, UISVC_CLOCK_MSG_CHANGED, 0);
    }
}

void request_periodic(void) {
    uisvc_clock_request_sync(1, 1);
    g.periodic_requested = true;
}

}  // namespace

// A radio without its UI configuration (database 2 closed) enters normal operation too: it does
// not ask for the clock.
void uisvc_clock_start(void) {
    if (db_is_open(2) && config_field(FIELD_INFO_ON_START, 8) != 0) {
        uisvc_clock_request_info();
    }
}

void uisvc_clock_apply_report(UiTimeOfDay *time, UiDate *date) {
    date->year = static_cast<u16>(date->year + YEAR_BASE);
    apply_full_year(time, date);
}

void uimsg_clock_report(const TaskMessage *m) {
    if (m == nullptr || m->length < uimsg_1d03::BYTES) {
        return;
    }
    const u8 *b = uimsg_bytes(m);
    if (b[uimsg_1d03::VALID] == 0) {
        if (!g.invalid_signalled) {
            g.invalid_signalled = true;
            uisvc_clock_invalidate();
        }
        return;
    }
    g.source = uimsg_u32(m, uimsg_1d03::SOURCE);
    UiTimeOfDay time = uisvc_time_get(b + uimsg_1d03::TIME);
    UiDate date = uisvc_date_get(b + uimsg_1d03::DATE);
    uisvc_clock_apply_report(&time, &date);
    if (!g.periodic_requested) {
        if (ui_hs_current_alias_present() == 0 && ui_hs_current_alias_kind() != 0) {
            uisvc_clock_invalidate();
        }
        request_periodic();
    }
    g.valid = true;
}

void uimsg_clock_set_result(const TaskMessage *m) {
    if (m != nullptr && uimsg_u8(m, uimsg_1d05::RESULT) != 0) {
        request_periodic();
    }
}

void uimsg_clock_capability(const TaskMessage *) {
    if (ui_hs_current_pair_a() != 0) {
        uisvc_clock_request_sync(0, 0);
    }
}

void uimsg_clock_zone(const TaskMessage *) {
    if (ui_hs_current_alias_present() != 0 && g.raw_valid) {
        UiTimeOfDay time = g.raw_time;
        UiDate date = g.raw_date;
        apply_full_year(&time, &date);
    }
}

void uisvc_clock_request_sync(u32 mode, u16 period_s) {
    if (ui_hs_current_pair_a() == 0) {
        return;
    }
    UiMessageBuf<uimsg_1d02::BYTES> m(uimsg_1d02::ID);
    m.put32(uimsg_1d02::MODE, mode);
    m.put16(uimsg_1d02::PERIOD, period_s);
    send_to_radio(uimsg_1d02::ID, uimsg_1d02::BYTES, m.b);
}

void uisvc_clock_request_info(void) {
    send_to_radio(uimsg_1d06::ID, uimsg_1d06::BYTES, nullptr);
}

void uisvc_clock_send_set(u32 kind, UiTimeOfDay time, UiDate date) {
    if (kind == uimsg_1d04::KIND_TIME) {
        date = g.local_date;
    } else if (kind == uimsg_1d04::KIND_DATE) {
        time = g.local_time;
    }
    const u8 heads = ui_head_count_get();
    for (u8 head = 0; head < heads; ++head) {
        UiTimeOfDay t = time;
        UiDate d = date;
        if (ui_hs_alias_present(head) != 0) {
            uisvc_time_apply_offset(&time, &date, &t, &d, static_cast<s16>(ui_hs_alias_value(head)),
                                    true);
        }
        d.year = static_cast<u16>(d.year % 100);
        UiMessageBuf<uimsg_1d04::BYTES> m(uimsg_1d04::ID);
        m.put32(uimsg_1d04::KIND, kind);
        uisvc_time_put(m.b + uimsg_1d04::TIME, t);
        uisvc_date_put(m.b + uimsg_1d04::DATE, d);
        send_to_radio(uimsg_1d04::ID, uimsg_1d04::BYTES, m.b);
    }
}

void uisvc_clock_invalidate(void) {
    g.valid = false;
    msg_send_byte(TASK_UIMMI_ENGINE, UISVC_CLOCK_MSG_UNUSABLE, 0);
}

void uisvc_clock_set_invalid_signalled(u8 flag) { g.invalid_signalled = flag != 0; }

UiDisplayTime uisvc_clock_display_time(void) {
    return uisvc_time_to_display(g.local_time, uisvc_clock_hour_format());
}

UiDate uisvc_clock_date(void) { return g.local_date; }
u8 uisvc_clock_is_valid(void) { return g.valid ? 1 : 0; }
u32 uisvc_clock_source(void) { return g.source; }

UiHourFormat uisvc_clock_hour_format(void) {
    if (!g.hour_format_loaded) {
        u8 b[4] = {};
        if (nvdefer_spaced_read(&g_format_nv, b) == 1) {
            g.hour_format = be32_get(b);
        } else {
            g.hour_format = config_field(FIELD_HOUR_FORMAT, 16) == 0 ? UI_HOUR_FORMAT_12
                                                                     : UI_HOUR_FORMAT_24;
        }
        g.hour_format_loaded = true;
    }
    return g.hour_format;
}

// The format is saved on a change, at most once a minute, and at power-down (the deferred
// writers' flush).
void uisvc_clock_set_hour_format(UiHourFormat format) {
    g.hour_format = format;
    g.hour_format_loaded = true;
    if (!g_format_registered) {
        g_format_registered = true;
        nvdefer_register(format_flush);
    }
    u8 b[4];
    be32_put(b, format);
    nvdefer_spaced_write(&g_format_nv, b);
}

u32 uisvc_clock_date_order(void) { return config_field(FIELD_DATE_ORDER, 16); }

void uisvc_clock_reset_for_tests(void) {
    g = INITIAL;
    g_format_nv.pending = false;
    g_format_nv.written = false;
    g_format_nv.last_ms = 0;
}
