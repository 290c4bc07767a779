// location/gps_geo.h: distance and bearing between two positions, by a flat-earth
// (equirectangular) approximation in single precision with a table-driven cosine of the mean
// latitude. Pure computation: any task may call it.
#pragma once
#include "location/gps_fix.h"
#include "platform/types.h"

// A position in degrees, south and west negative.
struct GeoPoint {
    float latitude;
    float longitude;
};

// One coordinate as the fix carries it; hemisphere GPS_SOUTH or GPS_WEST negates it.
struct GeoFields {
    u16 degrees;
    u16 minutes;
    u32 fraction;  // ten-thousandths of a minute
    u32 hemisphere;
};

// The square of the metres per degree of arc on a sphere of radius 6371 km (very nearly).
constexpr float GPS_METRES_PER_DEGREE_SQ = 12364311552.0f;

GeoPoint gps_position_from_fields(GeoFields latitude, GeoFields longitude);
GeoPoint gps_fix_position(const GpsFix *fix);
// Cosine of a latitude 0..90 from the coarse and the two fine tables.
float gps_cos_deg(float latitude);
// The square of the distance from a to b in square metres.
u64 gps_position_distance_sq(GeoPoint a, GeoPoint b);
// The distance in whole metres (floor of the square root).
u64 gps_fix_distance(const GpsFix *a, const GpsFix *b);
// The bearing from a to b in whole degrees clockwise from north (0..360: just west of north can
// round to 360).
u16 gps_position_bearing(GeoPoint a, GeoPoint b);
u16 gps_fix_bearing(const GpsFix *a, const GpsFix *b);
// floor(sqrt(v)) by the bitwise method.
u64 gps_isqrt64(u64 v);

// A coordinate record of the location service (12 bytes, in memory only): degrees, minutes,
// ten-thousandths of a minute, hemisphere (GPS_NORTH..GPS_WEST).
struct LocPosRecord {
    u16 degrees;
    u16 minutes;
    u32 fraction;
    u32 hemisphere;
};
static_assert(sizeof(LocPosRecord) == 12);

// The two records in degrees: {latitude, longitude}, negative south and west.
GeoPoint loc_pos_to_float(const LocPosRecord *latitude, const LocPosRecord *longitude);
// The location service's distance measure between two positions: the square of the distance
// in square metres (gps_position_distance_sq; the longitude difference wraps at 180 degrees).
u64 loc_pos_distance(GeoPoint a, GeoPoint b);
