// ui/screens/scr_position.cpp: the position display's record, sources, grid exchange, page list,
// paging, title cycle and text formats.
#include "ui/screens/scr_position.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/db_image.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_unit.h"
#include "ui/engine/ui_util.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_settings.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_window.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 FIELD_GRID = db_field_id(2, 0x66, 0x07);    // not 0: grid pages on
constexpr u32 FIELD_PAGES = db_field_id(2, 0x46, 0x00);   // the page list, one value an instance
constexpr u32 RECORD_PAGES = db_field_id(2, 0x46, 0xFF);  // its instance count
constexpr u32 TITLE_PERIOD_MS = 1000;
constexpr u32 UNIT_STALE_S = 60;
constexpr u16 TEXT_UNAVAILABLE_NOTICE = 179;

ScrPosState g;
Timer *g_title_timer;
ScrPosGridOps g_grid;

// The page kind of each configuration value 1..13.
constexpr u8 kKindOfValue[14] = {0xFF,
                                 POS_PAGE_UTM,             // 1
                                 POS_PAGE_DMS,             // 2
                                 POS_PAGE_DD,              // 3
                                 POS_PAGE_COURSE,          // 4
                                 POS_PAGE_ALTITUDE,        // 5
                                 POS_PAGE_MGRS,            // 6
                                 POS_PAGE_MGRS_FIVE,       // 7
                                 POS_PAGE_TIME,            // 8
                                 POS_PAGE_MGRS_LABELLED,   // 9
                                 POS_PAGE_DM,              // 10
                                 POS_PAGE_UNIT_AGE,        // 11
                                 POS_PAGE_ALIAS_TIME,      // 12
                                 POS_PAGE_DISTANCE};       // 13

bool kind_shown(u32 kind) {
    switch (kind) {
    case POS_PAGE_MGRS:
    case POS_PAGE_MGRS_LABELLED:
    case POS_PAGE_MGRS_FIVE:
    case POS_PAGE_UTM: return scr_pos_grid_enabled();
    case POS_PAGE_UNIT_AGE:
    case POS_PAGE_DISTANCE: return g.source != POS_SOURCE_OWN;
    case POS_PAGE_ALIAS_TIME: return ui_hs_current_alias_present() != 0;
    default: return true;
    }
}

void clear_grid(void) {
    g.record.utm_zone = 0;
    g.record.utm_easting = 0;
    g.record.utm_northing = 0;
    g.record.utm_band = '?';
}

// The stored fields of a big-endian position block.
UiPositionRecord record_of_block(const u8 *b) {
    using namespace pos_block;
    UiPositionRecord r{};
    r.hour = b[TIME];
    r.minute = b[TIME + 1];
    r.second = b[TIME + 2];
    r.year = b[TIME + 3];
    r.month = b[TIME + 4];
    r.day = b[TIME + 5];
    r.lat_deg = be16_get(b + LAT);
    r.lat_min = be16_get(b + LAT + 2);
    r.lat_frac = be16_get(b + LAT + 4);
    r.lon_deg = be16_get(b + LON);
    r.lon_min = be16_get(b + LON + 2);
    r.lon_frac = be16_get(b + LON + 4);
    r.speed_kn = static_cast<s16>(be16_get(b + SPEED));
    r.speed_tenths = be16_get(b + SPEED + 2);
    r.course = static_cast<s16>(be16_get(b + COURSE));
    r.carried36 = be16_get(b + CARRIED42);
    r.status = static_cast<u16>(be32_get(b + STATUS));
    r.error = static_cast<u16>(be32_get(b + ERROR));
    r.altitude_m = static_cast<s16>(be16_get(b + ALTITUDE));
    r.altitude_tenths = be16_get(b + ALTITUDE + 2);
    r.course_valid = b[COURSE_VALID];
    r.altitude_valid = b[ALTITUDE_VALID];
    r.distance_valid = b[DISTANCE_VALID];
    r.distance_m = be32_get(b + DISTANCE);
    r.bearing = be16_get(b + BEARING);
    r.age_s = be32_get(b + AGE);
    r.carried80 = be32_get(b + CARRIED88);
    r.carried84 = be16_get(b + 62);
    r.carried86 = static_cast<s16>(be16_get(b + 56));
    r.carried88 = be16_get(b + 58);
    return r;
}

