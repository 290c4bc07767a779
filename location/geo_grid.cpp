// location/geo_grid.cpp
#include "location/geo_grid.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr double kPi = 3.14159265358979;
constexpr char kBands[] = "CDEFGHJKLMNPQRSTUVWX";
constexpr char kColumns[] = "ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr char kRows[] = "ABCDEFGHJKLMNPQRSTUV";
constexpr u32 kDb = 2;

UtmParams g_params = GEO_UTM_DEFAULTS;

// The firmware's own double-precision functions (the seam allows no C library mathematics).

// floor(v) for |v| below 2^62; a non-finite or larger v comes back unchanged.
double floor_d(double v) {
    if (!(v > -4.0e18 && v < 4.0e18)) {
        return v;
    }
    const double t = static_cast<double>(static_cast<s64>(v));
    return t > v ? t - 1.0 : t;
}

// sin and cos of x: reduced to r in [-pi/4, pi/4] around a multiple k of pi/2, Taylor series to
// the 17th (sine) and 18th (cosine) power there.
void sincos_d(double x, double *sine, double *cosine) {
    constexpr double kHalfPi = 1.57079632679489661923;
    const double k = floor_d(x / kHalfPi + 0.5);
    const double r = x - k * kHalfPi;
    const double r2 = r * r;
    double s = 0.0;
    double c = 0.0;
    double term_s = r;
    double term_c = 1.0;
    for (int n = 1; n <= 9; ++n) {
        s += term_s;
        c += term_c;
        term_s *= -r2 / ((2.0 * n) * (2.0 * n + 1.0));
        term_c *= -r2 / ((2.0 * n - 1.0) * (2.0 * n));
    }
    switch (static_cast<s64>(k) & 3) {
        case 0: *sine = s; *cosine = c; break;
        case 1: *sine = c; *cosine = -s; break;
        case 2: *sine = -s; *cosine = -c; break;
        default: *sine = -c; *cosine = s; break;
    }
}

double sin_d(double x) {
    double s;
    double c;
    sincos_d(x, &s, &c);
    return s;
}

// Square root of v > 0 by Newton's iteration from an exponent-halved start.
double sqrt_d(double v) {
    if (!(v > 0.0)) {
        return 0.0;
    }
    double x = 1.0;
    double w = v;
    while (w > 4.0) {
        w /= 4.0;
        x *= 2.0;
    }
    while (w < 0.25) {
        w *= 4.0;
        x /= 2.0;
    }
    for (int i = 0; i < 8; ++i) {
        x = 0.5 * (x + v / x);
    }
    return x;
}

bool finite_d(double v) { return v == v && v - v == 0.0; }

