// tests/location/gps_console_port_test.cpp: commands 343 and 344 and the relay of the receiver's
// output: the switch's answers ("ALRDY" when nothing changes), a prepared message refused outside
// console mode and put on the wire in it, one pending message at a time, and the receiver's NMEA
// lines and UBX frames (MON-HW also decoded) relayed to the console.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "board/expander.h"
#include "board/spi.h"
#include "console/console.h"
#include "location/gps_assist.h"
#include "location/gps_console.h"
#include "location/gps_port.h"
#include "location/ubx.h"
#include "instrumentation/instr_audtest.h"
#include "platform/byteorder.h"
#include "platform/regs/ubx_otp.h"
#include "tests/support/evlog_seen.h"
#include "ports/port.h"
#include "runtime/task.h"
#include "tests/location/gps_fake_port.h"
#include "tests/board/console_call.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

class GpsConsolePortTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        attach_flash_with_dsp_image();
        task_create(TASK_IO_HI, [](TaskMessage *) {});
        task_resume(TASK_IO_HI);
        run();
        task_release(TASK_IO_HI);
        run();
        in_thread([] {
            spi_init();
            expander_init();
        });
        ubx_reset_for_tests();
        gps_assist_reset_for_tests();
        gps_console_reset_for_tests();
        port_handle_init(&g_port.handle, 2, &kFakeOps);
        g_port = FakePort{g_port.handle};
        g_port.tx_space_at_once = true;
    }
    void TearDown() override {
        gps_console_reset_for_tests();
        gps_assist_reset_for_tests();
        ubx_reset_for_tests();
        UiEngineTest::TearDown();
    }
    void in_thread(void (*fn)()) {
        static bool done;
        done = false;
        run_in_thread([fn] {
            fn();
            done = true;
        });
        for (int ms = 0; ms < 100 && !done; ++ms) {
            advance_ms(1);
            run();
        }
        ASSERT_TRUE(done);
    }
    static u32 call(void (*handler)(const ConsoleCommandMessage *, ConsoleCommandMessage *),
                    u32 id, std::vector<s32> args) {
        g_command.body.code = id;
        const u32 code = console(handler, std::move(args));
        run();
        return code;
    }
    static std::string text() { return cmdarg_text_get(&g_reply.body.arg); }
    // The console replies posted since the last call: texts, and byte lists as "bytes:N".
    static std::vector<std::string> relayed() {
        std::vector<std::string> out;
        for (const Bytes &m : pers_) {
            if (m.size() < sizeof(ConsoleCommandMessage)) {
                continue;
            }
            ConsoleCommandMessage r;
            std::memcpy(static_cast<void *>(&r), m.data(), sizeof r);
            if (cmdarg_is_tag(&r.body.arg, CMDARG_TAG_BYTE) != 0) {
                out.push_back("bytes:" + std::to_string(cmdarg_byte_count(&r.body.arg)));
            } else if (cmdarg_is_tag(&r.body.arg, CMDARG_TAG_TEXT) != 0) {
                out.push_back(cmdarg_text_get(&r.body.arg));
            }
        }
        pers_.clear();
        return out;
    }
};

