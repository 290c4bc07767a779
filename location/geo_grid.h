// location/geo_grid.h: grid references of a position: the UTM zone, latitude band, easting and
// northing on the programmed ellipsoid (a job of the DATABASE task, answered to the UI engine as
// 0x802F), and the MGRS 100 km square and six-digit reference the position display derives from
// the answer.
//
// Calls: the DATABASE task (the grid job); the UI tasks (the MGRS and time functions, pure).
#pragma once
#include <cstddef>

#include "platform/types.h"
#include "runtime/message.h"
#include "storage/db_image.h"

constexpr MessageId GEO_MSG_GRID_RESULT = 0x802F;  // to task 8

// The projection parameters, database 2 record 0x66.
constexpr u32 GEO_FIELD_SEMI_MAJOR = db_field_id(2, 0x66, 0x00);   // decimal text, metres
constexpr u32 GEO_FIELD_INV_FLAT = db_field_id(2, 0x66, 0x01);     // decimal text
constexpr u32 GEO_FIELD_SCALE = db_field_id(2, 0x66, 0x02);        // decimal text
constexpr u32 GEO_FIELD_FALSE_EAST = db_field_id(2, 0x66, 0x03);   // u32 metres
constexpr u32 GEO_FIELD_FALSE_NORTH = db_field_id(2, 0x66, 0x04);  // u32 metres
constexpr u32 GEO_FIELD_CM1 = db_field_id(2, 0x66, 0x05);          // s16 degrees
constexpr u32 GEO_FIELD_WIDTH = db_field_id(2, 0x66, 0x06);        // u16 degrees
constexpr u32 GEO_TEXT_CHARS = 17;

// Event lines of the projection.
constexpr s32 GEO_EV_BAND_OUTSIDE = 488;      // latitude outside the bands: band "?"
constexpr s32 GEO_EV_BAD_PARAMETERS = 13140;  // unusable programmed parameters: defaults used

struct UtmParams {
    double semi_major;
    double inverse_flattening;
    double scale;
    u32 false_easting;
    u32 false_northing;
    s16 cm1;
    u16 width;
    u8 loaded;
};

constexpr UtmParams GEO_UTM_DEFAULTS = {6378137.0, 298.257222101, 0.9996, 500000, 10000000, -177, 6, 0};

// The grid request the position display builds on the task heap (kind 0x7E) and hands over by
// pointer. The display fields are carried through, not interpreted.
struct GridRequest {
    TaskMessage head;  // length 76
    u16 lat_degrees;
    u16 lat_minutes;
    u16 lat_fraction;  // ten-thousandths of a minute
    char lat_hemisphere;  // 'N' or 'S'
    u8 pad15;
    u16 lon_degrees;
    u16 lon_minutes;
    u16 lon_fraction;
    char lon_hemisphere;  // 'E' or 'W'
    u8 pad23;
    u8 time[6];  // hour, minute, second, two-digit year, month, day
    u16 f30, f32, f34, f36, f38, f40;
    u16 fix_status;  // 42
    u16 f44;
    u8 f46, f47, f48, f49;
    u8 pad50[2];
    u32 f52;
    u16 f56;
    u8 pad58[2];
    u32 f60;
    u8 uncarried[12];  // 64: display fields the job does not carry
};
static_assert(sizeof(GridRequest) == 76);
static_assert(offsetof(GridRequest, lat_degrees) == 8 && offsetof(GridRequest, lat_hemisphere) == 14 &&
              offsetof(GridRequest, lon_degrees) == 16 && offsetof(GridRequest, lon_hemisphere) == 22 &&
              offsetof(GridRequest, time) == 24 && offsetof(GridRequest, f30) == 30 &&
              offsetof(GridRequest, fix_status) == 42 && offsetof(GridRequest, f46) == 46 &&
              offsetof(GridRequest, f52) == 52 && offsetof(GridRequest, f56) == 56 &&
              offsetof(GridRequest, f60) == 60 && offsetof(GridRequest, uncarried) == 64);

