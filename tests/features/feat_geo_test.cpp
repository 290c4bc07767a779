// tests/features/feat_geo_test.cpp: the geofence's UI-message pre-filter in the PERS task: what
// it consumes by the handshake state and the destination sub-address, the handshake steps, the
// channel-readiness flags from the channel status, and the channel-mode notices' UI events.
#include "features/feat_geo.h"

#include <cstring>

#include "board/platform_table.h"
#include "features/feat_lines.h"
#include "features/feat_ptt.h"
#include "platform/byteorder.h"
#include "tests/board/board_layer_fixture.h"

namespace {

using Bytes = std::vector<u8>;
std::vector<Bytes> g_pers;

class FeatGeoTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        g_pers.clear();
        task_create(TASK_PERS, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            g_pers.emplace_back(b, b + m->length);
        });
        task_resume(TASK_PERS);
        run();
        task_release(TASK_PERS);
        run();
        geo_reset_for_tests();
    }
    void TearDown() override {
        feat_geo_set_ops(nullptr);
        BoardLayerTest::TearDown();
    }

    // A UI message of id with big-endian words from byte 12, to sub-address sub.
    static u8 filter(u16 id, u8 sub, std::initializer_list<u32> words, u32 length = 32) {
        Bytes m(length, 0);
        TaskMessage *h = reinterpret_cast<TaskMessage *>(m.data());
        h->length = static_cast<u16>(length);
        h->id = id;
        h->kind = MSG_KIND_INLINE;
        m[8] = board_local_platform();
        m[9] = sub;
        m[10] = board_local_platform();
        u32 at = 12;
        for (u32 w : words) {
            be32_put(m.data() + at, w);
            at += 4;
        }
        return geo_ui_prefilter(h);
    }
    // 0x1C84: the channel index as a u16 at 12 (two zero bytes after it), the state code at 16.
    static u8 channel_status(u32 channel, u32 code) {
        return filter(0x1C84, 0, {channel << 16, code});
    }
    static u32 runs() { return geo_flags_for_tests().runs_posted; }
};

TEST_F(FeatGeoTest, ACallRequestToTheFeatureMovesSentToAnsweredAndOneToAnotherAddressDoesNothing) {
    geo_req_set_state(GEO_REQ_SENT);
    EXPECT_EQ(filter(0x1C13, 2, {}), 0);
    EXPECT_EQ(geo_req_state(), GEO_REQ_SENT);
    EXPECT_EQ(filter(0x1C13, GEO_SUB_ADDRESS, {}), 1);
    EXPECT_EQ(geo_req_state(), GEO_REQ_ANSWERED);
}

// While a request is answered, every call event and every 0x1C1D belongs to the handshake,
// whatever its address; otherwise only those addressed to the feature are consumed (0x1C1D
// never).
TEST_F(FeatGeoTest, WhileAnsweredEveryCallEventAnd1C1DIsConsumedOtherwiseOnlyTheFeatures) {
    struct Case {
        u32 state;
        u16 id;
        u8 sub;
        u8 consumed;
    };
    const Case cases[] = {
        {GEO_REQ_ANSWERED, 0x1C0F, 0, 1}, {GEO_REQ_ANSWERED, 0x1C0F, 2, 1},
        {GEO_REQ_ANSWERED, 0x1C1D, 0, 1}, {GEO_REQ_ANSWERED, 0x1C1D, GEO_SUB_ADDRESS, 1},
        {GEO_REQ_IDLE, 0x1C0F, 0, 0},     {GEO_REQ_IDLE, 0x1C0F, GEO_SUB_ADDRESS, 1},
        {GEO_REQ_SENT, 0x1C0F, 2, 0},     {GEO_REQ_HOLDING, 0x1C0F, GEO_SUB_ADDRESS, 1},
        {GEO_REQ_IDLE, 0x1C1D, GEO_SUB_ADDRESS, 0}, {GEO_REQ_SENT, 0x1C1D, 0, 0},
        {GEO_REQ_IDLE, 0x1C1C, GEO_SUB_ADDRESS, 1}, {GEO_REQ_IDLE, 0x1C14, 3, 0},
        {GEO_REQ_IDLE, 0x1C82, GEO_SUB_ADDRESS, 0}, {GEO_REQ_IDLE, 0x1C99, GEO_SUB_ADDRESS, 0},
    };
    for (const Case &c : cases) {
        geo_req_set_state(c.state);
        // A call event whose first word gives event 0: the state stays.
        EXPECT_EQ(filter(c.id, c.sub, {0, 0}, c.id == 0x1C82 ? 236 : 32), c.consumed)
            << std::hex << c.id << " state " << c.state << " sub " << unsigned{c.sub};
        EXPECT_EQ(geo_req_state(), c.state);
    }
}

