// tests/ui/screens/position_oracle.h: the position display tests' independent oracles, run on the
// host: GeographicLib's GeoConvert for grid references and GNU units for unit conversions.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/types.h"

// The first line a command prints for one input line, without its line end ("" on failure).
inline std::string oracle_run(const std::string &command, const std::string &input) {
    const std::string cmd = "echo '" + input + "' | " + command;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return "";
    }
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    std::string out = got ? line : "";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

inline std::string oracle_position(double lat, double lon) {
    char in[64];
    std::snprintf(in, sizeof in, "%.12f %.12f", lat, lon);
    return in;
}

struct UtmOracle {
    bool ok;
    u32 zone;
    char hemisphere;
    double easting, northing;
};

inline UtmOracle geoconvert_utm(double lat, double lon) {
    const std::string out = oracle_run("GeoConvert -u -p 3", oracle_position(lat, lon));
    UtmOracle r{};
    unsigned zone = 0;
    r.ok = std::sscanf(out.c_str(), "%u%c %lf %lf", &zone, &r.hemisphere, &r.easting,
                       &r.northing) == 4;
    r.zone = zone;
    return r;
}

// MGRS with 100 m digits ("30UXC997102") and with 1 m digits.
inline std::string geoconvert_mgrs100(double lat, double lon) {
    return oracle_run("GeoConvert -m -p -2", oracle_position(lat, lon));
}
inline std::string geoconvert_mgrs1(double lat, double lon) {
    return oracle_run("GeoConvert -m -p 0", oracle_position(lat, lon));
}

// GNU units: the value of "from" in "to" (terse output), NaN when it fails.
inline double units_convert(const std::string &from, const std::string &to) {
    const std::string out = oracle_run("units -t -- '" + from + "' '" + to + "'", "");
    char *end = nullptr;
    const double v = std::strtod(out.c_str(), &end);
    return end != out.c_str() ? v : std::nan("");
}