// Shows the position at once, or hands it to the grid conversion first (the answer 0x802F
// replaces the record). in holds the fields; the hemispheres come from their codes.
void store(const UiPositionRecord &in, u32 lat_code, u32 lon_code, u32 source) {
    g.source = source;
    const char lat_hemi = lat_code == 2 ? 'S' : 'N';
    const char lon_hemi = lon_code == 3 ? 'E' : 'W';
    UiPositionRecord position = in;
    position.lat_hemi = lat_hemi;
    position.lon_hemi = lon_hemi;
    if ((lat_code == 1 || lat_code == 2) && g_grid.convert != nullptr && scr_pos_grid_enabled() &&
        g.pending == 0) {
        g.pending = 1;
        if (g_grid.convert(&position)) {
            return;
        }
        g.pending = 0;
    }
    const TaskMessage head = g.record.head;
    g.record = position;
    g.record.head = head;
    clear_grid();
}

u32 list_wrap(void) { return scr_list_wrap_enabled(); }

void title_step(void *) {
    ++g.title_step;
    if (g.title_step >= g.title_steps) {
        g.title_step = 0;
    }
    ui_refresh_tick();
}

void title_expired(void) { msg_post_call(TASK_UIMMI_ENGINE, title_step); }

// After a page turn: the page at once, the acceptance beep, the title cycle from its start.
void turned(PwWindow *window) {
    if (window != nullptr) {
        // The dialog and its content window (the display) paint in the next redraw pass.
        if (UiDialogRecord *r = scr_dialog_of(window); r != nullptr) {
            r->head.repaint_pending = 1;
            if (UiScreenHead *content = scr_head(r->content); content != nullptr) {
                content->repaint_pending = 1;
            }
        }
        scr_request_redraw(window->display, nullptr);
    }
    ui_post_event_code5();
    scr_pos_tick_restart();
}

bool blocked_request(void) { return g.source == POS_SOURCE_REQUEST && g.target_present == 0; }

void copy_cut(char *out, int size, const char *text) {
    if (out != nullptr && size > 0) {
        str_utf8_lcpy(out, text, static_cast<u32>(size));
    }
}

void text_of(u16 id, char *out, u32 size) { scr_get_text(id, out, size); }

}  // namespace

ScrPosState &scr_pos_state(void) { return g; }

u32 scr_pos_current_kind(void) {
    return g.page < g.page_count && g.page < POS_PAGES_MAX ? g.pages[g.page] : POS_PAGES_MAX;
}

// ---- Taking a position ------------------------------------------------------------------------

void scr_pos_take_own(const TaskMessage *m) {
    using namespace uimsg_1c75;
    if (m == nullptr) {
        return;
    }
    if (m->length < BYTES) {
        evlog_record_input(SCR_POS_EVLOG_SHORT, CALLER, m->id, m->length);
        return;
    }
    const u8 *b = uimsg_bytes(m);
    UiPositionRecord r{};
    r.alt_label = b[ALT_LABEL];
    r.status = static_cast<u16>(uimsg_u32(m, STATUS));
    r.hour = b[TIME];
    r.minute = b[TIME + 1];
    r.second = b[TIME + 2];
    r.year = b[TIME + 3];
    r.month = b[TIME + 4];
    r.day = b[TIME + 5];
    r.lat_deg = uimsg_u16(m, LAT);
    r.lat_min = uimsg_u16(m, LAT + 2);
    r.lat_frac = uimsg_u16(m, LAT + 4);
    r.lon_deg = uimsg_u16(m, LON);
    r.lon_min = uimsg_u16(m, LON + 2);
    r.lon_frac = uimsg_u16(m, LON + 4);
    r.speed_kn = static_cast<s16>(uimsg_u16(m, SPEED));
    r.speed_tenths = uimsg_u16(m, SPEED + 2);
    r.course = static_cast<s16>(uimsg_u16(m, COURSE));
    r.carried36 = uimsg_u16(m, CARRIED58);
    r.altitude_m = static_cast<s16>(uimsg_u16(m, ALTITUDE));
    r.altitude_tenths = uimsg_u16(m, ALTITUDE + 2);
    r.carried86 = static_cast<s16>(uimsg_u16(m, CARRIED72));
    r.carried88 = uimsg_u16(m, CARRIED72 + 2);
    r.carried84 = uimsg_u16(m, CARRIED78);
    r.error = static_cast<u16>(uimsg_u32(m, ERROR));
    r.course_valid = b[COURSE_VALID];
    r.altitude_valid = b[ALTITUDE_VALID];
    r.carried80 = uimsg_u32(m, CARRIED88);
    store(r, uimsg_u32(m, LAT_CODE), uimsg_u32(m, LON_CODE), POS_SOURCE_OWN);
}

