// ui/screens/scr_position_paint.cpp: the position display's painter: the title bar's two texts
// and one page of the shown position in one or two rows, with a plain-text copy of what it drew
// (three lines) for a remote screen.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "hooks/evlog.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_remote.h"
#include "ui/engine/ui_unit.h"
#include "ui/engine/uisvc_calendar.h"
#include "ui/engine/uisvc_clock.h"
#include "ui/engine/uisvc_colour.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_profile.h"
#include "ui/screens/scr_draw.h"
#include "ui/screens/scr_position.h"
#include "ui/screens/scr_settings.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_title_bar.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/scr_wrap.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 TEXT_BYTES = 61;
constexpr u32 TITLE_BYTES = 40;
constexpr u32 VALUE_BYTES = 21;
constexpr u16 TEXT_NOT_AVAILABLE = 703;

// Row entries of the layout.
enum : u32 { E0 = 0, E1, E2, E3, E4, E5, E6, E_MGRS };

char *g_mirror;  // the line the drawing operations append to

const PwColour *colour_of(u32 role) { return role == 1 ? &uisvc_ink : &uisvc_paper; }

const PositionLayout &layout(PwGC *gc) { return *uisvc_position_layout(gc); }
u32 label_font(PwGC *gc, u32 e) { return layout(gc).rows[e].font_id; }
u32 value_font(PwGC *gc, u32 e) { return layout(gc).rows[e].value_font_id; }
u32 small_of(u32 font) { return uisvc_font_regular_variant(font); }
s16 left_margin(PwGC *gc) { return static_cast<s16>(layout(gc).halves[0]); }
u32 right_text_font(PwGC *gc) { return layout(gc).words[0]; }
s16 width_of(PwGC *gc, u32 font, const char *text) {
    return static_cast<s16>(uisvc_text_width_by_id(gc->window, font, text));
}
s16 window_width(PwGC *gc) { return static_cast<s16>(gc->window->width); }

void mirror_append(const char *text) {
    if (g_mirror == nullptr || text == nullptr) {
        return;
    }
    const std::size_t used = std::strlen(g_mirror);
    if (used + 1 < POS_MIRROR_BYTES) {
        str_utf8_lcpy(g_mirror + used, text, static_cast<u32>(POS_MIRROR_BYTES - used));
    }
}

s16 max_s16(s16 a, s16 b) { return a > b ? a : b; }

}  // namespace

// ---- Drawing operations -----------------------------------------------------------------------

void scr_pos_draw_at(PwGC *gc, s16 x, s16 y, const char *text, u32 font) {
    uisvc_gc_set_font(gc, font);
    scr_draw_text(gc, x, y, text);
    mirror_append(text);
}

s16 scr_pos_draw_text_id(PwGC *gc, u16 text_id, s16 x, s16 y, u32 font) {
    char text[TEXT_BYTES] = {};
    scr_get_text(text_id, text, sizeof text);
    scr_pos_draw_at(gc, x, y, text, font);
    return static_cast<s16>(x + width_of(gc, font, text));
}

void scr_pos_draw_centred(PwGC *gc, s16 y, const char *text, u32 font) {
    const s32 room = window_width(gc) - width_of(gc, font, text);
    scr_pos_draw_at(gc, static_cast<s16>(room < 0 ? 0 : room / 2), y, text, font);
}

void scr_pos_draw_right(PwGC *gc, s16 y, const char *text, u32 font) {
    scr_pos_draw_at(gc, static_cast<s16>(window_width(gc) - width_of(gc, font, text) - 4), y, text,
                    font);
}

s16 scr_pos_draw_number_unit(PwGC *gc, u32 value, int digits, u16 unit_text, s16 x, s16 y, u32 e) {
    char number[16];
    std::snprintf(number, sizeof number, "%0*" PRIu32, digits, value);
    const u32 font = value_font(gc, e);
    scr_pos_draw_at(gc, x, y, number, font);
    const s16 end = scr_pos_draw_text_id(gc, unit_text, static_cast<s16>(x + width_of(gc, font, number)),
                                         y, small_of(font));
    return static_cast<s16>(end + width_of(gc, label_font(gc, e), " "));
}

