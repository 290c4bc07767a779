// tests/instrumentation/smlog_oracle_test.cpp: the log's record header against independent
// oracles: the 6-byte time-of-day stamp of a spread of times (the radio's calendar and packing)
// against Python's datetime, and the position's two 24-bit values over a grid of degrees,
// minutes and ten-thousandths against the format's integer formulas computed in Python
// (smlog_oracle.py beside this file).
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "BaseLibrary/civil_time.h"
#include "instrumentation/smlog.h"

namespace {

std::string here() { return std::string(SMLOG_ORACLE_DIR) + "/"; }

std::string hex(const u8 *bytes, u32 n) {
    std::string out;
    char two[3];
    for (u32 i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

std::string oracle(const std::string &cases) {
    const std::string input = testing::TempDir() + std::to_string(getpid()) + "_smlog_cases.txt";
    std::ofstream(input) << cases;
    const std::string command = "/usr/bin/python3 " + here() + "smlog_oracle.py " + input;
    FILE *p = popen(command.c_str(), "r");
    EXPECT_NE(p, nullptr);
    std::string out;
    char buffer[4096];
    size_t n = 0;
    while (p != nullptr && (n = std::fread(buffer, 1, sizeof buffer, p)) > 0) {
        out.append(buffer, n);
    }
    EXPECT_EQ(p != nullptr ? pclose(p) : -1, 0);
    std::remove(input.c_str());
    return out;
}

TEST(SmlogOracle, TimeStampsAndPositionsAgreeWithTheOracles) {
    std::ostringstream cases;
    std::ostringstream ours;
    auto time_case = [&](s64 seconds, u32 source) {
        const std::string line = "time " + std::to_string(seconds) + " " + std::to_string(source);
        struct tm tm {};
        u8 stamp[6] = {};
        const bool ok = civil_time_from_seconds(seconds, &tm) &&
                        smlog_time_of_day_stamp(tm, source, stamp);
        cases << line << '\n';
        ours << line << " = " << (ok ? hex(stamp, 6) : "none") << '\n';
    };
    // The edges: the year 2000's first second and the one before, a leap day, the year 3023's
    // last second and the next; then a spread over the whole range with both sources.
    for (const s64 s : {s64{946684800}, s64{946684799}, s64{951827696}, s64{1797292799},
                        s64{33260975999}, s64{33260976000}}) {
        time_case(s, 2);
    }
    for (s64 i = 0; i < 400; ++i) {
        time_case(946684800 + i * 80'000'000 + i * i * 7919, static_cast<u32>(i % 3));
    }
    for (u32 d = 0; d <= 180; d += 3) {
        for (u32 m = 0; m < 60; m += 7) {
            for (const u32 f : {0u, 1u, 4999u, 5000u, 9999u}) {
                const std::string args =
                    std::to_string(d) + " " + std::to_string(m) + " " + std::to_string(f);
                if (d <= 90) {
                    char v[16];
                    std::snprintf(v, sizeof v, "%x", smlog_latitude_units(d, m, f));
                    cases << "lat " << args << '\n';
                    ours << "lat " << args << " = " << v << '\n';
                }
                char v[16];
                std::snprintf(v, sizeof v, "%x", smlog_longitude_units(d, m, f));
                cases << "lon " << args << '\n';
                ours << "lon " << args << " = " << v << '\n';
            }
        }
    }
    const std::string expected = oracle(cases.str());
    std::istringstream want(expected);
    std::istringstream got(ours.str());
    std::string a;
    std::string b;
    u32 lines = 0;
    while (std::getline(want, a)) {
        ASSERT_TRUE(static_cast<bool>(std::getline(got, b)));
        EXPECT_EQ(b, a);
        ++lines;
    }
    EXPECT_FALSE(static_cast<bool>(std::getline(got, b))) << "more cases than the oracle answered";
    EXPECT_GT(lines, 400u);
    // A check by hand: 45°30.5000' is about 0x40B914 north and 0x205C8A east; 90°N is the
    // largest value.
    EXPECT_EQ(smlog_latitude_units(90, 0, 0), 0x7FFFFFu);
}

}  // namespace