void scr_pos_take_request(const TaskMessage *m) {
    using namespace uimsg_1cfb;
    if (m == nullptr) {
        return;
    }
    if (m->length < BYTES) {
        evlog_record_input(SCR_POS_EVLOG_SHORT, CALLER, m->id, m->length);
        return;
    }
    const u8 *b = uimsg_bytes(m);
    g.unit_id = uimsg_u32(m, UNIT);
    g.unit_name[0] = '\0';
    const u32 alias_length = b[ALIAS_LENGTH];
    if (alias_length != 0) {
        // The alias ends at its length or its room, whichever comes first.
        const u32 n = alias_length < ALIAS_MAX ? alias_length : ALIAS_MAX;
        str_utf8_copy(g.unit_name, b + ALIAS, n, sizeof g.unit_name);
    }
    const u8 *block = b + BLOCK;
    const u32 status = be32_get(block + pos_block::STATUS);
    if (status != 1 && status != 2) {
        g.target_present = 0;
        return;
    }
    g.target_present = 1;

    // The unit record takes the unit, its names (the alias and the unit's number) and the block.
    u8 unit[uimsg_1cfe::BYTES] = {};
    std::memcpy(unit, b, UIMSG_HEAD_BYTES);
    reinterpret_cast<TaskMessage *>(unit)->length = uimsg_1cfe::BYTES;
    be32_put(unit + uimsg_1cfe::UNIT, g.unit_id);
    unit[21] = b[UNIT_FLAG];
    char names[UI_UNIT_NAMES_BYTES] = {};
    str_utf8_lcpy(names, g.unit_name, sizeof names);
    if (names[0] != '\0' && std::strchr(names, '\n') == nullptr) {
        char number[16];
        std::snprintf(number, sizeof number, "\n%" PRIu32, g.unit_id);
        const std::size_t used = std::strlen(names);
        str_utf8_lcpy(names + used, number, static_cast<u32>(sizeof names - used));
    }
    const std::size_t names_length = std::strlen(names);
    std::memcpy(unit + uimsg_1cfe::NAMES, names, names_length);
    unit[20] = static_cast<u8>(names_length);
    std::memcpy(unit + uimsg_1cfe::BLOCK, block, SCR_POS_BLOCK_BYTES);
    ui_unit_message(reinterpret_cast<const TaskMessage *>(unit));

    UiPositionRecord r = record_of_block(block);
    r.alt_label = 1;
    store(r, be32_get(block + pos_block::LAT_CODE), be32_get(block + pos_block::LON_CODE),
          POS_SOURCE_REQUEST);
}

void scr_pos_take_unit(u8 *block) {
    if (block == nullptr) {
        return;
    }
    if (be32_get(block + pos_block::AGE) > UNIT_STALE_S) {
        be32_put(block + pos_block::STATUS, 2);
    }
    UiPositionRecord r = record_of_block(block);
    r.alt_label = r.status == 1 ? 1 : 0;
    store(r, be32_get(block + pos_block::LAT_CODE), be32_get(block + pos_block::LON_CODE),
          POS_SOURCE_UNIT);
}

void scr_pos_take_converted(const TaskMessage *m) {
    g.pending = 0;
    if (m == nullptr || m->length < sizeof(UiPositionRecord)) {
        return;
    }
    const TaskMessage head = g.record.head;
    std::memcpy(&g.record, m, sizeof g.record);
    g.record.head = head;
}

void scr_pos_clear_pending(void) { g.pending = 0; }

// ---- Views ------------------------------------------------------------------------------------