TEST_F(FeatGeoTest, TheHandshakeEventsOfTheCallEventAndTheDialNotices) {
    // The call ends (event 2): the head is dropped and the handshake is idle again.
    geo_req_set_state(GEO_REQ_ANSWERED);
    EXPECT_EQ(filter(0x1C0F, 0, {1, 9}), 1);
    EXPECT_EQ(geo_req_state(), GEO_REQ_IDLE);
    EXPECT_EQ(runs(), 1u);
    // Busy (event 3) with a head past its hold time: dropped, idle, the queue runs.
    for (u32 v : {2u, 35u, 10u}) {
        geo_req_set_state(GEO_REQ_SENT);
        EXPECT_EQ(filter(0x1C3D, GEO_SUB_ADDRESS, {0, v}), 1);
        EXPECT_EQ(geo_req_state(), GEO_REQ_IDLE) << v;
    }
    EXPECT_EQ(runs(), 4u);
    // Event 3 for the feature while idle or holding does nothing at all.
    for (u32 s : {GEO_REQ_IDLE, GEO_REQ_HOLDING}) {
        geo_req_set_state(s);
        EXPECT_EQ(filter(0x1C3D, GEO_SUB_ADDRESS, {0, 2}), 1);
        EXPECT_EQ(geo_req_state(), s);
    }
    EXPECT_EQ(runs(), 4u);
    // Event 3 for another address only runs the queue.
    geo_req_set_state(GEO_REQ_SENT);
    EXPECT_EQ(filter(0x1C3D, 0, {0, 2}), 0);
    EXPECT_EQ(geo_req_state(), GEO_REQ_SENT);
    EXPECT_EQ(runs(), 5u);
    // A cleared call event (6, 0) gives no event while a request is outstanding.
    EXPECT_EQ(filter(0x1C0F, GEO_SUB_ADDRESS, {6, 0}), 1);
    EXPECT_EQ(geo_req_state(), GEO_REQ_SENT);
    EXPECT_EQ(runs(), 5u);
    // ... and event 4 once answered.
    geo_req_set_state(GEO_REQ_ANSWERED);
    EXPECT_EQ(filter(0x1C0F, 2, {6, 0}), 1);
    EXPECT_EQ(geo_req_state(), GEO_REQ_IDLE);
    // The dial result: (1, 1) is event 1; a result to another address is not looked at.
    geo_req_set_state(GEO_REQ_SENT);
    EXPECT_EQ(filter(0x1C48, 2, {1, 1, 0}), 0);
    EXPECT_EQ(geo_req_state(), GEO_REQ_SENT);
    EXPECT_EQ(filter(0x1C48, GEO_SUB_ADDRESS, {1, 1, 0}), 1);
    EXPECT_EQ(geo_req_state(), GEO_REQ_ANSWERED);
    // (0, x, 3): event 4 only while the request is outstanding.
    EXPECT_EQ(filter(0x1C48, GEO_SUB_ADDRESS, {0, 0, 3}), 1);
    EXPECT_EQ(geo_req_state(), GEO_REQ_ANSWERED);
    geo_req_set_state(GEO_REQ_SENT);
    EXPECT_EQ(filter(0x1C48, GEO_SUB_ADDRESS, {0, 0, 3}), 1);
    EXPECT_EQ(geo_req_state(), GEO_REQ_IDLE);
    // 0x1C17 (1, 13): event 4.
    geo_req_set_state(GEO_REQ_ANSWERED);
    EXPECT_EQ(filter(0x1C17, GEO_SUB_ADDRESS, {1, 13, 0}), 1);
    EXPECT_EQ(geo_req_state(), GEO_REQ_IDLE);
}