s16 scr_pos_label_baseline(PwGC *gc, u32 e, s16 y) {
    const s16 d = static_cast<s16>(uisvc_font_ascent(gc->window, value_font(gc, e)) -
                                   uisvc_font_ascent(gc->window, label_font(gc, e)));
    return d <= 0 ? y : static_cast<s16>(y - d / 2);
}

namespace {

s16 label_y(PwGC *gc, u32 e, s16 y) { return scr_pos_label_baseline(gc, e, y); }

// A coordinate row: the hemisphere letter as the label, the value right-aligned.
void draw_coordinate(PwGC *gc, s16 y, int notation, char hemi, char positive, u16 positive_text,
                     u16 negative_text, u16 deg, u16 min, u16 frac) {
    char label[8] = "   ";
    if (hemi == positive || hemi == (positive == 'N' ? 'S' : 'W')) {
        char letter[TEXT_BYTES] = {};
        scr_get_text(hemi == positive ? positive_text : negative_text, letter, sizeof letter);
        // A space and the text's first character.
        const u8 lead = static_cast<u8>(letter[0]);
        const u32 len = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
        label[0] = ' ';
        str_utf8_lcpy(label + 1, letter, len + 1);
    } else {
        deg = 0;
        min = 0;
        frac = 0;
    }
    scr_pos_draw_at(gc, left_margin(gc), y, label, label_font(gc, E4));
    char value[VALUE_BYTES];
    if (notation == 1) {
        scr_pos_format_dd(deg, min, frac, value, sizeof value);
    } else if (notation == 2) {
        scr_pos_format_dm(deg, min, frac, value, sizeof value);
    } else {
        scr_pos_format_dms(deg, min, frac, value, sizeof value);
    }
    scr_pos_draw_right(gc, y, value, value_font(gc, E4));
}

}  // namespace

void scr_pos_draw_latitude(PwGC *gc, s16 y, int notation) {
    const UiPositionRecord &r = scr_pos_state().record;
    draw_coordinate(gc, y, notation, r.lat_hemi, 'N', 369, 370, r.lat_deg, r.lat_min, r.lat_frac);
}

void scr_pos_draw_longitude(PwGC *gc, s16 y, int notation) {
    const UiPositionRecord &r = scr_pos_state().record;
    draw_coordinate(gc, y, notation, r.lon_hemi, 'E', 371, 372, r.lon_deg, r.lon_min, r.lon_frac);
}

void scr_pos_draw_unit_id(PwGC *gc, s16 y) {
    char text[TEXT_BYTES] = {};
    scr_format_name_or_number(nullptr, scr_pos_state().unit_id, 315, text, sizeof text);
    scr_pos_draw_centred(gc, y, text, value_font(gc, E0));
}

void scr_pos_status_text(PwGC *gc, char *out) {
    const ScrPosState &s = scr_pos_state();
    const UiPositionRecord &r = s.record;
    u32 id = 450;
    if (s.source != POS_SOURCE_OWN) {
        id = r.status == 1 ? 449 : r.status == 2 ? 823 : 450;
    } else {
        const PositionLayout &l = layout(gc);
        if (r.alt_label != 0) {
            id = l.text_ids[3];
        } else if (r.status == 1 && r.error != 1) {
            id = l.text_ids[1];
        } else if (r.status == 0 || r.status == 3) {
            id = 450;
        } else {
            id = l.text_ids[2];
        }
    }
    scr_get_text(static_cast<u16>(id), out, TITLE_BYTES);
}

// ---- Pages ------------------------------------------------------------------------------------

