// ui/screens/scr_position.h: the position display: one position shown a page at a time in the
// position dialogs (75 the radio's own position, 270 a unit that made a head request, 268, 273
// and 276 the unit record's unit), the grid conversion it asks for, its page list, paging, the
// one-second title cycle, its text formats, and its painter.
//
// The position is taken from 0x1C75 (own position, from the PERS task), 0x1CFB (head request) or
// the unit record's 92-byte block; while grid pages are configured a position with a usable
// latitude goes to the grid conversion first and shows when its answer 0x802F comes. The grid
// conversion and the MGRS references of an answer belong to the location folder: the start
// wires them in (scr_pos_set_grid_ops); without them positions show without grid references.
//
// Calls: the UIMMI_ENGINE task (8) only; the title timer's expiry only posts a deferred call.
#pragma once
#include <cstddef>

#include "platform/types.h"
#include "runtime/message.h"
#include "ui/engine/uimsg_panel.h"

struct PwWindow;
struct PwGC;

// The position block of a unit (92 bytes, big-endian, as the unit record and the head requests
// carry it).
constexpr u32 SCR_POS_BLOCK_BYTES = 92;
namespace pos_block {
constexpr u32 STATUS = 0;  // u32: 0 none, 1 valid, 2 stale, 3 undetermined
constexpr u32 TIME = 4;    // hour, minute, second, year, month, day
constexpr u32 LAT = 12;    // u16 degrees, minutes, ten-thousandths of a minute
constexpr u32 LAT_CODE = 20;  // u32: 1 north, 2 south
constexpr u32 LON = 24;
constexpr u32 LON_CODE = 32;  // u32: 3 east, else west
constexpr u32 SPEED = 36;     // s16 knots, u16 tenths
constexpr u32 COURSE = 40;
constexpr u32 CARRIED42 = 42;
constexpr u32 ALTITUDE = 52;  // s16 metres, u16 tenths
constexpr u32 ERROR = 64;
constexpr u32 DISTANCE_VALID = 68;
constexpr u32 DISTANCE = 72;
constexpr u32 BEARING = 76;
constexpr u32 AGE = 80;
constexpr u32 COURSE_VALID = 84;
constexpr u32 ALTITUDE_VALID = 85;
constexpr u32 CARRIED88 = 88;
}  // namespace pos_block

// The shown record, laid out as the grid conversion's answer 0x802F (host order, internal).
struct UiPositionRecord {
    TaskMessage head;
    u16 lat_deg, lat_min, lat_frac;  // 8: ten-thousandths of a minute
    char lat_hemi;                   // 14: 'N' or 'S'
    u8 pad15;
    u16 lon_deg, lon_min, lon_frac;  // 16
    char lon_hemi;                   // 22: 'E' or 'W'
    u8 pad23;
    u8 hour, minute, second, year, month, day;  // 24
    s16 speed_kn;                               // 30
    u16 speed_tenths;
    s16 course;  // 34
    u16 carried36;
    u16 status;  // 38
    u16 error;   // 40
    u8 alt_label;  // 42
    u8 pad43;
    u16 utm_zone;  // 44
    u8 pad46[2];
    u32 utm_easting;   // 48
    u32 utm_northing;  // 52
    char utm_band;     // 56: '?' without a grid position
    u8 pad57;
    s16 altitude_m;  // 58
    u16 altitude_tenths;
    u8 course_valid, altitude_valid, distance_valid;  // 62
    u8 pad65[3];
    u32 distance_m;  // 68
    u16 bearing;     // 72
    u8 pad74[2];
    u32 age_s;      // 76
    u32 carried80;  // 80
    u16 carried84;
    s16 carried86;
    u16 carried88;
    u8 pad90[2];
};
static_assert(sizeof(UiPositionRecord) == 92);
static_assert(offsetof(UiPositionRecord, lat_deg) == 8 && offsetof(UiPositionRecord, lat_hemi) == 14 &&
              offsetof(UiPositionRecord, lon_deg) == 16 && offsetof(UiPositionRecord, lon_hemi) == 22 &&
              offsetof(UiPositionRecord, hour) == 24 && offsetof(UiPositionRecord, day) == 29 &&
              offsetof(UiPositionRecord, speed_kn) == 30 && offsetof(UiPositionRecord, course) == 34 &&
              offsetof(UiPositionRecord, status) == 38 && offsetof(UiPositionRecord, error) == 40 &&
              offsetof(UiPositionRecord, alt_label) == 42 && offsetof(UiPositionRecord, utm_zone) == 44 &&
              offsetof(UiPositionRecord, utm_easting) == 48 &&
              offsetof(UiPositionRecord, utm_northing) == 52 &&
              offsetof(UiPositionRecord, utm_band) == 56 && offsetof(UiPositionRecord, altitude_m) == 58 &&
              offsetof(UiPositionRecord, course_valid) == 62 &&
              offsetof(UiPositionRecord, distance_valid) == 64 &&
              offsetof(UiPositionRecord, distance_m) == 68 && offsetof(UiPositionRecord, bearing) == 72 &&
              offsetof(UiPositionRecord, age_s) == 76 && offsetof(UiPositionRecord, carried80) == 80 &&
              offsetof(UiPositionRecord, carried88) == 88);

