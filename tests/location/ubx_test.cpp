// tests/location/ubx_test.cpp: the UBX message layer in simulated time with the PERS task: the
// builders' frames as fixed bytes and as ubxtool decodes them, reception through the GPS stream
// split (frames split across reads, a wrong second sync byte, a length over 300, a bad
// checksum), generation detection from MON-VER with the 38,400 baud fall-back, and the
// dispatch of monitor and assistance answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "location/gps_assist.h"
#include "location/nmea.h"
#include "location/ubx.h"
#include "ports/port.h"
#include "tests/location/gps_fake_port.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

Bytes mon_ver(const char *hardware, size_t length = 40) {
    Bytes p(length, 0);
    std::memcpy(p.data(), "ROM CORE", 8);
    if (length >= 40) {
        std::memcpy(p.data() + 30, hardware, std::strlen(hardware));
    }
    return ubx_frame(0x0A, 0x04, p);
}

std::vector<u32> g_generations;

// ubxtool's decoding of a capture.
std::string ubxtool(const Bytes &capture) {
    char path[] = "/tmp/ubx_capture_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return "";
    }
    FILE *f = fdopen(fd, "wb");
    std::fwrite(capture.data(), 1, capture.size(), f);
    std::fclose(f);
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
    return out;
}

class UbxTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ubx_reset_for_tests();
        nmea_reset_for_tests();
        port_handle_init(&g_port.handle, 2, &kFakeOps);
        g_port = FakePort{g_port.handle};
        g_generations.clear();
        evlog_test_clear();
    }
    void TearDown() override {
        ubx_reset_for_tests();
        nmea_reset_for_tests();
        UiEngineTest::TearDown();
    }
    // Bytes arrive in chunks of at most chunk bytes; the PERS task checks what was finished.
    static void feed(const Bytes &bytes, size_t chunk = 1000) {
        for (size_t at = 0; at < bytes.size(); at += chunk) {
            const size_t n = std::min(chunk, bytes.size() - at);
            g_port.rx.insert(g_port.rx.end(), bytes.begin() + static_cast<long>(at),
                             bytes.begin() + static_cast<long>(at + n));
            for (int guard = 0; guard < 1000 && !g_port.rx.empty(); ++guard) {
                const size_t before = g_port.rx.size();
                gps_stream_receive(&g_port.handle);
                if (g_port.rx.size() == before) {
                    break;
                }
            }
        }
        run();
    }
};