namespace {

struct TimeDate {
    u8 hour, minute, second, day, month, year;  // the year in two digits
};

struct PageRows {
    u32 entry;
    u32 rows;
};

PageRows rows_of(u32 kind) {
    const ScrPosState &s = scr_pos_state();
    const UiPositionRecord &r = s.record;
    switch (kind) {
    case POS_PAGE_ALTITUDE: return {E3, 1};
    case POS_PAGE_COURSE: return {E2, 2};
    case POS_PAGE_DD:
    case POS_PAGE_DMS:
    case POS_PAGE_DM: return {E4, 2};
    case POS_PAGE_MGRS: return {E1, 2};
    case POS_PAGE_MGRS_LABELLED: return {E4, 2};
    case POS_PAGE_MGRS_FIVE: return {E1, 2};
    case POS_PAGE_IDENTITY: return {E0, s.unit_name[0] == '\0' ? 1u : 2u};
    case POS_PAGE_TIME:
    case POS_PAGE_ALIAS_TIME:
        return {E3, r.status == 3 || r.day == 0 || r.month == 0 ? 1u : 2u};
    case POS_PAGE_UTM: return {E1, 2};
    case POS_PAGE_UNIT_AGE: return {E5, 2};
    default: return {E6, 2};
    }
}

void title_text(PwGC *gc, u32 kind, char *title) {
    const ScrPosState &s = scr_pos_state();
    const UiPositionRecord &r = s.record;
    switch (kind) {
    case POS_PAGE_MGRS:
    case POS_PAGE_MGRS_LABELLED: scr_get_text(622, title, TITLE_BYTES); return;
    case POS_PAGE_MGRS_FIVE: scr_get_text(623, title, TITLE_BYTES); return;
    case POS_PAGE_UTM: {
        char zone[TITLE_BYTES], hemi[TITLE_BYTES];
        scr_get_text(719, title, TITLE_BYTES);
        std::snprintf(zone, sizeof zone, " %u", unsigned{r.utm_zone});
        scr_get_text(r.lat_hemi == 'N' ? 720 : 721, hemi, sizeof hemi);
        str_utf8_lcat(title, zone, TITLE_BYTES);
        str_utf8_lcat(title, hemi, TITLE_BYTES);
        return;
    }
    case POS_PAGE_DISTANCE: scr_get_text(748, title, TITLE_BYTES); return;
    default: break;
    }
    const u32 id = s.source == POS_SOURCE_OWN       ? layout(gc).text_ids[0]
                   : s.source == POS_SOURCE_REQUEST ? 448u
                                                    : 222u;
    scr_get_text(static_cast<u16>(id), title, TITLE_BYTES);
}

void page_altitude(PwGC *gc, s16 y) {
    const UiPositionRecord &r = scr_pos_state().record;
    const s16 L = left_margin(gc);
    const u32 lf = label_font(gc, E2);
    const s16 ly = label_y(gc, E4, y);
    const s16 end = scr_pos_draw_text_id(gc, 624, L, ly, lf);
    const s16 c = static_cast<s16>(end + width_of(gc, lf, " "));
    const u32 system = scr_unit_system();
    if (r.altitude_valid != 0 && system <= 1) {
        const u32 dm = static_cast<u32>(r.altitude_m < 0 ? -s32{r.altitude_m} : s32{r.altitude_m}) * 10 +
                       r.altitude_tenths;
        s32 v = 0;
        u16 unit = 692;
        if (system == 0) {
            v = static_cast<s32>((dm + 5) / 10);
        } else {
            v = static_cast<s32>((u64{dm} * 3281 + 5000) / 10000);
            unit = 693;
        }
        if (r.altitude_m < 0) {
            v = -v;
        }
        char text[16];
        std::snprintf(text, sizeof text, "%d ", static_cast<int>(v));
        const u32 vf = value_font(gc, E2);
        scr_pos_draw_at(gc, c, y, text, vf);
        scr_pos_draw_text_id(gc, unit, static_cast<s16>(c + width_of(gc, vf, text)), y, small_of(vf));
    } else {
        scr_pos_draw_text_id(gc, TEXT_NOT_AVAILABLE, c, y, lf);
    }
}

void page_course(PwGC *gc, s16 y1, s16 y2, char *line3) {
    const UiPositionRecord &r = scr_pos_state().record;
    const s16 L = left_margin(gc);
    const u32 lf = label_font(gc, E2);
    const u32 vf = value_font(gc, E2);
    const s16 e1 = scr_pos_draw_text_id(gc, 228, L, label_y(gc, E2, y1), lf);
    g_mirror = line3;
    const s16 e2 = scr_pos_draw_text_id(gc, 229, L, label_y(gc, E2, y2), lf);
    const s16 c = static_cast<s16>(max_s16(e1, e2) + width_of(gc, lf, " "));
    const bool shown = r.course_valid != 0 && r.error != 1;
    char text[16] = {};
    if (shown) {
        std::snprintf(text, sizeof text, "%.3u\u00B0", static_cast<unsigned>(static_cast<u16>(r.course)));
    }
    g_mirror = scr_pos_state().mirror_line2;
    scr_pos_draw_at(gc, c, y1, text, vf);
    g_mirror = line3;
    if (!shown) {
        return;
    }
    if (r.speed_tenths > 9) {
        evlog_record(SCR_POS_EVLOG_SPEED_TENTHS, CALLER, r.speed_tenths, 0);
    }
    const s64 t = s64{r.speed_kn} * 10 + r.speed_tenths;
    const u32 system = scr_unit_system();
    // A unit system other than metric or imperial shows the imperial speed.
    const bool metric = system == 0;
    const s64 speed = metric ? (t * 1852 + 5000) / 10000 : (t * 1151 + 5000) / 10000;
    std::snprintf(text, sizeof text, "%.3u ", static_cast<unsigned>(speed < 0 ? 0 : speed));
    scr_pos_draw_at(gc, c, y2, text, vf);
    scr_pos_draw_text_id(gc, metric ? 273 : 426, static_cast<s16>(c + width_of(gc, vf, text)), y2,
                         small_of(vf));
}

void page_mgrs(PwGC *gc, u32 kind, s16 y1, s16 y2, char *line3) {
    const UiPositionRecord &r = scr_pos_state().record;
    const s16 L = left_margin(gc);
    char text[VALUE_BYTES];
    char column = '?', row = '?';
    if (kind == POS_PAGE_MGRS_FIVE) {
        u32 easting = 0, northing = 0;
        scr_pos_mgrs_reference(&column, &row, &easting, &northing);
        const u32 f = label_font(gc, E4);
        std::snprintf(text, sizeof text, "%u%c %c%c", unsigned{r.utm_zone}, r.utm_band, column, row);
        scr_pos_draw_at(gc, L, y1, text, f);
        g_mirror = line3;
        std::snprintf(text, sizeof text, "%.5" PRIu32 " %.5" PRIu32, easting % 100000,
                      northing % 100000);
        scr_pos_draw_at(gc, L, y2, text, f);
        return;
    }
    u32 digits = 0;
    scr_pos_mgrs_reference6(&column, &row, &digits);
    const u32 lf = layout(gc).rows[E_MGRS].font_id;
    const u32 vf = layout(gc).rows[E_MGRS].value_font_id;
    scr_pos_draw_text_id(gc, 254, L, y1, lf);
    if (kind == POS_PAGE_MGRS) {
        std::snprintf(text, sizeof text, "%u%c", unsigned{r.utm_zone}, r.utm_band);
        scr_pos_draw_right(gc, y1, text, vf);
        g_mirror = line3;
        std::snprintf(text, sizeof text, "%c%c%06" PRIu32, column, row, digits % 1000000);
        scr_pos_draw_right(gc, y2, text, vf);
    } else {
        std::snprintf(text, sizeof text, "%u%c %c%c", unsigned{r.utm_zone}, r.utm_band, column, row);
        scr_pos_draw_right(gc, y1, text, vf);
        g_mirror = line3;
        scr_pos_draw_text_id(gc, 722, L, y2, lf);
        std::snprintf(text, sizeof text, "%06" PRIu32, digits % 1000000);
        scr_pos_draw_right(gc, y2, text, vf);
    }
}

void page_identity(PwGC *gc, u32 rows, s16 y1, s16 y2, char *line3) {
    const ScrPosState &s = scr_pos_state();
    if (rows == 2) {
        scr_pos_draw_centred(gc, y1, s.unit_name, value_font(gc, E0));
        g_mirror = line3;
        if (s.unit_id != 0) {
            scr_pos_draw_unit_id(gc, y2);
        }
    } else if (s.unit_id != 0) {
        scr_pos_draw_unit_id(gc, y1);
    }
}

void page_time(PwGC *gc, u32 kind, u32 rows, s16 y1, s16 y2, char *line3) {
    const UiPositionRecord &r = scr_pos_state().record;
    const s16 L = left_margin(gc);
    TimeDate td{r.hour, r.minute, r.second, r.day, r.month, r.year};
    const s16 ly = label_y(gc, E3, y1);
    const u32 lf = label_font(gc, E3);
    const u32 vf = value_font(gc, E3);
    if (kind == POS_PAGE_TIME) {
        scr_pos_draw_text_id(gc, 230, L, ly, lf);
    } else {
        char label[40] = {};
        ui_hs_current_alias_text(label, 33);
        const std::size_t used = std::strlen(label);
        if (used + 1 < sizeof label) {
            label[used] = ':';
            label[used + 1] = '\0';
        }
        scr_pos_draw_at(gc, L, ly, label, lf);
        const UiTimeOfDay in_time{td.hour, td.minute, td.second};
        const UiDate in_date{td.day, td.month, static_cast<u16>(2000 + td.year), 0};
        UiTimeOfDay out_time{};
        UiDate out_date{};
        const s16 offset = static_cast<s16>(ui_hs_current_alias_value());
        uisvc_time_apply_offset(&in_time, &in_date, &out_time, &out_date, offset, false);
        td = TimeDate{out_time.hour, out_time.minute, out_time.second, out_date.day, out_date.month,
                      static_cast<u8>(out_date.year % 100)};
    }
    if (r.status == 3) {
        char text[TEXT_BYTES] = {};
        scr_get_text(TEXT_NOT_AVAILABLE, text, sizeof text);
        scr_pos_draw_right(gc, y1, text, lf);
    } else {
        char text[16];
        std::snprintf(text, sizeof text, "%.2u:%.2u:%.2u", unsigned{td.hour}, unsigned{td.minute},
                      unsigned{td.second});
        scr_pos_draw_right(gc, y1, text, vf);
    }
    g_mirror = line3;
    if (rows != 2) {
        return;
    }
    // The date separator is a character or two; a longer text is cut so the date still fits.
    char sep[8] = {};
    scr_get_text(491, sep, sizeof sep);
    const bool day_first = uisvc_clock_date_order() == 0;
    const unsigned a = day_first ? td.day : td.month;
    const unsigned b = day_first ? td.month : td.day;
    char text[TEXT_BYTES];
    std::snprintf(text, sizeof text, "%.02u%s%.02u%s%.02u", a, sep, b, sep,
                  static_cast<unsigned>(td.year % 100));
    scr_pos_draw_right(gc, y2, text, vf);
}

void page_utm(PwGC *gc, s16 y1, s16 y2, char *line3) {
    const UiPositionRecord &r = scr_pos_state().record;
    const s16 L = left_margin(gc);
    const u32 lf = label_font(gc, E1);
    const u32 vf = value_font(gc, E1);
    char text[VALUE_BYTES];
    scr_pos_draw_text_id(gc, 270, L, label_y(gc, E1, y1), lf);
    std::snprintf(text, sizeof text, "%.5" PRIu32, r.utm_easting);
    scr_pos_draw_right(gc, y1, text, vf);
    g_mirror = line3;
    scr_pos_draw_text_id(gc, 271, L, label_y(gc, E1, y2), lf);
    std::snprintf(text, sizeof text, "%.5" PRIu32, r.utm_northing);
    scr_pos_draw_right(gc, y2, text, vf);
}

void page_unit_age(PwGC *gc, s16 y1, s16 y2, char *line3) {
    ScrPosState &s = scr_pos_state();
    const s16 L = left_margin(gc);
    const u32 lf = label_font(gc, E5);
    const u32 vf = value_font(gc, E5);
    u32 step = s.title_step;
    if (s.title_steps == 0 || step >= static_cast<u32>(s.title_steps) - 1) {
        scr_pos_tick_restart();
        step = 0;
    }
    s16 e1 = 0;
    const bool first_label = step <= 1;
    char *line2 = s.mirror_line2;
    if (first_label) {
        e1 = scr_pos_draw_text_id(gc, 750, L, label_y(gc, E5, y1), lf);
    }
    g_mirror = line3;
    const s16 e2 = scr_pos_draw_text_id(gc, 751, L, label_y(gc, E5, y2), lf);
    s16 c = s.value_column;
    if (c <= 0) {
        c = static_cast<s16>(max_s16(e1, e2) + width_of(gc, lf, " "));
        if (first_label) {
            s.value_column = c;
        }
    }
    g_mirror = line2;
    char text[TEXT_BYTES] = {};
    if (first_label) {
        ui_unit_text(0, text, sizeof text);
        scr_pos_draw_at(gc, c, y1, text, vf);
    } else {
        ui_unit_line(step - 2, text, sizeof text);
        scr_pos_draw_at(gc, L, y1, text, small_of(vf));
    }
    g_mirror = line3;
    const u32 a = s.record.age_s;
    if (a == 0xFFFFFFFFu) {
        scr_pos_draw_text_id(gc, 755, c, y2, small_of(vf));
        return;
    }
    const u32 hours = a / 3600;
    s16 x = scr_pos_draw_number_unit(gc, hours, 1, 752, c, y2, E5);
    if (hours <= 999) {
        x = scr_pos_draw_number_unit(gc, a / 60 % 60, 2, 753, x, y2, E5);
    }
    if (hours <= 99) {
        scr_pos_draw_number_unit(gc, a % 60, 2, 754, x, y2, E5);
    }
}

void page_distance(PwGC *gc, s16 y1, s16 y2, char *line3) {
    const UiPositionRecord &r = scr_pos_state().record;
    const s16 L = left_margin(gc);
    const u32 lf = label_font(gc, E6);
    const u32 vf = value_font(gc, E6);
    const s16 e1 = scr_pos_draw_text_id(gc, 744, L, label_y(gc, E6, y1), lf);
    g_mirror = line3;
    const s16 e2 = scr_pos_draw_text_id(gc, 747, L, label_y(gc, E6, y2), lf);
    const s16 c = static_cast<s16>(max_s16(e1, e2) + width_of(gc, lf, " "));
    g_mirror = scr_pos_state().mirror_line2;
    char value[TEXT_BYTES] = {};
    char unit[TEXT_BYTES] = {};
    if (scr_pos_format_distance(r.distance_valid, r.distance_m, TEXT_BYTES, value, unit)) {
        scr_pos_draw_at(gc, c, y1, value, vf);
        scr_pos_draw_at(gc, static_cast<s16>(c + width_of(gc, vf, value)), y1, unit, small_of(vf));
    } else {
        scr_pos_draw_text_id(gc, TEXT_NOT_AVAILABLE, c, y1, small_of(vf));
    }
    g_mirror = line3;
    char bearing[TEXT_BYTES] = {};
    if (scr_pos_format_bearing(r.distance_valid, r.distance_m, r.bearing, 60, bearing)) {
        scr_pos_draw_at(gc, c, y2, bearing, vf);
    } else {
        scr_pos_draw_text_id(gc, TEXT_NOT_AVAILABLE, c, y2, small_of(vf));
    }
}

}  // namespace