// The grid conversion as the display reaches it. convert hands a position (the record's fields,
// hemisphere letters set) to the conversion, whose answer 0x802F comes to the engine; false when
// it was not taken. The references read a converted record: the MGRS square's letters with the
// six-digit (100 m) reference, or with the five-digit easting and northing.
struct ScrPosGridOps {
    bool (*convert)(const UiPositionRecord *position);
    void (*mgrs_reference6)(const UiPositionRecord *record, char *column, char *row, u32 *digits);
    void (*mgrs_reference)(const UiPositionRecord *record, char *column, char *row, u32 *easting,
                           u32 *northing);
};
void scr_pos_set_grid_ops(const ScrPosGridOps &ops);
// The references through the wired operations ('?' letters and zeros without them).
void scr_pos_mgrs_reference6(char *column, char *row, u32 *digits);
void scr_pos_mgrs_reference(char *column, char *row, u32 *easting, u32 *northing);

// Where the shown position came from.
enum : u32 {
    POS_SOURCE_OWN = 0,
    POS_SOURCE_REQUEST = 2,  // a unit that made a head request
    POS_SOURCE_UNIT = 3,     // the unit record's unit
};

// Page kinds.
enum : u32 {
    POS_PAGE_ALTITUDE = 0,
    POS_PAGE_COURSE = 1,
    POS_PAGE_DD = 2,
    POS_PAGE_DMS = 3,
    POS_PAGE_DM = 4,
    POS_PAGE_MGRS = 5,
    POS_PAGE_MGRS_LABELLED = 6,
    POS_PAGE_MGRS_FIVE = 7,
    POS_PAGE_IDENTITY = 8,
    POS_PAGE_TIME = 9,
    POS_PAGE_UTM = 10,
    POS_PAGE_UNIT_AGE = 11,
    POS_PAGE_DISTANCE = 12,
    POS_PAGE_ALIAS_TIME = 13,
};
constexpr u32 POS_PAGES_MAX = 14;
constexpr u32 POS_UNIT_NAME_BYTES = 99;
constexpr u32 POS_MIRROR_BYTES = 61;

// Taking a position.
void scr_pos_take_own(const TaskMessage *msg);      // 0x1C75
void scr_pos_take_request(const TaskMessage *msg);  // 0x1CFB (sub-command 1) on dialog 270
void scr_pos_take_unit(u8 *block);  // SCR_POS_BLOCK_BYTES; an old position is marked stale in it
void scr_pos_take_converted(const TaskMessage *msg);  // 0x802F
void scr_pos_clear_pending(void);  // 0x802F arriving while no position dialog shows

// Views.
void scr_pos_own_view(u8 on);  // starts (1) or stops (0) the own position reports
void scr_pos_reset_request(void);  // dialog 270
void scr_pos_reset_unit(void);     // dialogs 268, 273 and 276

// Paging (keys 15 and 16 of a position dialog) and the page tests of its soft keys.
void scr_pos_next_page(PwWindow *window);
void scr_pos_prev_page(PwWindow *window);
u8 scr_pos_prev_available(void);
u8 scr_pos_next_available(void);
void scr_pos_not_available(void);  // notice 179 and the refusal beep
void scr_pos_build_pages(void);
bool scr_pos_grid_enabled(void);