TEST_F(FeatGeoTest, TheChannelStatusSetsTheReadinessFlagsAndRunsTheQueueOncePerReadiness) {
    EXPECT_EQ(channel_status(5, 2), 0);  // trunked on a new channel: not ready
    GeoFlagsForTests f = geo_flags_for_tests();
    EXPECT_EQ(f.trunked, 1);
    EXPECT_EQ(f.trunked_pending, 1);
    EXPECT_EQ(f.ready, 0);
    // The same channel with another code changes nothing.
    channel_status(5, 1);
    f = geo_flags_for_tests();
    EXPECT_EQ(f.trunked, 1);
    EXPECT_EQ(f.ready, 0);
    EXPECT_EQ(runs(), 0u);
    // Ready on another channel: the queue runs once.
    channel_status(6, 1);
    f = geo_flags_for_tests();
    EXPECT_EQ(f.trunked, 0);
    EXPECT_EQ(f.ready, 1);
    EXPECT_EQ(f.kick, 1);
    EXPECT_EQ(runs(), 1u);
    channel_status(7, 1);
    EXPECT_EQ(runs(), 1u);
    // Not ready clears the kick; ready again runs the queue again.
    channel_status(8, 4);
    EXPECT_EQ(geo_flags_for_tests().ready, 0);
    EXPECT_EQ(geo_flags_for_tests().kick, 0);
    channel_status(9, 1);
    EXPECT_EQ(runs(), 2u);
    // State 3 is ready only on a network-mode-one channel.
    channel_status(10, 3);
    EXPECT_EQ(geo_flags_for_tests().ready, 0);
    FeatGeoOps ops{};
    ops.net_mode_one = [] { return u8{1}; };
    feat_geo_set_ops(&ops);
    channel_status(11, 3);
    EXPECT_EQ(geo_flags_for_tests().ready, 1);
    EXPECT_EQ(runs(), 3u);
}

TEST_F(FeatGeoTest, TheEntryStateOnATrunkedChannelSetsOrClearsReadiness) {
    auto entry = [](u32 mode, u8 current) {
        Bytes m(236, 0);
        TaskMessage *h = reinterpret_cast<TaskMessage *>(m.data());
        h->length = 236;
        h->id = 0x1C82;
        h->kind = MSG_KIND_INLINE;
        be32_put(m.data() + 24, mode);
        m[178] = current;
        return geo_ui_prefilter(h);
    };
    EXPECT_EQ(entry(3, 1), 0);  // not trunked: nothing
    EXPECT_EQ(geo_flags_for_tests().ready, 0);
    channel_status(5, 2);
    entry(3, 0);  // not the current entry: nothing
    EXPECT_EQ(geo_flags_for_tests().ready, 0);
    entry(3, 1);
    EXPECT_EQ(geo_flags_for_tests().ready, 1);
    EXPECT_EQ(runs(), 1u);
    entry(2, 1);
    EXPECT_EQ(geo_flags_for_tests().ready, 0);
    EXPECT_EQ(geo_flags_for_tests().kick, 0);
}

TEST_F(FeatGeoTest, TheChannelModeNoticesSendUiEventsAndSetThePttBlockMode) {
    feat_ptt_init();
    run();
    g_pers.clear();
    feat_chanmode_on_notice();
    run();
    EXPECT_EQ(feat_chanmode_flag_get(), 1u);
    feat_chanmode_off_notice();
    feat_chanmode_refused_notice();
    run();
    EXPECT_EQ(feat_chanmode_flag_get(), 0u);
    const u8 events[3][24] = {
        {0, 24, 0x1C, 0x5C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 1, 0, 0},
        {0, 24, 0x1C, 0x5C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 1, 0, 0},
        {0, 24, 0x1C, 0x5C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 4, 0, 1, 0, 0},
    };
    std::vector<Bytes> seen;
    for (const Bytes &m : g_pers) {
        u16 id;
        std::memcpy(&id, m.data() + 2, 2);
        if (id == FEAT_MSG_UI_EVENT) {
            seen.push_back(m);
        }
    }
    ASSERT_EQ(seen.size(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(be32_get(seen[i].data() + 12), be32_get(events[i] + 12));
        EXPECT_EQ(Bytes(seen[i].begin() + 12, seen[i].end()), Bytes(events[i] + 12, events[i] + 24));
        EXPECT_EQ(seen[i][8], board_local_platform());
        EXPECT_EQ(seen[i][9], 0);
    }
}

TEST_F(FeatGeoTest, TheDeferredUiEventPostsTheSameMessageFromThePersTask) {
    const FeatUiEventRecord r{12, 1, 3, 4};
    feat_post_ui_event_deferred(&r);
    run();
    ASSERT_FALSE(g_pers.empty());
    const Bytes &m = g_pers.back();
    EXPECT_EQ(Bytes(m.begin() + 12, m.begin() + 22),
              (Bytes{0, 0, 0, 12, 0, 0, 0, 1, 3, 4}));
}

}  // namespace
