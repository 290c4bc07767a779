// tests/location/nmea_fields_fuzz.cpp: the fields of an NMEA sentence from the GPS source (outside
// input: a receiver or any device on the GPS port). Byte 0 picks the parser (RMC, GGA, a number,
// the talker rewrite); the rest is the text, ended by a NUL as the framing hands it on.
// Properties: every value stays in its range, or the error byte is set and the group is zeroed;
// the status is one of the four; the rewrite keeps the text's length (the sanitizers watch the
// reads).
#include <cstdint>
#include <cstring>
#include <string>

#include "location/gps_fix.h"
#include "location/nmea.h"

namespace {

void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    const char *p = text.c_str();  // ends at the first NUL, as a framed sentence does
    switch (data[0] % 4) {
    case 0:
    case 1: {
        GpsFix f;
        gps_fix_clear(&f);
        if (data[0] % 4 == 0) {
            nmea_parse_rmc(p, &f);
        } else {
            nmea_parse_gga(p, &f);
        }
        check(f.status <= GPS_STATUS_UNDETERMINED);
        check(f.hour <= 23 && f.minute <= 59 && f.second <= 59);
        check(f.lat_degrees <= 89 && f.lat_minutes <= 59 && f.lat_fraction <= 9999);
        check(f.lon_degrees <= 179 && f.lon_minutes <= 59 && f.lon_fraction <= 9999);
        check(f.month <= 12 && f.day <= 31);
        check(f.course.whole <= 359 && f.variation.whole <= 359);
        check(f.lat_hemisphere <= GPS_SOUTH && f.lon_hemisphere <= GPS_WEST);
        break;
    }
    case 2: {
        NmeaNumber n;
        u8 error = 0;
        const u32 used = nmea_parse_number(&n, p, &error);
        check(used <= std::strlen(p));
        check(n.fraction >= 0 && n.fraction <= 9999);
        break;
    }
    default: {
        char buffer[GPS_SENTENCE_CHARS] = {};
        std::strncpy(buffer, p, sizeof buffer - 1);
        const size_t before = std::strlen(buffer);
        nmea_set_talker_mode(data[0] >> 2 & 3);
        nmea_rewrite_talker(buffer);
        check(std::strlen(buffer) == before);
        break;
    }
    }
    return 0;
}