// A decimal text ("6378137.0", "-1.5", surrounding spaces allowed, no exponent) as a positive
// finite number; false when empty, not a number or not positive.
bool parse_positive(const char *text, double *out) {
    if (text == nullptr) {
        return false;
    }
    const char *p = text;
    while (*p == ' ') {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    double v = 0.0;
    double scale = 1.0;
    bool digits = false;
    bool point = false;
    for (; *p != '\0'; ++p) {
        if (*p >= '0' && *p <= '9') {
            digits = true;
            if (point) {
                scale /= 10.0;
                v += (*p - '0') * scale;
            } else {
                v = v * 10.0 + (*p - '0');
            }
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    while (*p == ' ') {
        ++p;
    }
    if (!digits || *p != '\0' || negative || !finite_d(v) || v <= 0.0) {
        return false;
    }
    *out = v;
    return true;
}

void load_params(void) {
    char texts[3][GEO_TEXT_CHARS + 1] = {};
    u32 false_easting = 0;
    u32 false_northing = 0;
    s16 cm1 = 0;
    u16 width = 0;
    u32 read = 0;
    if (db_is_open(kDb)) {
        const u32 text_ids[3] = {GEO_FIELD_SEMI_MAJOR, GEO_FIELD_INV_FLAT, GEO_FIELD_SCALE};
        for (u32 i = 0; i < 3; ++i) {
            const u16 n = db_read_string(nullptr, text_ids[i], 0, GEO_TEXT_CHARS, 0, texts[i], false);
            texts[i][n < GEO_TEXT_CHARS ? n : GEO_TEXT_CHARS] = '\0';
        }
        read += db_read_array(nullptr, GEO_FIELD_FALSE_EAST, 0, 1, DB_OUT_32, &false_easting, false) == 1;
        read += db_read_array(nullptr, GEO_FIELD_FALSE_NORTH, 0, 1, DB_OUT_32, &false_northing, false) == 1;
        read += db_read_array(nullptr, GEO_FIELD_CM1, 0, 1, DB_OUT_16 | DB_OUT_SIGNED, &cm1, false) == 1;
        read += db_read_array(nullptr, GEO_FIELD_WIDTH, 0, 1, DB_OUT_16, &width, false) == 1;
    }
    g_params = geo_utm_params_from(texts[0], texts[1], texts[2], false_easting, false_northing,
                                   cm1, width, read);
}

// A double as a signed integer, saturating (a non-finite value gives 0).
s64 to_s64(double v) {
    if (!finite_d(v)) {
        return 0;
    }
    if (v >= 9.0e18) {
        return INT64_MAX;
    }
    if (v <= -9.0e18) {
        return INT64_MIN;
    }
    return static_cast<s64>(v);
}

struct ZoneException {
    u16 lat_low, lat_high, lon_low, lon_high;
    u32 expected, zone;
    s32 line;
};
constexpr ZoneException kExceptions[] = {
    {56, 63, 3, 5, 31, 32, 311},   {72, 83, 6, 8, 32, 31, 318},   {72, 83, 9, 11, 32, 33, 321},
    {72, 83, 18, 20, 34, 33, 324}, {72, 83, 21, 23, 34, 35, 327}, {72, 83, 30, 32, 36, 35, 330},
    {72, 83, 33, 35, 36, 37, 333},
};

char band_of(u16 degrees, u16 minutes, u16 fraction, u8 south, const void *pc) {
    s32 index;
    if (!south) {
        if (degrees >= 80) {
            return degrees <= 83 ? 'X' : 'Y';
        }
        index = (degrees + 80) / 8;
    } else {
        if (degrees >= 81) {
            return 'A';
        }
        index = (80 - degrees) / 8;
        if ((80 - degrees) % 8 == 0 && (minutes != 0 || fraction != 0)) {
            index -= 1;
        }
    }
    if (index < 0 || index > 19) {
        evlog_record(GEO_EV_BAND_OUTSIDE, pc, 0, 0);
        return '?';
    }
    return kBands[index];
}

}  // namespace

UtmParams geo_utm_params_from(const char *semi_major, const char *inverse_flattening,
                              const char *scale, u32 false_easting, u32 false_northing, s16 cm1,
                              u16 width, u32 integers_read) {
    UtmParams p = GEO_UTM_DEFAULTS;
    p.loaded = 1;
    if (integers_read != 4) {
        return p;
    }
    UtmParams q = {0, 0, 0, false_easting, false_northing, cm1, width, 1};
    // An empty or non-numeric text, or a zero width, would turn every conversion into nonsense
    // (a NaN into the integer outputs, a division by zero): the defaults stand instead.
    if (!parse_positive(semi_major, &q.semi_major) ||
        !parse_positive(inverse_flattening, &q.inverse_flattening) ||
        !parse_positive(scale, &q.scale) || width == 0 || width > 360) {
        evlog_record_input(GEO_EV_BAD_PARAMETERS, __builtin_return_address(0), width, integers_read);
        return p;
    }
    return q;
}

UtmParams geo_utm_params(void) { return g_params; }

void geo_utm_params_set_for_tests(const UtmParams &params) { g_params = params; }

void geo_latlon_to_utm(u32 *northing, u32 *easting, u32 *zone, char *band, u16 lat_degrees,
                       u16 lat_minutes, u16 lat_fraction, u16 lon_degrees, u16 lon_minutes,
                       u16 lon_fraction, u8 south, u8 west) {
    const void *pc = __builtin_return_address(0);
    const UtmParams &p = g_params;
    double lat = lat_degrees + lat_minutes / 60.0 + lat_fraction / 600000.0;
    double lon = lon_degrees + lon_minutes / 60.0 + lon_fraction / 600000.0;
    if (south) {
        lat = -lat;
    }
    if (west) {
        lon = -lon;
    }
    // 180 degrees east is the west edge of zone 1, not a 61st zone.
    lon -= 360.0 * floor_d((lon + 180.0) / 360.0);
    const double f = 1.0 / p.inverse_flattening;
    const double west_edge = p.cm1 - 1.5 * p.width;
    s64 z = to_s64(floor_d((lon - west_edge) / p.width));
    if (!south && !west) {
        for (const ZoneException &e : kExceptions) {
            if (lat_degrees >= e.lat_low && lat_degrees <= e.lat_high && lon_degrees >= e.lon_low &&
                lon_degrees <= e.lon_high) {
                if (z != static_cast<s64>(e.expected)) {
                    evlog_record(e.line, pc, 0, 0);
                }
                z = e.zone;
                break;
            }
        }
    }
    *zone = static_cast<u32>(z);
    const double lon0 = west_edge + p.width / 2 + static_cast<double>(z) * p.width;
    const double w = (lon - lon0) * kPi / 180.0;
    const double phi = lat * kPi / 180.0;

    const double e2 = 2 * f - f * f;
    const double e4 = e2 * e2;
    const double e6 = e2 * e4;
    double sphi;
    double cphi;
    sincos_d(phi, &sphi, &cphi);
    const double s = 1 - e2 * sphi * sphi;
    const double root_s = sqrt_d(s);
    const double nu = p.semi_major / root_s;
    const double rho = p.semi_major * (1 - e2) / (s * root_s);
    const double psi = nu / rho;
    const double t = sphi / cphi;
    const double t2 = t * t;
    const double t4 = t2 * t2;
    const double t6 = t4 * t2;
    const double psi2 = psi * psi;
    const double psi3 = psi2 * psi;
    const double psi4 = psi3 * psi;
    const double c3 = cphi * cphi * cphi;
    const double c5 = c3 * cphi * cphi;
    const double c7 = c5 * cphi * cphi;
    const double w2 = w * w;
    const double w3 = w2 * w;
    const double w4 = w3 * w;
    const double w5 = w4 * w;
    const double w6 = w5 * w;
    const double w7 = w6 * w;
    const double w8 = w7 * w;

    const double e_prime = nu * w * cphi + nu * w3 * c3 * (psi - t2) / 6 +
                           nu * w5 * c5 * (4 * psi3 * (1 - 6 * t2) + psi2 * (1 + 8 * t2) - 2 * psi * t2 + t4) / 120 +
                           nu * w7 * c7 * (61 - 479 * t2 + 179 * t4 - t6) / 5040;
    *easting = static_cast<u32>(to_s64(floor_d(p.scale * e_prime + p.false_easting)));

    const double a0 = 1 - e2 / 4 - 3 * e4 / 64 - 5 * e6 / 256;
    const double a2 = 3.0 / 8 * (e2 + e4 / 4 + 15 * e6 / 128);
    const double a4 = 15.0 / 256 * (e4 + 3 * e6 / 4);
    const double a6 = 35 * e6 / 3072;
    const double m = p.semi_major * (a0 * phi - a2 * sin_d(2 * phi) + a4 * sin_d(4 * phi) - a6 * sin_d(6 * phi));
    const double n_prime =
        m + nu * sphi * w2 * cphi / 2 + nu * sphi * w4 * c3 * (4 * psi2 + psi - t2) / 24 +
        nu * sphi * w6 * c5 *
            (8 * psi4 * (11 - 24 * t2) - 28 * psi3 * (1 - 6 * t2) + psi2 * (1 - 32 * t2) - 2 * psi * t2 + t4) / 720 +
        nu * sphi * w8 * c7 * (1385 - 3111 * t2 + 543 * t4 - t6) / 40320;
    const s64 n = to_s64(floor_d(p.scale * n_prime));
    *northing = static_cast<u32>(n < 0 ? static_cast<s64>(p.false_northing) + n : n);
    *band = band_of(lat_degrees, lat_minutes, lat_fraction, south, pc);
}

void geo_grid_job(void *payload) {
    GridRequest *request;
    std::memcpy(&request, payload, sizeof request);
    const u8 south = request->lat_hemisphere == 'S';
    const u8 west = request->lon_hemisphere == 'W';
    auto *result = static_cast<GridResult *>(mem_alloc(sizeof(GridResult)));
    result->head.length = sizeof(GridResult);
    result->head.kind = MSG_KIND_BUILT;
    if (!g_params.loaded) {
        load_params();
    }
    u32 northing = 0;
    u32 easting = 0;
    u32 zone = 0;
    char band = '?';
    geo_latlon_to_utm(&northing, &easting, &zone, &band, request->lat_degrees, request->lat_minutes,
                      request->lat_fraction, request->lon_degrees, request->lon_minutes,
                      request->lon_fraction, south, west);
    const auto *bytes = reinterpret_cast<const u8 *>(request);
    std::memcpy(result->position, bytes + 8, sizeof result->position);
    std::memcpy(result->time, request->time, sizeof result->time);
    result->f30 = request->f30;
    result->f32 = request->f32;
    result->f34 = request->f34;
    result->f36 = request->f36;
    result->fix_status = request->fix_status;
    result->f44 = request->f44;
    result->f46 = request->f46;
    result->zone = static_cast<u16>(zone);
    result->easting = easting;
    result->northing = northing;
    result->band = band;
    result->f38 = request->f38;
    result->f40 = request->f40;
    result->f47 = request->f47;
    result->f48 = request->f48;
    result->f49 = request->f49;
    result->f52 = request->f52;
    result->f56 = request->f56;
    result->f60 = request->f60;
    msg_send(TASK_UIMMI_ENGINE, GEO_MSG_GRID_RESULT, &result->head);
    mem_free(request);
}

u32 geo_post_grid_request(GridRequest *request) {
    void *p = msg_alloc_call(TASK_DATABASE, geo_grid_job, sizeof request);
    std::memcpy(p, &request, sizeof request);
    msg_post(TASK_DATABASE);
    return 1;
}

void geo_mgrs_square(const UtmRef *in, MgrsSquare *out) {
    out->zone = in->zone;
    out->band = in->band;
    if (in->band == '?') {
        *out = MgrsSquare{0, '?', '?', '?', 0, 0};
        return;
    }
    const u32 column = ((static_cast<u32>(in->zone) - 1) % 3 * 8 + in->easting / 100000 - 1) % 24;
    const u32 row = (in->northing / 100000 + (in->zone % 2 == 0 ? 5 : 0)) % 20;
    out->column = kColumns[column];
    out->row = kRows[row];
    out->easting = in->easting % 100000;
    out->northing = in->northing % 100000;
}

void geo_mgrs_square_of_result(const GridResult *result, MgrsSquare *out) {
    const UtmRef ref = {static_cast<u8>(result->zone & 0xFF), result->band, result->easting,
                        result->northing};
    geo_mgrs_square(&ref, out);
}

void geo_mgrs_digits(u32 easting, u32 northing, u32 *out) {
    *out = (easting % 100000) / 100 * 1000 + (northing % 100000) / 100;
}

void geo_mgrs_of_result(const GridResult *result, MgrsShortRef *out) {
    geo_mgrs_digits(result->easting, result->northing, &out->digits);
    MgrsSquare square;
    geo_mgrs_square_of_result(result, &square);
    out->column = square.column;
    out->row = square.row;
}

void geo_split_fix_time(const void *record, GeoDate *date, GeoTime *time) {
    const auto *b = static_cast<const u8 *>(record) + 24;
    *time = GeoTime{b[0], b[1], b[2]};
    *date = GeoDate{b[5], b[4], b[3], 0};
}
