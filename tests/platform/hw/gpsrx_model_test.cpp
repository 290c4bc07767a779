// tests/platform/hw/gpsrx_model_test.cpp: the GPS receiver model's UBX side on UART unit 1 in
// simulated time: it answers only at its generation's rate and only while powered, a table of
// polls and items with the answers each gets (and the fault knobs), the backup until the wake
// byte, and ubxtool decoding the capture of both directions.
#include "platform/hw/gpsrx_model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "platform/hw/regbus.h"
#include "platform/regs/ubx_otp.h"
#include "platform/hw/uart_model.h"
#include "platform/kernel/kernel.h"

namespace {

using Bytes = std::vector<u8>;
constexpr u32 SPEED_9600 = 3;
constexpr u32 SPEED_38400 = 8;

bool g_power = true;

Bytes frame(u8 cls, u8 id, const Bytes &payload = {}) {
    Bytes f;
    for (u8 b : {u8{0xB5}, u8{0x62}, cls, id, static_cast<u8>(payload.size()),
                 static_cast<u8>(payload.size() >> 8)}) {
        f.push_back(b);
    }
    for (u8 b : payload) {
        f.push_back(b);
    }
    u8 a = 0, b = 0;
    for (size_t i = 2; i < f.size(); ++i) {
        a = static_cast<u8>(a + f[i]);
        b = static_cast<u8>(b + a);
    }
    f.push_back(a);
    f.push_back(b);
    return f;
}

class GpsRxModel : public testing::Test {
  protected:
    void SetUp() override {
        KConfig cfg;
        cfg.builtin_tick = false;
        kernel_init(cfg);
        g_power = true;
    }
    void TearDown() override {
        gpsrx_model_detach();
        uart_model_detach_all();
        regbus_detach_all();
        kernel_shutdown();
    }
    static void attach(GpsRxOptions o, u32 speed) {
        o.powered = [] { return g_power; };
        gpsrx_model_detach();
        uart_model_detach_all();  // each case attaches a new receiver
        gpsrx_model_attach(GPSRX_MODEL_UNIT, o);
        reg_write32(uart_speed_reg(GPSRX_MODEL_UNIT), speed);
    }
    // Sends the bytes as the firmware would and gives the receiver 2 s to answer; returns what
    // reached the unit.
    static Bytes exchange(const Bytes &out) {
        for (u8 b : out) {
            reg_write32(uart_data_reg(GPSRX_MODEL_UNIT), b);
        }
        Bytes in;
        for (int i = 0; i < 20; ++i) {
            kernel_advance_ns(100'000'000);
            while ((reg_read32(uart_status_reg(GPSRX_MODEL_UNIT)) & UART_STATUS_RX_EMPTY) == 0) {
                in.push_back(static_cast<u8>(reg_read32(uart_data_reg(GPSRX_MODEL_UNIT))));
            }
        }
        return in;
    }
    // The receiver's answers since the frame count `from`.
    static std::vector<GpsRxFrame> answers(size_t from) {
        std::vector<GpsRxFrame> out;
        const auto &all = gpsrx_model_frames();
        for (size_t i = from; i < all.size(); ++i) {
            if (all[i].from_receiver) {
                out.push_back(all[i]);
            }
        }
        return out;
    }
};

TEST_F(GpsRxModel, AnswersOnlyAtItsGenerationsRateAndOnlyWhilePowered) {
    struct Case {
        u8 generation;
        u32 speed;
        bool power;
        const char *hw;  // null: no answer
    };
    const Case cases[] = {
        {1, SPEED_9600, true, "00040007"},  {1, SPEED_38400, true, nullptr},
        {2, SPEED_38400, true, "000A0000"}, {2, SPEED_9600, true, nullptr},
        {1, SPEED_9600, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "generation " << int{c.generation} << " speed "
                                        << c.speed << " power " << c.power);
        GpsRxOptions o;
        o.generation = c.generation;
        attach(o, c.speed);
        g_power = c.power;
        const Bytes in = exchange(frame(0x0A, 0x04));
        if (c.hw == nullptr) {
            EXPECT_TRUE(in.empty());
            EXPECT_TRUE(answers(0).empty());
            continue;
        }
        ASSERT_EQ(in.size(), 8u + 40u);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(in.data()) + 6 + 30), c.hw);
        EXPECT_EQ(Bytes(in.begin(), in.end()), frame(0x0A, 0x04, answers(0).at(0).payload));
    }
}

