// tests/location/gps_assist_test.cpp: the assistance store of the internal receiver: the first
// fix saves the position and collects ephemeris, ionosphere and almanac data poll by poll; a
// stalled collection goes on at the next 15-minute restart; the upload at start paces its
// messages by a byte budget and gives the receiver the clock's GPS week; NV items 42 and 43 are
// written on a change at most once a minute and at power-down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "board/rtc.h"
#include "location/gps_assist.h"
#include "location/ubx.h"
#include "platform/byteorder.h"
#include "ports/port.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

using Bytes = std::vector<u8>;

struct FakePort {
    PortHandle handle;
    Bytes tx;
};
FakePort g_port;

const PortOps kFakeOps = [] {
    PortOps ops{};
    ops.rx_available = [](PortHandle *) { return u16{0}; };
    ops.write = [](PortHandle *, const void *data, u16 len) -> u16 {
        const u8 *b = static_cast<const u8 *>(data);
        g_port.tx.insert(g_port.tx.end(), b, b + len);
        return len;
    };
    return ops;
}();

struct Sent {
    u8 cls;
    u8 id;
    Bytes payload;
};

// The UBX frames written since the last call.
std::vector<Sent> take_frames() {
    std::vector<Sent> out;
    const Bytes &t = g_port.tx;
    for (size_t at = 0; at + 8 <= t.size();) {
        if (t[at] != 0xB5 || t[at + 1] != 0x62) {
            ++at;  // a wake byte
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

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

// An AID answer for a satellite: full payloads carry recognisable words.
Bytes aid(u32 satellite, u32 bytes) {
    Bytes p(bytes, 0);
    for (u32 i = 0; i < bytes / 4; ++i) {
        ubx_put_u32_le(i == 0 ? satellite : satellite * 1000 + i, p.data() + 4 * i);
    }
    return p;
}

GpsPosition stored_position() {
    u8 image[16];
    nv_read(GPS_POSITION_NV_ITEM, image, sizeof image);
    return GpsPosition{static_cast<s32>(be32_get(image)), static_cast<s32>(be32_get(image + 4)),
                       static_cast<s32>(be32_get(image + 8)), be32_get(image + 12)};
}

class GpsAssistTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ubx_reset_for_tests();
        gps_assist_reset_for_tests();
        nvdefer_reset_for_tests();
        port_handle_init(&g_port.handle, 2, &kFakeOps);
        g_port.tx.clear();
        evlog_test_clear();
        rtc_enable_distribution(0);  // no time source until a case sets the clock
        // The store loaded with an outer session kept open: the inner sessions write the working
        // copies, and no write-back starts.
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());
        gps_assist_open(&g_port.handle);
    }
    void TearDown() override {
        gps_assist_reset_for_tests();
        ubx_reset_for_tests();
        nvdefer_reset_for_tests();
        nv_test_unload();
        UiEngineTest::TearDown();
    }
    static void answer(u8 id, const Bytes &payload) {
        gps_assist_on_answer(UBX_CLASS_AID, id, static_cast<u16>(payload.size()), payload.data());
    }
    // Answers every poll of a collection with a full payload, tick by tick; returns the polls.
    static std::vector<Sent> answer_all(std::vector<Sent> polls, size_t limit) {
        std::vector<Sent> all;
        while (!polls.empty() && all.size() < limit) {
            for (const Sent &p : polls) {
                all.push_back(p);
                const u32 sv = p.payload.empty() ? 0 : p.payload[0];
                if (p.id == UBX_ID_AID_EPH) {
                    answer(p.id, aid(sv, 104));
                } else if (p.id == UBX_ID_AID_ALM) {
                    answer(p.id, aid(sv, 40));
                } else if (p.id == UBX_ID_AID_HUI) {
                    answer(p.id, Bytes(72, 0x5A));
                }
            }
            advance_ms(GPS_ASSIST_TICK_MS + 10);
            run();
            polls = take_frames();
        }
        return all;
    }
};

