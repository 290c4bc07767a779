// tests/location/unit_report_text_fuzz.cpp: any text of another unit's report (outside input) as
// the unit reports and the received positions read it: the sentences found after "RMC" and "GGA"
// (the position view) and after "$GPRMC" and "$GPGGA" (the accepted positions), each parsed and
// the parts merged. The fix is either undetermined or carries a part it found, and every field
// stays in its range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "location/loc_unitpos.h"

namespace {

void check(const GpsFix &f) {
    if (f.status > GPS_STATUS_UNDETERMINED) {
        std::abort();
    }
    if (f.status != GPS_STATUS_UNDETERMINED && f.rmc_present == 0 && f.gga_present == 0) {
        std::abort();
    }
    u8 view[GPS_FIX_VIEW_BYTES + 1];
    view[GPS_FIX_VIEW_BYTES] = 0xA5;
    gps_fix_put_view(&f, view);
    u8 query[GPS_QUERY_POSITION_BYTES + 1];
    query[GPS_QUERY_POSITION_BYTES] = 0xA5;
    gps_fix_put_query_position(&f, query);
    if (view[GPS_FIX_VIEW_BYTES] != 0xA5 || query[GPS_QUERY_POSITION_BYTES] != 0xA5) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    GpsFix f;
    nmea_parse_fix_text(text.data(), &f);
    check(f);
    const char *rmc = std::strstr(text.data(), "RMC");
    const char *gga = std::strstr(text.data(), "GGA");
    nmea_parse_fix_parts(rmc != nullptr ? rmc + 3 : nullptr, gga != nullptr ? gga + 3 : nullptr, &f);
    check(f);
    return 0;
}