TEST_F(GpsRxModel, EachItemGetsItsAnswerAndTheKnobsChangeThem) {
    struct Case {
        const char *name;
        u8 generation;
        GpsRxOptions knobs;
        Bytes out;
        std::vector<std::pair<u16, size_t>> expect;  // class/id and payload length per answer
        s32 byte_at = -1;                             // an answer byte checked (first answer)
        u32 byte_value = 0;
    };
    GpsRxOptions plain;
    GpsRxOptions nak;
    nak.nak_gnss = true;
    GpsRxOptions sv0;
    sv0.ephemeris_sv = 0;
    GpsRxOptions sv33;
    sv33.ephemeris_sv = 33;
    GpsRxOptions shortened;
    shortened.ephemeris_short = true;
    GpsRxOptions antenna;
    antenna.antenna_status = 4;
    const auto otp = [](u32 bytes, u32 guard) {
        Bytes p(bytes, 0);
        le32_put(p.data(), guard);
        return frame(UBX_OTP_CLASS, UBX_OTP_ID, p);
    };
    const Case cases[] = {
        {"otp_gen1", 1, plain, otp(UBX_OTP_GEN1_BYTES, UBX_OTP_GUARD), {{0x0501, 2}}, 1, 0x41},
        {"otp_gen2", 2, plain, otp(UBX_OTP_GEN2_BYTES, UBX_OTP_GUARD), {{0x0501, 2}}, 1, 0x41},
        {"otp_wrong_guard", 2, plain, otp(UBX_OTP_GEN2_BYTES, UBX_OTP_GUARD ^ 1), {{0x0500, 2}}},
        {"otp_wrong_length", 1, plain, otp(UBX_OTP_GEN2_BYTES, UBX_OTP_GUARD), {{0x0500, 2}}},
        {"otp_poll", 1, plain, frame(UBX_OTP_CLASS, UBX_OTP_ID), {{0x0500, 2}}},
        {"mon_hw_gen1", 1, antenna, frame(0x0A, 0x09), {{0x0A09, 60}}, 20, 4},
        {"mon_hw_gen2", 2, plain, frame(0x0A, 0x09), {{0x0A09, 68}}, 20, 2},
        {"mon_rf", 2, plain, frame(0x0A, 0x38), {{0x0A38, 28}}, 1, 1},
        {"cfg_nav5_poll", 1, plain, frame(0x06, 0x24), {{0x0624, 36}}, 3, 3},
        {"cfg_nav5_set", 1, plain, frame(0x06, 0x24, Bytes(36, 0)), {{0x0501, 2}}, 1, 0x24},
        {"cfg_gnss_ack", 1, plain, frame(0x06, 0x3E, Bytes(12, 0)), {{0x0501, 2}}, 1, 0x3E},
        {"cfg_gnss_nak", 1, nak, frame(0x06, 0x3E, Bytes(12, 0)), {{0x0500, 2}}, 1, 0x3E},
        {"cfg_rst_silent", 1, plain, frame(0x06, 0x04, {0, 0, 2, 0}), {}},
        {"aid_eph_one", 1, plain, frame(0x0B, 0x31, {5}), {{0x0B31, 104}}, 0, 5},
        {"aid_eph_sv_out_of_range_ignored", 1, plain, frame(0x0B, 0x31, {40}), {}},
        {"aid_eph_short", 1, shortened, frame(0x0B, 0x31, {7}), {{0x0B31, 8}}, 0, 7},
        {"aid_eph_sv0", 1, sv0, frame(0x0B, 0x31), {{0x0B31, 104}}, 0, 0},
        {"aid_eph_sv33", 1, sv33, frame(0x0B, 0x31), {{0x0B31, 104}}, 0, 33},
        {"aid_alm_one", 1, plain, frame(0x0B, 0x30, {9}), {{0x0B30, 40}}, 0, 9},
        {"aid_hui", 1, plain, frame(0x0B, 0x02), {{0x0B02, 72}}, 26, 18},
        {"mga_upload_gen2", 2, plain, frame(0x13, 0x00, Bytes(68, 0x11)), {{0x1360, 8}}, 3, 0},
        {"mga_upload_gen1_silent", 1, plain, frame(0x13, 0x00, Bytes(68, 0x11)), {}},
        {"mga_dbd_poll", 2, plain, frame(0x13, 0x80), {{0x1380, 28}}},
        {"unknown_silent", 1, plain, frame(0x01, 0x07), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GpsRxOptions o = c.knobs;
        o.generation = c.generation;
        attach(o, c.generation == 2 ? SPEED_38400 : SPEED_9600);
        exchange(c.out);
        const auto got = answers(0);
        ASSERT_EQ(got.size(), c.expect.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ((got[i].cls << 8) | got[i].id, c.expect[i].first);
            EXPECT_EQ(got[i].payload.size(), c.expect[i].second);
        }
        if (c.byte_at >= 0) {
            EXPECT_EQ(got.at(0).payload.at(static_cast<size_t>(c.byte_at)), c.byte_value);
        }
    }
}

TEST_F(GpsRxModel, AllSatellitesAnswerAnEmptyEphemerisPollAndNothingIsLost) {
    attach({}, SPEED_9600);
    const Bytes in = exchange(frame(0x0B, 0x31));
    // 32 frames of 112 bytes take 3.7 s at 9,600 baud: read on.
    Bytes all = in;
    for (int i = 0; i < 3; ++i) {
        const Bytes more = exchange({});
        all.insert(all.end(), more.begin(), more.end());
    }
    EXPECT_EQ(all.size(), 32u * 112u);
    const auto got = answers(0);
    ASSERT_EQ(got.size(), 32u);
    EXPECT_EQ(got.front().payload[0], 1);
    EXPECT_EQ(got.back().payload[0], 32);
}

TEST_F(GpsRxModel, BackupLastsUntilTheWakeByteAndACheckumErrorIsNotAnswered) {
    attach({}, SPEED_9600);
    exchange(frame(0x02, 0x41, Bytes(8, 0)));
    EXPECT_TRUE(gpsrx_model_in_backup());
    EXPECT_TRUE(exchange(frame(0x0A, 0x04)).empty());
    exchange({0xFF});
    EXPECT_FALSE(gpsrx_model_in_backup());
    Bytes bad = frame(0x0A, 0x04);
    bad.back() ^= 1;
    EXPECT_TRUE(exchange(bad).empty());
    EXPECT_EQ(gpsrx_model_stats().bad_checksums, 1u);
    EXPECT_EQ(exchange(frame(0x0A, 0x04)).size(), 48u);
    EXPECT_EQ(gpsrx_model_stats().backups, 1u);
    EXPECT_EQ(gpsrx_model_stats().wakes, 1u);
}

TEST_F(GpsRxModel, UbxtoolDecodesTheCaptureFile) {
    char path[] = "/tmp/gpsrx_capture_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    GpsRxOptions o;
    o.generation = 2;
    o.capture_path = path;
    attach(o, SPEED_38400);
    for (const Bytes &f : {frame(0x0A, 0x04), frame(0x0A, 0x09), frame(0x06, 0x24),
                           frame(0x06, 0x3E, {0, 0x20, 0x20, 1, 0, 8, 16, 0, 1, 0, 1, 1}),
                           frame(0x0B, 0x31, {3})}) {
        exchange(f);
    }
    gpsrx_model_detach();
    std::string out;
    const std::string cmd = std::string("ubxtool -f ") + path + " -v 2 2>&1";
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p) != nullptr) {
            out += buf;
        }
        pclose(p);
    }
    std::remove(path);
    for (const char *name : {"UBX-MON-VER", "000A0000", "UBX-MON-HW", "UBX-CFG-NAV5",
                             "UBX-CFG-GNSS", "UBX-ACK-ACK", "UBX-AID-EPH"}) {
        EXPECT_NE(out.find(name), std::string::npos) << name << "\n" << out;
    }
}

}  // namespace