void scr_pos_own_view(u8 on) {
    uimsg_send_1c73(0, on);
    if (on == 1) {
        g.source = POS_SOURCE_OWN;
        g.pending = 0;
        scr_pos_build_pages();
    }
}

void scr_pos_reset_request(void) {
    g.unit_name[0] = '\0';
    g.unit_id = 0;
    g.source = POS_SOURCE_REQUEST;
    g.target_present = 0;
    g.pending = 0;
    clear_grid();
    scr_pos_build_pages();
}

void scr_pos_reset_unit(void) {
    g.source = POS_SOURCE_UNIT;
    g.pending = 0;
    clear_grid();
    scr_pos_build_pages();
}

// ---- Pages ------------------------------------------------------------------------------------

bool scr_pos_grid_enabled(void) {
    if (g.grid_state == 0) {
        if (!db_is_open(2)) {
            fatal(FIELD_GRID, 0, SYS_HERE());
        }
        const u32 v = db_has_instance(nullptr, FIELD_GRID, 0)
                          ? db_read_field(nullptr, FIELD_GRID, 0, 0, 8, false, false)
                          : 0;
        g.grid_state = v != 0 ? 2 : 1;
    }
    return g.grid_state == 2;
}

void scr_pos_build_pages(void) {
    u32 n = 0;
    if (g.source == POS_SOURCE_REQUEST) {
        g.pages[0] = POS_PAGE_IDENTITY;
        n = 1;
    }
    if (db_is_open(2)) {
        const u16 count = db_record_count(nullptr, RECORD_PAGES);
        for (u16 i = 0; i < count; ++i) {
            const u32 v = db_read_field(nullptr, FIELD_PAGES, i, 0, 16, false, false);
            if (v < 1 || v > 13 || !kind_shown(kKindOfValue[v])) {
                continue;
            }
            if (n == POS_PAGES_MAX) {
                // The configuration lists more pages than the display holds: the first ones stay.
                evlog_record_input(SCR_POS_EVLOG_PAGES_CUT, CALLER, count, n);
                break;
            }
            g.pages[n] = kKindOfValue[v];
            ++n;
        }
    }
    g.page_count = static_cast<u16>(n);
    g.page = 0;
    scr_pos_tick_restart();
}

void scr_pos_next_page(PwWindow *window) {
    if (g.page + 1 < g.page_count) {
        ++g.page;
        if (blocked_request()) {
            g.page = 0;
            ui_post_event_code6();
            return;
        }
    } else {
        if (list_wrap() == 0) {
            ui_post_event_code6();
            return;
        }
        g.page = 0;
    }
    turned(window);
}

void scr_pos_prev_page(PwWindow *window) {
    if (g.page > 0) {
        --g.page;
    } else {
        if (list_wrap() == 0) {
            ui_post_event_code6();
            return;
        }
        if (blocked_request()) {
            g.page = 0;
            ui_post_event_code6();
            return;
        }
        g.page = static_cast<u8>(g.page_count - 1);
    }
    turned(window);
}

u8 scr_pos_prev_available(void) {
    if (blocked_request()) {
        return 0;
    }
    return list_wrap() != 0 || g.page != 0 ? 1 : 0;
}

u8 scr_pos_next_available(void) {
    if (blocked_request()) {
        return 0;
    }
    return list_wrap() != 0 || g.page + 1 != g.page_count ? 1 : 0;
}

void scr_pos_not_available(void) {
    ShowTimedNotice(TEXT_UNAVAILABLE_NOTICE);
    ui_post_event_code6();
}

// ---- Title cycle ------------------------------------------------------------------------------

void scr_pos_set_title_lines(u8 n) {
    const u32 steps = static_cast<u32>(n) + 2;
    if (g.title_steps != steps) {
        g.title_steps = static_cast<u8>(steps);
        g.title_step = 1;
    }
}

void scr_pos_tick_restart(void) {
    g.title_step = 0;
    if (g.title_steps != 0) {
        if (tmr_is_valid(g_title_timer) == 0) {
            g_title_timer = tmr_create_callback(title_expired);
        }
        if (tmr_is_running(g_title_timer) != 0) {
            tmr_stop(g_title_timer);
        }
        tmr_start_periodic(g_title_timer, TITLE_PERIOD_MS);
    } else if (tmr_is_valid(g_title_timer) != 0 && tmr_is_running(g_title_timer) != 0) {
        tmr_stop(g_title_timer);
    }
}