// The title cycle: the number of the unit's extra lines (lines - 1), and its restart.
void scr_pos_set_title_lines(u8 n);
void scr_pos_tick_restart(void);

// Formats; each writes at most size bytes (terminated) and clears the output first.
void scr_pos_format_dms(u16 deg, u16 min, u16 frac, char *out, int size);
void scr_pos_format_dm(u16 deg, u16 min, u16 frac, char *out, int size);
void scr_pos_format_dd(u16 deg, u16 min, u16 frac, char *out, int size);
bool scr_pos_format_distance(u8 valid, u32 distance_m, int size, char *value, char *unit);
bool scr_pos_format_bearing(u8 valid, u32 distance_m, u16 bearing, int size, char *out);
void scr_pos_page_text(char *out, int size);  // the shown page, for the message composer
void scr_pos_grid_text(u8 labelled, char *out, int size);
// The remote screen's copy of a position dialog: its three painted lines.
void scr_pos_remote_send(const void *screen_record);

// The painter of a position dialog's content window, and its drawing operations: each sets the
// font, draws and appends the text to the painting's current plain-text line. Entries are the
// rows of the display's position layout (uisvc_position_layout).
void scr_pos_paint(PwGC *gc);
void scr_pos_draw_at(PwGC *gc, s16 x, s16 y, const char *text, u32 font);
s16 scr_pos_draw_text_id(PwGC *gc, u16 text_id, s16 x, s16 y, u32 font);  // x + its width
void scr_pos_draw_centred(PwGC *gc, s16 y, const char *text, u32 font);
void scr_pos_draw_right(PwGC *gc, s16 y, const char *text, u32 font);
// "%0*u" in the entry's value font, then the unit text in its small form; answers the end of the
// unit plus a space of the entry's label font.
s16 scr_pos_draw_number_unit(PwGC *gc, u32 value, int digits, u16 unit_text, s16 x, s16 y, u32 entry);
// The baseline of an entry's labels that centres them on its values in row baseline y.
s16 scr_pos_label_baseline(PwGC *gc, u32 entry, s16 y);
// notation: 1 decimal degrees, 2 degrees and decimal minutes, else degrees, minutes, seconds.
void scr_pos_draw_latitude(PwGC *gc, s16 y, int notation);
void scr_pos_draw_longitude(PwGC *gc, s16 y, int notation);
void scr_pos_draw_unit_id(PwGC *gc, s16 y);
void scr_pos_status_text(PwGC *gc, char *out);  // the title bar's right text (40 bytes)

// State, for the painter and for tests.
struct ScrPosState {
    UiPositionRecord record;
    u32 source;
    u8 pending;
    u8 target_present;
    u32 unit_id;
    char unit_name[POS_UNIT_NAME_BYTES];
    u32 grid_state;  // 0 not read, 1 grid pages off, 2 on
    u32 pages[POS_PAGES_MAX];
    u16 page_count;
    u8 page;
    u8 title_step;
    u8 title_steps;
    char mirror_title[POS_MIRROR_BYTES];
    char mirror_line2[POS_MIRROR_BYTES];
    char mirror_line3[POS_MIRROR_BYTES];
    s16 value_column;
};
ScrPosState &scr_pos_state(void);
u32 scr_pos_current_kind(void);  // the kind of the shown page (POS_PAGES_MAX without pages)

enum : s32 {
    SCR_POS_EVLOG_SPEED_TENTHS = 1310,   // (tenths, 0): used unchanged
    SCR_POS_EVLOG_NULL_VALUE = 2181,     // distance format without a value buffer
    SCR_POS_EVLOG_NULL_UNIT = 2182,      // distance format without a unit buffer
    SCR_POS_EVLOG_UNIT_SYSTEM = 2213,    // (unit system, 0): neither metric nor imperial
    SCR_POS_EVLOG_PAGES_CUT = 2216,      // (configured count, pages kept): the list stops at 14
    SCR_POS_EVLOG_SHORT = 2217,          // (id, length): a position message too short to read
};