TEST_F(GpsAssistTest, TheFirstFixSavesThePositionAndCollectsEverythingOnce) {
    const GpsPosition invalid{1, 2, 3, GPS_ACCURACY_INVALID};
    gps_assist_store_position(&invalid);
    run();
    EXPECT_TRUE(take_frames().empty());
    EXPECT_EQ(stored_position().accuracy, GPS_ACCURACY_INVALID);

    const GpsPosition fix{515000000, -1200000, 4500, 800};
    gps_assist_store_position(&fix);
    run();
    const GpsPosition saved = stored_position();
    EXPECT_EQ(saved.latitude, fix.latitude);
    EXPECT_EQ(saved.longitude, fix.longitude);
    EXPECT_EQ(saved.altitude, fix.altitude);
    EXPECT_EQ(saved.accuracy, fix.accuracy);

    const std::vector<Sent> polls = answer_all(take_frames(), 200);
    ASSERT_EQ(polls.size(), 65u);  // 32 ephemeris, the ionosphere data, 32 almanacs
    for (u32 i = 0; i < 32; ++i) {
        EXPECT_EQ(polls[i].id, UBX_ID_AID_EPH);
        EXPECT_EQ(polls[i].payload, Bytes{static_cast<u8>(i + 1)});
        EXPECT_EQ(polls[33 + i].id, UBX_ID_AID_ALM);
        EXPECT_EQ(polls[33 + i].payload, Bytes{static_cast<u8>(i + 1)});
    }
    EXPECT_EQ(polls[32].id, UBX_ID_AID_HUI);
    EXPECT_TRUE(polls[32].payload.empty());

    // The store as written: valid, each slot holding its answer's words, big-endian.
    std::vector<u8> store(GPS_ASSIST_STORE_BYTES);
    ASSERT_EQ(gps_assist_read_store(store.data()), 1u);
    ASSERT_EQ(nv_read(GPS_ASSIST_NV_ITEM, store.data(), GPS_ASSIST_STORE_BYTES), 1);
    EXPECT_EQ(be32_get(store.data()), 1u);
    const u8 *eph7 = store.data() + GPS_ASSIST_EPH_AT + 6 * GPS_ASSIST_EPH_BYTES;
    EXPECT_EQ(be32_get(eph7), 7u);
    EXPECT_EQ(be32_get(eph7 + 4), 7001u);
    EXPECT_EQ(be32_get(eph7 + 100), 7025u);
    const u8 *alm32 = store.data() + GPS_ASSIST_ALM_AT + 31 * GPS_ASSIST_ALM_BYTES;
    EXPECT_EQ(be32_get(alm32), 32u);
    EXPECT_EQ(be32_get(alm32 + 36), 32009u);
    EXPECT_EQ(store[GPS_ASSIST_HUI_AT], 0x5A);
    EXPECT_EQ(store[GPS_ASSIST_HUI_AT + 71], 0x5A);

    // Later fixes start no new collection; the next one comes with the 15-minute period.
    gps_assist_store_position(&fix);
    advance_ms(60000);
    run();
    EXPECT_TRUE(take_frames().empty());
    advance_ms(GPS_ASSIST_PERIOD_MS);
    run();
    const std::vector<Sent> again = take_frames();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].id, UBX_ID_AID_EPH);
}

TEST_F(GpsAssistTest, AStalledCollectionGoesOnWithItsNextPollAtTheRestart) {
    const GpsPosition fix{1, 2, 3, 100};
    gps_assist_store_position(&fix);
    run();
    // Ephemeris 1 and 2 answered (2 short: its slot stays empty), 3 never; a satellite id out of
    // range is ignored and recorded.
    answer_all(take_frames(), 1);
    std::vector<Sent> p = take_frames();
    ASSERT_TRUE(p.empty());  // answer_all took the second poll
    answer(UBX_ID_AID_EPH, aid(33, 104));
    answer(UBX_ID_AID_ALM, aid(0, 40));
    EXPECT_TRUE(evlog_test_seen(GPS_ASSIST_EVLOG_SATELLITE));
    advance_ms(GPS_ASSIST_TICK_MS + 10);
    run();
    EXPECT_TRUE(take_frames().empty());  // an ignored answer moves nothing
    answer(UBX_ID_AID_EPH, aid(2, 8));
    advance_ms(GPS_ASSIST_TICK_MS + 10);
    run();
    p = take_frames();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].payload, Bytes{3});
    advance_ms(GPS_ASSIST_PERIOD_MS - 1000);
    run();
    EXPECT_TRUE(take_frames().empty());  // stalled
    advance_ms(1100);
    run();
    p = take_frames();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].id, UBX_ID_AID_EPH);
    EXPECT_EQ(p[0].payload, Bytes{4});
}