TEST_F(GpsConsolePortTest, TheSwitchAnswersAndAPresetGoesOutOnlyInConsoleMode) {
    ASSERT_EQ(call(gps_console_switch, GPS_CONSOLE_SWITCH_TABLE_B_ID, {0}), 0u);
    EXPECT_EQ(text(), "FWD GPS ALRDY DIS");
    ASSERT_EQ(call(gps_console_ublox, GPS_CONSOLE_UBLOX_TABLE_B_ID, {5}), 0u);
    EXPECT_EQ(text(), GPS_CONSOLE_TEXT_USE_343);
    EXPECT_TRUE(g_port.tx.empty());
    EXPECT_EQ(call(gps_console_switch, GPS_CONSOLE_SWITCH_TABLE_B_ID, {3}), 3u);
    EXPECT_EQ(call(gps_console_ublox, GPS_CONSOLE_UBLOX_TABLE_B_ID, {26}), 3u);

    // Before the generation is known the switch waits for it.
    ASSERT_EQ(call(gps_console_switch, GPS_CONSOLE_SWITCH_TABLE_B_ID, {1}), 0u);
    EXPECT_EQ(text(), "FWD GPS ENA");
    ASSERT_EQ(call(gps_console_switch, GPS_CONSOLE_SWITCH_TABLE_B_ID, {1}), 0u);
    EXPECT_EQ(text(), "FWD GPS ALRDY ENA");
    EXPECT_EQ(gps_console_mode_for_tests(), 1u);

    // The console service takes the port: the receiver powered, relay armed.
    in_thread([] { gps_console_attach(&g_port.handle, GPS_CONSOLE_SERVICE); });
    EXPECT_NE(g_port.rx_cb, nullptr);
    EXPECT_EQ(g_port.config.baud_code, 3u);
    // Presets 1 and 16 need the generation.
    EXPECT_EQ(call(gps_console_ublox, GPS_CONSOLE_UBLOX_TABLE_B_ID, {1}), 3u);
    EXPECT_EQ(call(gps_console_ublox, GPS_CONSOLE_UBLOX_TABLE_B_ID, {16}), 3u);
    pers_.clear();
    ASSERT_EQ(call(gps_console_ublox, GPS_CONSOLE_UBLOX_TABLE_B_ID, {5}), 0u);
    run();
    EXPECT_EQ(g_port.tx, ubx_frame(0x06, 0x04, {0x00, 0x00, 0x01, 0x00}));  // the hot start
    g_port.tx.clear();
    ASSERT_EQ(call(gps_console_ublox, GPS_CONSOLE_UBLOX_TABLE_B_ID, {14}), 0u);
    run();
    Bytes nav5(36, 0);
    nav5[0] = 0x10;
    nav5[14] = 120;
    nav5[18] = 60;
    Bytes navx5(40, 0);
    navx5[2] = 0x08;
    navx5[12] = 0x0F;
    Bytes both = ubx_frame(0x06, 0x24, nav5);
    const Bytes second = ubx_frame(0x06, 0x23, navx5);
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(g_port.tx, both);

    // An LNA preset is followed 200 ms later by a controlled software reset; meanwhile another
    // command is refused.
    g_port.tx.clear();
    ASSERT_EQ(call(gps_console_ublox, GPS_CONSOLE_UBLOX_TABLE_B_ID, {19}), 0u);
    run();
    EXPECT_EQ(call(gps_console_ublox, GPS_CONSOLE_UBLOX_TABLE_B_ID, {3}), 4u);
    advance_ms(210);
    run();
    Bytes lna = ubx_frame(0x06, 0x8A, {0x00, 0x03, 0x00, 0x00, 0x57, 0x00, 0xA3, 0x20, 0x01});
    const Bytes rst = ubx_frame(0x06, 0x04, {0x00, 0x00, 0x01, 0x00});
    lna.insert(lna.end(), rst.begin(), rst.end());
    EXPECT_EQ(g_port.tx, lna);
    EXPECT_EQ(call(gps_console_ublox, GPS_CONSOLE_UBLOX_TABLE_B_ID, {3}), 0u);
}

TEST_F(GpsConsolePortTest, TheReceiversOutputIsRelayed) {
    ASSERT_EQ(call(gps_console_switch, GPS_CONSOLE_SWITCH_TABLE_B_ID, {1}), 0u);
    in_thread([] { gps_console_attach(&g_port.handle, GPS_CONSOLE_SERVICE); });
    pers_.clear();
    const std::string gga = "$GPGGA,123456,4807.038,N,01131.521,E,1,08,0.9,545.4,M,46.9,M,,*47";
    g_port.rx.assign(gga.begin(), gga.end());
    g_port.rx.push_back('\r');
    g_port.rx.push_back('\n');
    Bytes hw(60, 0);
    hw[16] = 0x34;
    hw[17] = 0x12;
    hw[18] = 0x10;
    hw[45] = 7;
    const Bytes f = ubx_frame(0x0A, 0x09, hw);
    g_port.rx.insert(g_port.rx.end(), f.begin(), f.end());
    const std::string longline(200, 'A');
    g_port.rx.push_back('$');
    g_port.rx.insert(g_port.rx.end(), longline.begin(), longline.end());
    ASSERT_NE(g_port.rx_cb, nullptr);
    g_port.rx_cb(0);
    run();
    const std::vector<std::string> out = relayed();
    ASSERT_GE(out.size(), 6u);
    EXPECT_EQ(out[0], gga);
    EXPECT_EQ(out[1], "bytes:68");
    EXPECT_EQ(out[2], "NoisePerMS:        4660    0x1234");
    EXPECT_EQ(out[3], "AgcCnt:              16    0x0010");
    EXPECT_EQ(out[4], "JamInd:               7    0x0007");
    EXPECT_EQ(out[5].size(), 128u);  // a line without CR is cut at 128 characters
}

}  // namespace