TEST_F(UbxTest, BuildersMakeTheFramesTheReceiverExpects) {
    PortHandle *p = &g_port.handle;
    // Fixed bytes.
    ubx_poll_mon_ver(p);
    EXPECT_EQ(g_port.tx, (Bytes{0xB5, 0x62, 0x0A, 0x04, 0x00, 0x00, 0x0E, 0x34}));
    g_port.tx.clear();
    ubx_send_aid_eph(p, 5, 0, nullptr);
    EXPECT_EQ(g_port.tx, ubx_frame(0x0B, 0x31, {5, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(g_port.tx.size(), 16u);
    g_port.tx.clear();
    const u32 words[24] = {1, 2, 3};
    ubx_send_aid_eph(p, 5, 0x1234, words);
    EXPECT_EQ(g_port.tx.size(), 112u);
    g_port.tx.clear();
    // A stored position without altitude and no time: flags 0x69.
    const UbxAidIni ini{481172000, 115253000, 0x7FFFFFFF, 5000, 0, 0, 0xFFFFFFFF};
    ubx_send_aid_ini_lla(p, &ini);
    ASSERT_EQ(g_port.tx.size(), 56u);
    EXPECT_EQ(ubx_get_u32_le(g_port.tx.data() + 6 + 44), 0x69u);
    g_port.tx.clear();
    UbxNav5 nav{};
    nav.mask = 0x0040;
    nav.pdop = 150;
    ubx_send_cfg_nav5(p, &nav);
    ASSERT_EQ(g_port.tx.size(), 44u);
    EXPECT_EQ(g_port.tx[6], 0x40);
    EXPECT_EQ(g_port.tx[6 + 14], 150);
    g_port.tx.clear();
    ubx_send_antenna_items(p);
    EXPECT_EQ(g_port.tx, ubx_frame(0x06, 0x8A, {0, 3, 0, 0, 0x36, 0, 0xA3, 0x20, 5, 0x2E, 0, 0xA3,
                                            0x10, 1, 0x34, 0, 0xA3, 0x10, 0}));
    EXPECT_EQ(g_port.tx.size(), 27u);
    g_port.tx.clear();

    // The whole set, as ubxtool decodes it.
    const UbxPortSettings prt{1, 0, 3, 4, 0, 9600, 0};
    ubx_send_cfg_prt(p, &prt);
    ubx_send_cfg_nav5(p, &nav);
    const u8 navx5[40] = {};
    ubx_send_cfg_navx5(p, navx5);
    ubx_send_cfg_sbas(p, 1, 0, 1);
    ubx_send_cfg_gnss(p, 6);
    ubx_send_antenna_items(p);
    ubx_poll_mon_hw(p);
    ubx_poll_mon_rf(p);
    ubx_send_cfg_rst(p, 0xFFFF, 2);
    ubx_send_power_request(p, 0);
    ubx_poll_aid_hui(p);
    ubx_send_aid_alm(p, 7, 0, nullptr);
    const std::string decoded = ubxtool(g_port.tx);
    for (const char *name : {"UBX-CFG-PRT", "UBX-CFG-NAV5", "UBX-CFG-NAVX5", "UBX-CFG-SBAS",
                             "UBX-CFG-GNSS", "UBX-CFG-VALSET", "UBX-MON-HW", "UBX-MON-RF",
                             "UBX-CFG-RST", "UBX-RXM-PMREQ", "UBX-AID-HUI", "UBX-AID-ALM"}) {
        EXPECT_NE(decoded.find(name), std::string::npos) << name << "\n" << decoded;
    }
    EXPECT_NE(decoded.find("pDop 150"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("baudRate 9600"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("checksum"), std::string::npos) << decoded;
}

TEST_F(UbxTest, ReceptionSurvivesBrokenFrames) {
    ubx_add_generation_callback([](u32 g) { g_generations.push_back(g); });
    const Bytes good = mon_ver("00040007");
    Bytes bad_sum = good;
    bad_sum.back() ^= 0xFF;
    Bytes too_long = ubx_frame(0x0A, 0x04, Bytes(10, 0));
    too_long[4] = 0x2D;  // 301
    too_long[5] = 0x01;
    const struct {
        const char *name;
        Bytes bytes;
        size_t chunk;
        s32 event;  // 0: none expected
        u32 generations;
    } cases[] = {
        {"a wrong second sync byte", {0xB5, 0x63, 0x0A, 0x04}, 1000, 0, 0},
        {"a payload length of 301", too_long, 1000, UBX_EVLOG_TOO_LONG, 0},
        {"a bad checksum", bad_sum, 1000, UBX_EVLOG_BAD_CHECKSUM, 0},
        {"MON-VER of 39 bytes", mon_ver("", 39), 1000, 0, 0},
        {"a good MON-VER, one byte per read", good, 1, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        evlog_test_clear();
        feed(c.bytes, c.chunk);
        if (c.event != 0) {
            EXPECT_TRUE(recorded(c.event));
        }
        EXPECT_EQ(g_generations.size(), c.generations);
    }
    ASSERT_EQ(g_generations.size(), 1u);
    EXPECT_EQ(g_generations[0], 1u);
    EXPECT_EQ(ubx_generation(), 1u);
    // The generation is set once.
    feed(mon_ver("000A0000"));
    EXPECT_EQ(ubx_generation(), 1u);
}

TEST_F(UbxTest, AGeneration2ReceiverIsFoundAt38400AfterTheFallBack) {
    ubx_add_generation_callback([](u32 g) { g_generations.push_back(g); });
    ubx_attach_port(&g_port.handle);
    EXPECT_EQ(g_port.tx, ubx_frame(0x0A, 0x04, {}));
    g_port.tx.clear();
    advance_ms(999);
    run();
    EXPECT_TRUE(g_port.tx.empty());
    advance_ms(30);
    run();
    EXPECT_EQ(g_port.config.baud_code, UBX_BAUD_CODE_38400);
    EXPECT_EQ(g_port.tx, ubx_frame(0x0A, 0x04, {}));
    feed(mon_ver("000A0000"));
    EXPECT_EQ(ubx_generation(), 2u);
    EXPECT_EQ(g_generations, std::vector<u32>{2});
}

TEST_F(UbxTest, AnswersAreDispatched) {
    // An ephemeris answer for satellite 0 or 33 is ignored with an event.
    for (u8 sv : {0, 33}) {
        evlog_test_clear();
        Bytes payload(104, 0);
        payload[0] = sv;
        feed(ubx_frame(0x0B, 0x31, payload));
        EXPECT_TRUE(recorded(GPS_ASSIST_EVLOG_SATELLITE)) << int{sv};
    }
    evlog_test_clear();
    Bytes payload(104, 0);
    payload[0] = 12;
    feed(ubx_frame(0x0B, 0x31, payload));
    EXPECT_FALSE(recorded(GPS_ASSIST_EVLOG_SATELLITE));
    // MON-HW with an open antenna (status 4) is recorded; 68 bytes counts too.
    Bytes hw(68, 0);
    hw[20] = 4;
    feed(ubx_frame(0x0A, 0x09, hw));
    EXPECT_TRUE(recorded(UBX_EVLOG_ANTENNA));
    // The constellation change's answer goes to its callback only while it waits.
    static std::vector<u32> results;
    results.clear();
    ubx_set_gnss_result_callback([](u32 ack) { results.push_back(ack); });
    feed(ubx_frame(0x05, 0x01, {0x06, 0x3E}));
    EXPECT_TRUE(results.empty());
    ubx_wait_gnss_answer(1);
    feed(ubx_frame(0x05, 0x00, {0x06, 0x24}));  // a NAK of another message
    EXPECT_TRUE(results.empty());
    feed(ubx_frame(0x05, 0x00, {0x06, 0x3E}));
    feed(ubx_frame(0x05, 0x01, {0x06, 0x3E}));  // the wait is over
    EXPECT_EQ(results, std::vector<u32>{0});
}

}  // namespace

TEST_F(UbxTest, GenerationTwoItemsCarryTheGenerationOneArguments) {
    PortHandle *p = &g_port.handle;
    // Fixed bytes: the sixth step's item in RAM only, and the SBAS scan mask in 8 bytes.
    ubx_send_step6_items(p);
    EXPECT_EQ(g_port.tx, ubx_frame(0x06, 0x8A, {0, 1, 0, 0, 0x25, 0, 0x11, 0x10, 1}));
    g_port.tx.clear();
    ubx_send_sbas_items(p, 0, 1);
    EXPECT_EQ(g_port.tx,
              ubx_frame(0x06, 0x8A, {0,    3,    0,    0,    0x02, 0,    0x36, 0x10, 0,    0x03, 0,
                                 0x36, 0x10, 1,    0x04, 0,    0x36, 0x10, 1,    0x05, 0,    0x36,
                                 0x10, 1,    0x06, 0,    0x36, 0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F,
                                 0,    0,    0}));
    g_port.tx.clear();
    // Navigation items are present only under their apply flags; none set sends nothing.
    UbxNav5 nav{};
    ubx_send_nav_items(p, &nav);
    EXPECT_TRUE(g_port.tx.empty());
    nav.mask = 0x0010;
    nav.pdop = 150;
    nav.tdop = 250;
    nav.position_accuracy = 100;
    ubx_send_nav_items(p, &nav);
    EXPECT_EQ(g_port.tx, ubx_frame(0x06, 0x8A, {0, 3, 0, 0, 0xB1, 0, 0x11, 0x30, 150, 0, 0xB2, 0,
                                                0x11, 0x30, 250, 0, 0xB3, 0, 0x11, 0x30, 100, 0}));
    g_port.tx.clear();

    // The whole set, as ubxtool decodes it.
    const UbxPortSettings uart{1, 0x0085, 3, 4, 0, 38400, 0};
    ubx_send_port_items(p, &uart);
    const UbxPortSettings spi{4, 0, 0, 0, 0, 0, 0};
    ubx_send_port_items(p, &spi);
    nav.mask = 0xFFFF;
    nav.dynamic_model = 4;
    ubx_send_nav_items(p, &nav);
    u8 navx5[40] = {};
    ubx_put_u16_le(0x024C, navx5 + 2);
    navx5[10] = 3;
    navx5[11] = 16;
    navx5[12] = 7;
    navx5[14] = 1;
    ubx_put_u16_le(1867, navx5 + 18);
    ubx_send_navx_items(p, navx5);
    ubx_send_gnss_items(p, 6);
    const std::string decoded = ubxtool(g_port.tx);
    EXPECT_EQ(decoded.find("checksum"), std::string::npos) << decoded;
    for (const char *item :
         {"CFG-UART1-BAUDRATE", "CFG-UART1-ENABLED", "CFG-TXREADY-ENABLED", "CFG-SPI-ENABLED",
          "CFG-NAVSPG-DYNMODEL", "CFG-NAVSPG-OUTFIL_PDOP", "CFG-NAVSPG-INFIL_MINSVS",
          "CFG-NAVSPG-WKNROLLOVER", "CFG-SIGNAL-GLO_ENA", "CFG-SIGNAL-GPS_ENA"}) {
        EXPECT_NE(decoded.find(item), std::string::npos) << item << "\n" << decoded;
    }
    EXPECT_NE(decoded.find("38400"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("1867"), std::string::npos) << decoded;
}