// ---- The painter ------------------------------------------------------------------------------

void scr_pos_paint(PwGC *gc) {
    if (gc == nullptr || gc->window == nullptr) {
        return;
    }
    ScrPosState &s = scr_pos_state();
    const UiScreenHead *head = scr_head(gc->window);
    const u32 background = head != nullptr ? head->background_colour : 0;
    const u32 foreground = head != nullptr ? head->foreground_colour : 1;
    gc->pen = colour_of(background);
    scr_clear_window(gc);
    gc->pen = colour_of(foreground);

    s.mirror_title[0] = '\0';
    s.mirror_line2[0] = '\0';
    s.mirror_line3[0] = '\0';
    const u32 kind = scr_pos_current_kind();
    const PageRows pr = rows_of(kind < POS_PAGES_MAX ? kind : POS_PAGE_DISTANCE);
    const PositionLayoutRow &entry = layout(gc).rows[pr.entry];
    uisvc_gc_set_font(gc, entry.value_font_id);
    const s16 ascent = uisvc_font_ascent(gc->window, entry.value_font_id);
    const s16 row_height = static_cast<s16>(
        entry.flag != 0 ? uisvc_font_height(gc->window, entry.value_font_id) : ascent);
    s16 tops[2] = {0, 0};
    scr_row_positions(gc->window, pr.rows, entry.flag, scr_title_bar_height(), row_height, tops);
    const s16 y1 = static_cast<s16>(tops[0] + ascent);
    const s16 y2 = static_cast<s16>(tops[1] + ascent);

    // The title bar: the page title and the status, or one of the unit's lines.
    g_mirror = s.mirror_title;
    char title[TITLE_BYTES] = {};
    char right[TITLE_BYTES] = {};
    if (s.source == POS_SOURCE_OWN || s.title_step < 2 ||
        (s.source == POS_SOURCE_UNIT && kind == POS_PAGE_UNIT_AGE)) {
        title_text(gc, kind, title);
        scr_pos_status_text(gc, right);
    } else {
        ui_unit_line(static_cast<u32>(s.title_step) - 2, title, sizeof title);
    }
    mirror_append(title);
    mirror_append(right);
    scr_title_bar_set(3, 1, 0, title, background);
    scr_title_bar_set_right_fitted(right, right_text_font(gc), 1);
    gc->pen = colour_of(foreground);

    if (kind >= POS_PAGES_MAX) {
        g_mirror = nullptr;
        return;
    }
    g_mirror = s.mirror_line2;
    char *line3 = s.mirror_line3;
    switch (kind) {
    case POS_PAGE_ALTITUDE: page_altitude(gc, y1); break;
    case POS_PAGE_COURSE: page_course(gc, y1, y2, line3); break;
    case POS_PAGE_DD:
    case POS_PAGE_DMS:
    case POS_PAGE_DM: {
        const int notation = kind == POS_PAGE_DD ? 1 : kind == POS_PAGE_DM ? 2 : 0;
        scr_pos_draw_latitude(gc, y1, notation);
        g_mirror = line3;
        scr_pos_draw_longitude(gc, static_cast<s16>(y2 + 1), notation);
        break;
    }
    case POS_PAGE_MGRS:
    case POS_PAGE_MGRS_LABELLED:
    case POS_PAGE_MGRS_FIVE: page_mgrs(gc, kind, y1, y2, line3); break;
    case POS_PAGE_IDENTITY: page_identity(gc, pr.rows, y1, y2, line3); break;
    case POS_PAGE_TIME:
    case POS_PAGE_ALIAS_TIME: page_time(gc, kind, pr.rows, y1, y2, line3); break;
    case POS_PAGE_UTM: page_utm(gc, y1, y2, line3); break;
    case POS_PAGE_UNIT_AGE: page_unit_age(gc, y1, y2, line3); break;
    default: page_distance(gc, y1, y2, line3); break;
    }
    g_mirror = nullptr;
}

void scr_pos_remote_send(const void *screen_record) {
    const auto *head = static_cast<const UiScreenHead *>(screen_record);
    if (head == nullptr) {
        return;
    }
    const ScrPosState &s = scr_pos_state();
    ui_remote_send_screen(head->screen_id, head->screen_kind, s.mirror_title, s.mirror_line2,
                          s.mirror_line3);
}