namespace {

TEST_F(GpsConsolePortTest, ANavigationParameterIsReportedAndSetInTheFrameReadBack) {
    ASSERT_EQ(call(gps_console_nav_param, GPS_CONSOLE_NAV_TABLE_B_ID, {8, 150}), 0u);
    EXPECT_EQ(text(), GPS_CONSOLE_TEXT_USE_343);
    EXPECT_EQ(call(gps_console_nav_param, GPS_CONSOLE_NAV_TABLE_B_ID, {14}), 3u);
    EXPECT_EQ(call(gps_console_nav_param, GPS_CONSOLE_NAV_TABLE_B_ID, {0, 1}), 3u);
    ASSERT_EQ(call(gps_console_switch, GPS_CONSOLE_SWITCH_TABLE_B_ID, {1}), 0u);
    in_thread([] { gps_console_attach(&g_port.handle, GPS_CONSOLE_SERVICE); });

    // The receiver's CFG-NAV5 settings, as its answer to the poll carries them.
    Bytes nav5(36, 0);
    for (u32 i = 0; i < nav5.size(); ++i) {
        nav5[i] = static_cast<u8>(0x40 + i);
    }
    nav5[4] = 0xF0;  // fixedAlt negative
    nav5[5] = 0xFF;
    nav5[6] = 0xFF;
    nav5[7] = 0xFF;
    const Bytes answer = ubx_frame(0x06, 0x24, nav5);

    ASSERT_EQ(call(gps_console_nav_param, GPS_CONSOLE_NAV_TABLE_B_ID, {8, 150}), 0u);
    run();
    EXPECT_EQ(g_port.tx, ubx_frame(0x06, 0x24, {}));  // the poll
    EXPECT_EQ(call(gps_console_nav_param, GPS_CONSOLE_NAV_TABLE_B_ID, {0}), 4u);  // pending
    g_port.tx.clear();
    g_port.rx = answer;
    g_port.rx_cb(0);
    run();
    Bytes changed = nav5;
    changed[14] = 150;  // only the two PDOP bytes change
    changed[15] = 0;
    EXPECT_EQ(g_port.tx, ubx_frame(0x06, 0x24, changed));

    pers_.clear();
    g_port.tx.clear();
    ASSERT_EQ(call(gps_console_nav_param, GPS_CONSOLE_NAV_TABLE_B_ID, {0}), 0u);
    run();
    g_port.rx = answer;
    g_port.rx_cb(0);
    run();
    const std::vector<std::string> out = relayed();
    const std::vector<std::string> lines(out.begin() + 1, out.end());  // after the frame's bytes
    ASSERT_GE(lines.size(), 13u);
    EXPECT_EQ(lines[0], "1 mask: 16704");      // 0x4140
    EXPECT_EQ(lines[3], "4 fixedAlt: -16");
    EXPECT_EQ(lines[5], "6 minElev: 76");      // 0x4C
    EXPECT_EQ(lines[7], "8 pDop: 20302");      // 0x4F4E
    EXPECT_EQ(lines[12], "13 dgpsTimeOut: 87");
}

}  // namespace

// Preset 16 programs the receiver's one-time settings: refused and recorded outside the test
// personality; in it, one frame of the generation's layout (the guard, then for generation 2 the
// three items), recorded too.
TEST_F(GpsConsolePortTest, TheOneTimeSettingsGoOutOnlyInTheTestPersonality) {
    ASSERT_EQ(call(gps_console_switch, GPS_CONSOLE_SWITCH_TABLE_B_ID, {1}), 0u);
    in_thread([] { gps_console_attach(&g_port.handle, GPS_CONSOLE_SERVICE); });
    const auto set_generation = [](const char *hw) {
        static u8 version[40];
        std::memset(version, 0, sizeof version);
        std::memcpy(version + 30, hw, 8);
        ubx_reset_for_tests();
        ubx_on_version(sizeof version, version);
    };
    const Bytes gen2_items = {0x36, 0x00, 0xA3, 0x20, 5, 0x2E, 0x00, 0xA3, 0x10, 1,
                              0x32, 0x00, 0xA3, 0x10, 0};
    const struct {
        const char *hw;  // the MON-VER hardware version, null: unknown generation
        u32 bytes;
    } rows[] = {{nullptr, 0}, {"00040007", UBX_OTP_GEN1_BYTES}, {"000A0000", UBX_OTP_GEN2_BYTES}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.hw != nullptr ? row.hw : "none");
        ubx_reset_for_tests();
        if (row.hw != nullptr) {
            set_generation(row.hw);
            run();
        }
        g_port.tx.clear();
        evlog_test_clear();
        instr_test_personality_reset_for_tests();
        if (row.hw == nullptr) {
            EXPECT_EQ(call(gps_console_ublox, GPS_CONSOLE_UBLOX_TABLE_B_ID, {16}), 3u);
            EXPECT_TRUE(evlog_test_seen(GPS_CONSOLE_EVLOG_NO_FRAMES));
            continue;
        }
        EXPECT_EQ(call(gps_console_ublox, GPS_CONSOLE_UBLOX_TABLE_B_ID, {16}), 4u);
        run();
        EXPECT_TRUE(evlog_test_seen(GPS_CONSOLE_EVLOG_OTP_REFUSED));
        EXPECT_TRUE(g_port.tx.empty()) << "nothing programmed outside the test personality";

        in_thread([] { instr_enter_test_personality(); });
        ASSERT_EQ(call(gps_console_ublox, GPS_CONSOLE_UBLOX_TABLE_B_ID, {16}), 0u);
        run();
        EXPECT_TRUE(evlog_test_seen(GPS_CONSOLE_EVLOG_OTP));
        ASSERT_EQ(g_port.tx.size(), 8u + row.bytes);
        EXPECT_EQ(g_port.tx[2], UBX_OTP_CLASS);
        EXPECT_EQ(g_port.tx[3], UBX_OTP_ID);
        EXPECT_EQ(g_port.tx[4], row.bytes);
        const u8 *payload = g_port.tx.data() + 6;
        EXPECT_EQ(le32_get(payload), UBX_OTP_GUARD);
        if (row.bytes == UBX_OTP_GEN2_BYTES) {
            EXPECT_EQ(Bytes(payload + 12, payload + 27), gen2_items);
        }
    }
    instr_test_personality_reset_for_tests();
}