// The upload paces its messages by a byte budget per 800 ms tick and gives the receiver the
// clock's GPS week.
TEST_F(GpsAssistTest, TheUploadGivesTheClocksWeekAndPacesItsMessages) {
    std::vector<u8> store(GPS_ASSIST_STORE_BYTES, 0);
    be32_put(store.data(), 1);
    for (u32 i = 0; i < 32; ++i) {
        u8 *eph = store.data() + GPS_ASSIST_EPH_AT + i * GPS_ASSIST_EPH_BYTES;
        be32_put(eph, i + 1);
        be32_put(eph + 4, 0x1000 + i);  // every ephemeris slot full
        u8 *alm = store.data() + GPS_ASSIST_ALM_AT + i * GPS_ASSIST_ALM_BYTES;
        be32_put(alm, i + 1);
        be32_put(alm + 4, i < 4 ? 2295 : 0);  // four almanacs
    }
    gps_assist_write_store(store.data());
    const GpsPosition pos{515000000, -1200000, 4500, 800};
    gps_assist_write_position(&pos);

    struct tm t {};
    t.tm_year = 124;
    t.tm_mon = 0;
    t.tm_mday = 1;
    ASSERT_NE(rtc_set_time(&t), -1);
    rtc_enable_distribution(1);
    ASSERT_EQ(rtc_time_source(), 1u);

    gps_assist_upload_start();
    run();
    std::vector<Sent> sent = take_frames();
    ASSERT_GE(sent.size(), 5u);
    ASSERT_EQ(sent[0].id, UBX_ID_AID_INI);
    const u8 *ini = sent[0].payload.data();
    EXPECT_EQ(static_cast<s32>(ubx_get_u32_le(ini)), pos.latitude);
    EXPECT_EQ(ubx_get_u32_le(ini + 12), 800u);
    EXPECT_EQ(ubx_get_u16_le(ini + 18), 2295u);
    EXPECT_EQ(ubx_get_u32_le(ini + 20), 86418000u);
    EXPECT_EQ(ubx_get_u32_le(ini + 28), GPS_ASSIST_TIME_ACCURACY_MS);
    // 58 + 4 x 114 = 514 is the first total above 475: four ephemeris messages.
    EXPECT_EQ(sent.size(), 5u);
    std::vector<size_t> per_tick;
    std::vector<Sent> all(sent.begin() + 1, sent.end());
    per_tick.push_back(sent.size() - 1);
    for (int guard = 0; guard < 40; ++guard) {
        advance_ms(GPS_ASSIST_UPLOAD_MS + 10);
        run();
        sent = take_frames();
        if (sent.empty()) {
            break;
        }
        per_tick.push_back(sent.size());
        all.insert(all.end(), sent.begin(), sent.end());
    }
    EXPECT_EQ(per_tick[1], 5u);  // 5 x 114 = 570
    ASSERT_EQ(all.size(), 65u);
    EXPECT_EQ(all[31].payload.size(), 104u);
    EXPECT_EQ(all[32].id, UBX_ID_AID_HUI);
    EXPECT_EQ(all[33].payload.size(), 40u);  // almanac 1 full
    EXPECT_EQ(all[64].payload.size(), 8u);   // almanac 32 empty
    EXPECT_EQ(gps_assist_upload_phase_for_tests(), 4u);
}

TEST_F(GpsAssistTest, WithoutAStoreOnlyTheInitialPositionAndTimeGo) {
    gps_assist_upload_start();
    run();
    advance_ms(2000);
    run();
    const std::vector<Sent> sent = take_frames();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, UBX_ID_AID_INI);
    EXPECT_EQ(ubx_get_u32_le(sent[0].payload.data() + 12), GPS_ACCURACY_INVALID);
    EXPECT_EQ(ubx_get_u32_le(sent[0].payload.data() + 28), 0xFFFFFFFFu);
}

// NV item 43 is written on a change, at most once a minute; what is held goes out at power-down.
TEST_F(GpsAssistTest, PositionWritesAreSpacedAndFlushedAtPowerDown) {
    GpsPosition p{10, 20, 30, 100};
    gps_assist_write_position(&p);
    EXPECT_EQ(stored_position().latitude, 10);
    p.latitude = 11;
    gps_assist_write_position(&p);
    EXPECT_EQ(stored_position().latitude, 10);  // held inside the minute
    GpsPosition read{};
    ASSERT_EQ(gps_assist_read_position(&read), 1u);
    EXPECT_EQ(read.latitude, 11);  // readers see the held value
    EXPECT_EQ(nvdefer_flush_all(), 1u);
    EXPECT_EQ(stored_position().latitude, 11);

    advance_ms(61000);
    gps_assist_erase_position();
    EXPECT_EQ(stored_position().accuracy, GPS_ACCURACY_INVALID);
    EXPECT_EQ(gps_assist_read_position(&read), 0u);
}

}  // namespace