// The grid result, message 0x802F (92 bytes, kind 0x7E). Bytes not named are not set.
struct GridResult {
    TaskMessage head;
    u8 position[16];  // request bytes 8 to 23
    u8 time[6];       // request bytes 24 to 29
    u16 f30, f32, f34, f36;
    u16 fix_status;  // 38: request 42
    u16 f44;         // 40
    u8 f46;          // 42
    u8 pad43;
    u16 zone;  // 44
    u8 pad46[2];
    u32 easting;   // 48, metres
    u32 northing;  // 52, metres
    char band;     // 56, '?' outside the bands
    u8 pad57;
    u16 f38;  // 58
    u16 f40;  // 60
    u8 f47, f48, f49;  // 62..64
    u8 pad65[3];
    u32 f52;  // 68
    u16 f56;  // 72
    u8 pad74[2];
    u32 f60;  // 76
    u8 pad80[12];
};
static_assert(sizeof(GridResult) == 92);
static_assert(offsetof(GridResult, position) == 8 && offsetof(GridResult, time) == 24 &&
              offsetof(GridResult, f30) == 30 && offsetof(GridResult, fix_status) == 38 &&
              offsetof(GridResult, f44) == 40 && offsetof(GridResult, f46) == 42 &&
              offsetof(GridResult, zone) == 44 && offsetof(GridResult, easting) == 48 &&
              offsetof(GridResult, northing) == 52 && offsetof(GridResult, band) == 56 &&
              offsetof(GridResult, f38) == 58 && offsetof(GridResult, f40) == 60 &&
              offsetof(GridResult, f47) == 62 && offsetof(GridResult, f52) == 68 &&
              offsetof(GridResult, f56) == 72 && offsetof(GridResult, f60) == 76);

struct UtmRef {
    u8 zone;
    char band;
    u32 easting;
    u32 northing;
};

struct MgrsSquare {
    u8 zone;
    char band;
    char column;
    char row;
    u32 easting;   // within the square, 0..99999
    u32 northing;  // within the square, 0..99999
};

struct MgrsShortRef {
    char column;
    char row;
    u32 digits;  // three easting digits then three northing digits (100 m)
};

struct GeoDate {
    u8 day;
    u8 month;
    u16 year;  // the two-digit year
    u32 reserved;
};

struct GeoTime {
    u8 hour;
    u8 minute;
    u8 second;
};

// Hands request (taken) to the grid job in the DATABASE task; 0x802F follows. Answers 1.
u32 geo_post_grid_request(GridRequest *request);
// The job: payload holds the request pointer. Loads the parameters on first use, converts,
// sends 0x802F to task 8 and frees the request.
void geo_grid_job(void *payload);

// The projection with the loaded parameters. south and west negate the latitude and longitude.
void geo_latlon_to_utm(u32 *northing, u32 *easting, u32 *zone, char *band, u16 lat_degrees,
                       u16 lat_minutes, u16 lat_fraction, u16 lon_degrees, u16 lon_minutes,
                       u16 lon_fraction, u8 south, u8 west);

// Parameters from the configuration's read values: the three texts (terminated) and the four
// integers with the count of integer reads that returned one element. Unusable values (an
// integer read short, a text that is empty, not a number or not positive, a zero zone width)
// give the defaults, the last two with an event. Marked loaded.
UtmParams geo_utm_params_from(const char *semi_major, const char *inverse_flattening,
                              const char *scale, u32 false_easting, u32 false_northing, s16 cm1,
                              u16 width, u32 integers_read);

void geo_mgrs_square(const UtmRef *in, MgrsSquare *out);
void geo_mgrs_square_of_result(const GridResult *result, MgrsSquare *out);
void geo_mgrs_digits(u32 easting, u32 northing, u32 *out);
void geo_mgrs_of_result(const GridResult *result, MgrsShortRef *out);
// record is laid out like the request (time and date at 24 to 29).
void geo_split_fix_time(const void *record, GeoDate *date, GeoTime *time);

// Tests: the parameters as loaded, and setting them (loaded or not).
UtmParams geo_utm_params(void);
void geo_utm_params_set_for_tests(const UtmParams &params);