// ---- Formats ----------------------------------------------------------------------------------

void scr_pos_format_dms(u16 deg, u16 min, u16 frac, char *out, int size) {
    if (out == nullptr || size <= 0) {
        return;
    }
    std::memset(out, 0, static_cast<std::size_t>(size));
    const u32 scaled = u32{frac} * 60;
    std::snprintf(out, static_cast<std::size_t>(size), "%3.2u\u00B0%.2u'%.2u.%u\"", unsigned{deg},
                  unsigned{min}, static_cast<unsigned>(scaled / 10000),
                  static_cast<unsigned>(scaled % 10000 / 1000));
}

void scr_pos_format_dm(u16 deg, u16 min, u16 frac, char *out, int size) {
    if (out == nullptr || size <= 0) {
        return;
    }
    std::memset(out, 0, static_cast<std::size_t>(size));
    std::snprintf(out, static_cast<std::size_t>(size), "%3.2u\u00B0 %.2u.%.4u'", unsigned{deg},
                  unsigned{min}, unsigned{frac});
}

void scr_pos_format_dd(u16 deg, u16 min, u16 frac, char *out, int size) {
    if (out == nullptr || size <= 0) {
        return;
    }
    std::memset(out, 0, static_cast<std::size_t>(size));
    const u64 millionths = (u64{min} * 166666667u + u64{frac} * 16667u) / 10000u;
    std::snprintf(out, static_cast<std::size_t>(size), "%3.1u.%.6" PRIu64 "\u00B0", unsigned{deg},
                  millionths);
}

bool scr_pos_format_distance(u8 valid, u32 d, int size, char *value, char *unit) {
    if (value == nullptr) {
        evlog_record(SCR_POS_EVLOG_NULL_VALUE, CALLER, 0, 0);
    }
    if (unit == nullptr) {
        evlog_record(SCR_POS_EVLOG_NULL_UNIT, CALLER, 0, 0);
    }
    if (value == nullptr || unit == nullptr || size <= 0) {
        return false;  // nothing to write into
    }
    if (valid == 0) {
        return false;
    }
    u32 whole = 0;
    u32 hundredths = 0;
    u16 unit_text = 0;
    const char *small = nullptr;
    const u32 system = scr_unit_system();
    if (system == 0) {
        whole = static_cast<u32>((u64{d} + 5) / 1000);
        hundredths = static_cast<u32>((u64{d} + 5) / 10 % 100);
        unit_text = 745;
        small = "< 0.02";
    } else if (system == 1) {
        const u64 h = (u64{d} * 621371u + 5000000u) / 10000000u;
        whole = static_cast<u32>(h / 100);
        hundredths = static_cast<u32>(h % 100);
        unit_text = 746;
        small = "< 0.01";
    } else {
        evlog_record(SCR_POS_EVLOG_UNIT_SYSTEM, CALLER, system, 0);
        return false;
    }
    if (d > 19) {
        std::memset(value, 0, static_cast<std::size_t>(size));
        std::snprintf(value, static_cast<std::size_t>(size), "%" PRIu32 ".%02" PRIu32, whole,
                      hundredths);
    } else {
        copy_cut(value, size, small);
    }
    std::memset(unit, 0, static_cast<std::size_t>(size));
    text_of(unit_text, unit, static_cast<u32>(size));
    return true;
}

bool scr_pos_format_bearing(u8 valid, u32 d, u16 bearing, int size, char *out) {
    if (valid == 0 || d <= 19 || out == nullptr || size <= 0) {
        return false;
    }
    std::memset(out, 0, static_cast<std::size_t>(size));
    std::snprintf(out, static_cast<std::size_t>(size), "%.3u\u00B0", unsigned{bearing});
    return true;
}

void scr_pos_set_grid_ops(const ScrPosGridOps &ops) { g_grid = ops; }

void scr_pos_mgrs_reference6(char *column, char *row, u32 *digits) {
    *column = '?';
    *row = '?';
    *digits = 0;
    if (g_grid.mgrs_reference6 != nullptr) {
        g_grid.mgrs_reference6(&g.record, column, row, digits);
    }
}

