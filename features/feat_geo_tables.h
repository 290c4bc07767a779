// features/feat_geo_tables.h: the geofence's zone tables: the loader that reads the programmed
// zones, their vertices and actions and the default actions from database 1 in pages of ten
// records, yielding between pages until the system is idle, and the tables' holder that the
// evaluation and the action queue read.
//
// Record ids (database 1): zones 0x161, vertices 0x162, zone actions 0x129, default actions
// 0x12B, settings 0x126 (fields below).
//
// Calls: the PERS task only.
#pragma once
#include "features/feat_geo_zone.h"
#include "platform/types.h"

// One action of a zone's or the default list (kinds of the action queue).
struct GeoAction {
    u32 kind;
    u16 index;
    u16 zone;  // the zone whose range holds the action (the later zone of two); 0xFFFF default
};

// A zone's two action ranges: the first runs on entry, the second on exit.
struct GeoZoneRanges {
    u16 first_start;
    u16 first_count;
    u16 second_start;
    u16 second_count;
};

constexpr u16 GEO_ZONE_NONE = 0xFFFF;
constexpr u32 GEO_LOAD_PAGE = 10;

// Configuration fields.
constexpr u32 GEO_F_ZONE_COUNT = 0x161FF;
constexpr u32 GEO_F_ZONE_FIRST_VERTEX = 0x16102;
constexpr u32 GEO_F_ZONE_VERTICES = 0x16103;
constexpr u32 GEO_F_ZONE_SHAPE = 0x16104;
constexpr u32 GEO_F_ZONE_RADIUS = 0x16105;
constexpr u32 GEO_F_ZONE_FIRST_START = 0x16106;
constexpr u32 GEO_F_ZONE_FIRST_COUNT = 0x16107;
constexpr u32 GEO_F_ZONE_SECOND_START = 0x16108;
constexpr u32 GEO_F_ZONE_SECOND_COUNT = 0x16109;
constexpr u32 GEO_F_VERTEX_COUNT = 0x162FF;
constexpr u32 GEO_F_VERTEX_X = 0x16201;
constexpr u32 GEO_F_VERTEX_Y = 0x16200;
constexpr u32 GEO_F_ACTION_COUNT = 0x129FF;
constexpr u32 GEO_F_ACTION_CODE = 0x12901;
constexpr u32 GEO_F_ACTION_INDEX = 0x12902;
constexpr u32 GEO_F_DEFAULT_COUNT = 0x12BFF;
constexpr u32 GEO_F_DEFAULT_CODE = 0x12B00;
constexpr u32 GEO_F_DEFAULT_INDEX = 0x12B01;
constexpr u32 GEO_F_MODE = 0x1261A;
constexpr u32 GEO_F_THRESHOLD = 0x1261C;
constexpr u32 GEO_F_KEEP_DEFAULT = 0x1262B;
constexpr u32 GEO_F_REQUEST_HOLD = 0x1262C;    // units of 5 s
constexpr u32 GEO_F_HANDSHAKE_HOLD = 0x1262D;  // seconds

// Where the loader reads the configuration: the programmed database 1 unless a test sets its
// own. record_count answers 0 for a record that is missing; open answers whether database 1 can
// be read now.
struct GeoConfigReader {
    u8 (*open)(void);
    u16 (*record_count)(u32 id);
    u32 (*field)(u32 id, u16 instance);
};
void geo_set_config_reader(const GeoConfigReader *reader);  // null: database 1
const GeoConfigReader &geo_config(void);

// The zone count (read once; 0 when database 1 is not open then) and the mode (read once):
// 2 when 0x1261A is 1, 1 when it is 0 and zones exist, 0 otherwise.
u16 geo_zone_count(void);
u32 geo_mode(void);

// The internal action kind of a configured action code; unsupported codes 1, 2, 10 and 11 are
// recorded (lines 212 and 256).
u32 geo_action_kind_of(u32 code);

using GeoLoadDoneFn = void (*)(void);
// Starts loading when zones and vertices are configured (otherwise nothing happens and done is
// not called). A load still running is abandoned first, its tables freed.
void geo_load_start(GeoLoadDoneFn done);
// 1 while a load runs.
u8 geo_load_running(void);
// Drops a running load (the feature's stop).
void geo_load_cancel(void);

// The tables' holder. Shapes and vertices go to the evaluation, the rest to the queue; tables
// held before are freed.
void geo_zone_shapes_set(u16 zone_count, GeoZoneShape *shapes, u16 vertex_count,
                         GeoVertex *vertices);
void geo_zone_shapes_free(void);
void geo_tables_set(u16 zone_count, GeoZoneRanges *ranges, GeoAction *actions, u16 action_count,
                    GeoAction *defaults, u16 default_count, u8 keep_default, u8 kind5,
                    u8 kind16, u8 indication);
void geo_tables_free(void);

// What the holder keeps (null and 0 when nothing is loaded).
struct GeoTables {
    u16 zone_count;
    const GeoZoneShape *shapes;
    u16 vertex_count;
    const GeoVertex *vertices;
    const GeoZoneRanges *ranges;
    const GeoAction *actions;
    u16 action_count;
    const GeoAction *defaults;
    u16 default_count;  // slots: the configured defaults plus two
    u8 keep_default;
    u8 kind5;
    u8 kind16;
    u8 indication;
};
const GeoTables &geo_tables(void);

// The action queue's hold times (seconds), set at the end of loading.
void geo_set_times(u32 handshake_s, u32 request_s);
u32 geo_request_hold_ms(void);

// Event lines (aux1, aux2).
enum : s32 {
    GEO_EVLOG_CODE_UNSUPPORTED = 212,  // an action code this radio does not run (code, 0)
    GEO_EVLOG_CODE_11 = 256,           // action code 11, which this radio does not run (code, 0)
    GEO_EVLOG_DB_CLOSED = 4651,        // database 1 closed while the zones loaded (state, 0)
};

// For tests: each page read (table 0 zones, 1 actions, 2 vertices; [first, end)).
using GeoLoadPageFn = void (*)(u32 table, u16 first, u16 end);
void geo_load_set_page_observer_for_tests(GeoLoadPageFn observer);
// For tests: nothing cached, nothing loaded, database 1 as the reader.
void geo_tables_reset_for_tests(void);
