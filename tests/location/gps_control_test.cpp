// tests/location/gps_control_test.cpp: the internal receiver's control: an attach power-cycles
// the receiver and the first power-up wakes it; the first received byte brings the UBX driver,
// whose generation starts the configuration sequence, one message per 50 ms tick, for each
// generation; a GPS on an external port puts the internal receiver into backup instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "board/expander.h"
#include "board/spi.h"
#include "runtime/task.h"
#include "location/gps_assist.h"
#include "location/gps_fix.h"
#include "location/gps_port.h"
#include "location/nmea.h"
#include "location/ubx.h"
#include "ports/port.h"
#include "ports/portmgr.h"
#include "tests/location/gps_fake_port.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

Bytes mon_ver(const char *hardware) {
    Bytes p(40, 0);
    std::memcpy(p.data(), "ROM CORE", 8);
    std::memcpy(p.data() + 30, hardware, std::strlen(hardware));
    return ubx_frame(0x0A, 0x04, p);
}

struct Sent {
    u8 cls;
    u8 id;
    Bytes payload;
};

// The UBX frames written since the last call, and the other bytes (the wake byte).
std::vector<Sent> take_frames(Bytes *loose = nullptr) {
    std::vector<Sent> out;
    const Bytes &t = g_port.tx;
    for (size_t at = 0; at < t.size();) {
        if (at + 8 > t.size() || t[at] != 0xB5 || t[at + 1] != 0x62) {
            if (loose != nullptr) {
                loose->push_back(t[at]);
            }
            ++at;
            continue;
        }
        const size_t n = size_t{t[at + 4]} | size_t{t[at + 5]} << 8;
        out.push_back({t[at + 2], t[at + 3],
                       Bytes(t.begin() + static_cast<long>(at + 6),
                             t.begin() + static_cast<long>(at + 6 + n))});
        at += n + 8;
    }
    g_port.tx.clear();
    return out;
}

u32 g_enabled;
u32 g_port_id;

class GpsControlTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        attach_flash_with_dsp_image();  // IO_HI's start loads the DSP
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
        nmea_reset_for_tests();
        gps_assist_reset_for_tests();
        gps_port_reset_for_tests();
        g_enabled = 1;
        g_port_id = GPS_PORT_INTERNAL;
        gps_port_set_field_reader_for_tests([](u32 id, u32 fallback) {
            switch (id) {
            case GPS_FIELD_ENABLED:
                return g_enabled;
            case GPS_FIELD_PORT_ID:
                return g_port_id;
            case GPS_FIELD_SBAS:
                return 1u;
            default:
                return fallback;
            }
        });
        port_handle_init(&g_port.handle, 2, &kFakeOps);
        g_port = FakePort{g_port.handle};
        portmgr_set_handle_for_tests(portmgr_port_of_id(GPS_PORT_INTERNAL), &g_port.handle);
    }
    void TearDown() override {
        gps_port_reset_for_tests();
        gps_assist_reset_for_tests();
        ubx_reset_for_tests();
        nmea_reset_for_tests();
        UiEngineTest::TearDown();
    }
    // Runs fn in a thread and lets the radio's time run until it is done (the expander's writes
    // go over the serial bus).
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
    // The receiver's supply bit, read in a thread (the expander's lock).
    u32 supply_bit() {
        static u32 bit;
        in_thread([] { bit = expander_port2_bit2(); });
        return bit;
    }
    void attach() {
        in_thread([] { gps_port_attach(&g_port.handle, GPS_PORT_SERVICE); });
    }
    // The receiver's bytes arrive; the receive notification's work runs.
    static void receive(const Bytes &bytes) {
        g_port.rx.insert(g_port.rx.end(), bytes.begin(), bytes.end());
        msg_post_call(TASK_PERS, gps_port_on_receive);
        run();
    }
    // Attach, power-up and the first received byte; the MON-VER poll taken.
    void start_receiver() {
        attach();
        advance_ms(2 * GPS_POWER_UP_MS + 30);
        run();
        ASSERT_EQ(gps_port_listening(), 1u);
        receive(Bytes{'\n'});
        const std::vector<Sent> poll = take_frames();
        ASSERT_EQ(poll.size(), 1u);
        EXPECT_EQ(poll[0].id, 0x04);  // MON-VER
    }
    // The frames of the configuration ticks until the sequence ends.
    static std::vector<Sent> configure() {
        std::vector<Sent> all;
        for (int tick = 0; tick < 20; ++tick) {
            advance_ms(GPS_CONFIG_TICK_MS + 10);
            run();
            const std::vector<Sent> f = take_frames();
            EXPECT_LE(f.size(), 2u);  // one step a tick (port items are two messages)
            all.insert(all.end(), f.begin(), f.end());
        }
        return all;
    }
};