namespace {

// The NMEA side: lines split at LF.
std::vector<std::string> lines_of(const std::string &s) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t lf; (lf = s.find('\n', at)) != std::string::npos; at = lf + 1) {
        out.push_back(s.substr(at, lf + 1 - at));
    }
    return out;
}
bool checksum_ok(const std::string &line) {
    const size_t star = line.rfind('*');
    if (line.size() < 6 || line[0] != '$' || star == std::string::npos) {
        return false;
    }
    u8 x = 0;
    for (size_t i = 1; i < star; ++i) {
        x = static_cast<u8>(x ^ static_cast<u8>(line[i]));
    }
    char want[3];
    std::snprintf(want, sizeof want, "%02X", x);
    return line.compare(star + 1, 2, want) == 0;
}

class GpsRxNmea : public GpsRxModel {};

TEST_F(GpsRxNmea, SendsRmcGgaGsaOnceASecondFromTheScriptWithTheTalker) {
    GpsRxOptions o;
    o.nmea = true;
    o.talker = "GN";
    o.positions = {{48.1173, 11.5167, 545.4, 12.5, 84.4}, {-33.5, -70.25, 10.0, 0.0, 359.9}};
    attach(o, SPEED_9600);
    exchange({});  // two seconds
    exchange({});
    const auto lines = lines_of(gpsrx_model_nmea_sent());
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[0], "$GNRMC,120000,A,4807.0380,N,01131.0020,E,012.5,084.4,090324,,*02\r\n");
    EXPECT_EQ(lines[1].rfind("$GNGGA,120000,4807.0380,N,01131.0020,E,1,08,0.9,545.4,M,", 0), 0u);
    EXPECT_EQ(lines[2].rfind("$GNGSA,A,3,", 0), 0u);
    EXPECT_EQ(lines[3].rfind("$GNRMC,120001,A,3330.0000,S,07015.0000,W,000.0,359.9,", 0), 0u);
    EXPECT_EQ(lines[6].rfind("$GNRMC,120002,A,3330.0000,S,", 0), 0u) << "the last position holds";
    for (const std::string &l : lines) {
        EXPECT_TRUE(checksum_ok(l)) << l;
    }
    // Unpowered or in the wrong rate, nothing.
    const size_t before = gpsrx_model_nmea_sent().size();
    g_power = false;
    exchange({});
    EXPECT_EQ(gpsrx_model_nmea_sent().size(), before);
}