void scr_pos_mgrs_reference(char *column, char *row, u32 *easting, u32 *northing) {
    *column = '?';
    *row = '?';
    *easting = 0;
    *northing = 0;
    if (g_grid.mgrs_reference != nullptr) {
        g_grid.mgrs_reference(&g.record, column, row, easting, northing);
    }
}

void scr_pos_grid_text(u8 labelled, char *out, int size) {
    if (out == nullptr || size <= 0) {
        return;
    }
    std::memset(out, 0, static_cast<std::size_t>(size));
    char t622[40], t254[40], t722[40];
    text_of(622, t622, sizeof t622);
    text_of(254, t254, sizeof t254);
    char column = '?', row = '?';
    u32 digits = 0;
    scr_pos_mgrs_reference6(&column, &row, &digits);
    const auto s = static_cast<std::size_t>(size);
    if (labelled == 0) {
        std::snprintf(out, s, "%s %s%u%c\r%c%c%06" PRIu32, t622, t254, unsigned{g.record.utm_zone},
                      g.record.utm_band, column, row, digits);
    } else {
        text_of(722, t722, sizeof t722);
        std::snprintf(out, s, "%s\r%s%u%c %c%c\r%s%06" PRIu32, t622, t254,
                      unsigned{g.record.utm_zone}, g.record.utm_band, column, row, t722, digits);
    }
}

void scr_pos_page_text(char *out, int size) {
    if (out == nullptr || size <= 0) {
        return;
    }
    std::memset(out, 0, static_cast<std::size_t>(size));
    const auto s = static_cast<std::size_t>(size);
    const UiPositionRecord &r = g.record;
    const u32 kind = scr_pos_current_kind();
    switch (kind) {
    case POS_PAGE_MGRS: scr_pos_grid_text(0, out, size); return;
    case POS_PAGE_MGRS_LABELLED: scr_pos_grid_text(1, out, size); return;
    case POS_PAGE_MGRS_FIVE: {
        char t623[40];
        text_of(623, t623, sizeof t623);
        char column = '?', row = '?';
        u32 easting = 0, northing = 0;
        scr_pos_mgrs_reference(&column, &row, &easting, &northing);
        std::snprintf(out, s, "%s %u%c %c%c\r%.5" PRIu32 " %.5" PRIu32, t623, unsigned{r.utm_zone},
                      r.utm_band, column, row, easting, northing);
        return;
    }
    case POS_PAGE_UTM: {
        char t719[40], hemi[3], metres[3], east[3], north[3];
        text_of(719, t719, sizeof t719);
        text_of(r.lat_hemi == 'N' ? 720 : 721, hemi, sizeof hemi);
        text_of(692, metres, sizeof metres);
        text_of(371, east, sizeof east);
        text_of(369, north, sizeof north);
        std::snprintf(out, s, "%s%u%s\r %.5" PRIu32 "%s %s\r %.5" PRIu32 "%s %s", t719,
                      unsigned{r.utm_zone}, hemi, r.utm_easting, metres, east, r.utm_northing,
                      metres, north);
        return;
    }
    default: break;
    }
    char lat_letter[3] = {}, lon_letter[3] = {};
    if (r.lat_hemi == 'N' || r.lat_hemi == 'S') {
        text_of(r.lat_hemi == 'N' ? 369 : 370, lat_letter, sizeof lat_letter);
    }
    if (r.lon_hemi == 'E' || r.lon_hemi == 'W') {
        text_of(r.lon_hemi == 'E' ? 371 : 372, lon_letter, sizeof lon_letter);
    }
    char lat[20], lon[20];
    auto format = kind == POS_PAGE_DD ? scr_pos_format_dd
                  : kind == POS_PAGE_DM ? scr_pos_format_dm
                                        : scr_pos_format_dms;
    format(r.lat_deg, r.lat_min, r.lat_frac, lat, sizeof lat);
    format(r.lon_deg, r.lon_min, r.lon_frac, lon, sizeof lon);
    std::snprintf(out, s, "%s %s\r%s %s", lat_letter, lat, lon_letter, lon);
}