TEST_F(GpsControlTest, AnAttachPowerCyclesTheReceiverAndOnlyTheFirstWakesIt) {
    in_thread([] { expander_gps_supply_on(); });
    attach();
    EXPECT_EQ(supply_bit(), 0u);  // off first
    EXPECT_EQ(g_port.config.baud_code, 3u);
    advance_ms(GPS_POWER_UP_MS + 10);
    run();
    EXPECT_EQ(supply_bit(), 1u);
    EXPECT_EQ(gps_port_listening(), 0u);
    advance_ms(GPS_POWER_UP_MS + 10);
    run();
    EXPECT_EQ(gps_port_listening(), 1u);
    Bytes loose;
    EXPECT_TRUE(take_frames(&loose).empty());
    EXPECT_EQ(loose, Bytes{GPS_WAKE_BYTE});

    in_thread([] { gps_port_detach(&g_port.handle); });
    EXPECT_EQ(gps_port_listening(), 0u);
    attach();
    EXPECT_EQ(supply_bit(), 0u);
    advance_ms(2 * GPS_POWER_UP_MS + 30);
    run();
    EXPECT_EQ(gps_port_listening(), 1u);
    loose.clear();
    take_frames(&loose);
    EXPECT_TRUE(loose.empty());  // no second wake byte
}

struct SequenceCase {
    const char *hardware;
    u32 generation;
    std::vector<std::pair<u8, u8>> frames;  // class, id in order
};

class GpsSequence : public GpsControlTest, public testing::WithParamInterface<SequenceCase> {};

TEST_P(GpsSequence, TheGenerationStartsTheConfigurationSequenceOnce) {
    const SequenceCase &c = GetParam();
    start_receiver();
    if (c.generation == 2) {
        advance_ms(1010);  // no answer at 9,600: the driver polls again at 38,400
        run();
        take_frames();
    }
    receive(mon_ver(c.hardware));
    ASSERT_EQ(ubx_generation(), c.generation);
    const std::vector<Sent> sent = configure();
    ASSERT_EQ(sent.size(), c.frames.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(std::make_pair(sent[i].cls, sent[i].id), c.frames[i]) << i;
    }
    EXPECT_EQ(gps_port_config_step_for_tests(), 9u);
    if (c.generation == 1) {
        // 9,600 baud, 8N1, UBX and NMEA in and out; PDOP 12.0 and 60 m under the position mask
        // only; a signal floor of 15 dBHz; SBAS on.
        EXPECT_EQ(ubx_get_u32_le(sent[0].payload.data() + 8), 9600u);
        EXPECT_EQ(ubx_get_u32_le(sent[0].payload.data() + 4), 0x8D0u);
        EXPECT_EQ(ubx_get_u16_le(sent[1].payload.data()), 0x0010u);
        EXPECT_EQ(ubx_get_u16_le(sent[1].payload.data() + 14), 120u);
        EXPECT_EQ(ubx_get_u16_le(sent[1].payload.data() + 18), 60u);
        EXPECT_EQ(sent[2].payload[12], 15u);
        EXPECT_EQ(sent[3].payload[0] & 1u, 1u);
    }
    // A later attach power-cycles the receiver but repeats neither the version poll nor the
    // sequence.
    in_thread([] { gps_port_detach(&g_port.handle); });
    attach();
    advance_ms(2 * GPS_POWER_UP_MS + 30);
    run();
    receive(Bytes{'\n'});
    advance_ms(1000);
    run();
    EXPECT_TRUE(take_frames().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Location, GpsSequence,
    testing::Values(SequenceCase{"00080000", 1,
                                 {{0x06, 0x00}, {0x06, 0x24}, {0x06, 0x23}, {0x06, 0x16},
                                  {0x06, 0x3E}, {0x06, 0x8A}, {0x0A, 0x09}}},
                    SequenceCase{"000A0000", 2,
                                 {{0x06, 0x8A}, {0x06, 0x8A}, {0x06, 0x8A}, {0x06, 0x8A},
                                  {0x06, 0x8A}, {0x06, 0x3E}, {0x06, 0x8A}, {0x06, 0x8A},
                                  {0x0A, 0x38}}}),
    [](const testing::TestParamInfo<SequenceCase> &i) {
        return std::string("generation_") + std::to_string(i.param.generation);
    });

TEST_F(GpsControlTest, AnExternalGpsPortPutsTheInternalReceiverIntoBackup) {
    g_port_id = 1;
    start_receiver();
    receive(mon_ver("00080000"));
    const std::vector<Sent> sent = configure();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(std::make_pair(sent[1].cls, sent[1].id), std::make_pair(u8{0x02}, u8{0x41}));
    EXPECT_EQ(ubx_get_u32_le(sent[1].payload.data()), 0u);  // no time limit
    EXPECT_EQ(gps_port_config_step_for_tests(), 9u);
}

}  // namespace