TEST_F(GpsRxNmea, EachFaultKnobActsOnItsSpanOnly) {
    struct Case {
        GpsRxNmeaFault fault;
        bool (*check)(const std::string &line);
    };
    const Case cases[] = {
        {GpsRxNmeaFault::EMPTY_FIELDS,
         [](const std::string &l) { return l.rfind("$GPRMC,,,,", 0) == 0 && checksum_ok(l); }},
        {GpsRxNmeaFault::OUT_OF_RANGE,
         [](const std::string &l) { return l.find("250001,A,9500.0000,N,19500.0000") != std::string::npos; }},
        {GpsRxNmeaFault::BAD_CHECKSUM, [](const std::string &l) { return !checksum_ok(l); }},
        {GpsRxNmeaFault::LOWER_CASE_CHECKSUM,
         [](const std::string &l) {
             const std::string c = l.substr(l.rfind('*') + 1, 2);
             return c != "00" && c.find_first_of("abcdef") != std::string::npos;
         }},
        {GpsRxNmeaFault::LONG_LINE,
         [](const std::string &l) { return l.rfind("$GPRMC", 0) == 0 || l.size() > 127; }},
        {GpsRxNmeaFault::SEVERAL_DOLLARS,
         [](const std::string &l) { return l.rfind("$GPR$GPRMC", 0) == 0; }},
        {GpsRxNmeaFault::SILENCE, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        GpsRxOptions o;
        o.nmea = true;
        o.positions = {{48.0, 11.0, 500.0, 0.0, 0.0}};
        o.nmea_knob = {c.fault, 1, 1};  // the second second only
        attach(o, SPEED_9600);
        kernel_advance_ns(3'500'000'000);
        const auto lines = lines_of(gpsrx_model_nmea_sent());
        if (c.check == nullptr) {
            ASSERT_EQ(lines.size(), 6u);
            EXPECT_EQ(lines[3].substr(7, 6), "120002");
            continue;
        }
        ASSERT_EQ(lines.size(), 9u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(checksum_ok(lines[i]) && checksum_ok(lines[6 + i])) << "outside the span";
        }
        // The sentence with the fault: the RMC (the GGA for the long line).
        const std::string &faulty =
            c.fault == GpsRxNmeaFault::LONG_LINE ? lines[4] : lines[3];
        EXPECT_TRUE(c.check(faulty)) << faulty;
    }
}

}  // namespace
