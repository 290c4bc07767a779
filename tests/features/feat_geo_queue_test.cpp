// tests/features/feat_geo_queue_test.cpp: the geofence's action queue in the PERS task in
// simulated time: adding (repeats, the full queue with its event), the runner (target runs and
// their hold, code-list runs and their completion, remembered zones, unknown kinds), the target
// hand-over, the default code list and the immediate actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "board/platform_table.h"
#include "features/feat_geo.h"
#include "features/feat_geo_events.h"
#include "features/feat_geo_feature.h"
#include "features/feat_geo_queue.h"
#include "platform/byteorder.h"
#include "storage/config_db.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"

namespace {

// The configuration the requests read: field id and instance to value, record counts.
struct Config {
    std::map<std::pair<u32, u16>, u32> fields;
    std::map<u32, u16> counts;
};
Config g_cfg;
const GeoConfigReader kReader = {
    [] { return u8{1}; },
    [](u32 id) {
        auto it = g_cfg.counts.find(id);
        return it == g_cfg.counts.end() ? u16{0} : it->second;
    },
    [](u32 id, u16 instance) {
        auto it = g_cfg.fields.find({id, instance});
        return it == g_cfg.fields.end() ? 0u : it->second;
    },
};

const GeoPosRecord kLon{11, 30, 0, GEO_HEMISPHERE_EAST};
const GeoPosRecord kLat{48, 15, 0, GEO_HEMISPHERE_NORTH};

std::vector<GeoSelectionRecord> g_selections;
std::vector<std::pair<u32, u8>> g_outputs;
std::vector<std::vector<u8>> g_pers;

class GeoQueueTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        db_init(true);
        g_pers.clear();
        task_create(TASK_PERS, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            g_pers.emplace_back(b, b + m->length);
        });
        task_resume(TASK_PERS);
        run();
        task_release(TASK_PERS);
        run();
        geo_queue_reset_for_tests();
        geo_req_reset_for_tests();
        geo_reset_for_tests();
        geo_tables_reset_for_tests();
        geo_set_config_reader(&kReader);
        g_cfg = Config{};
        geo_events_reset_for_tests();
        geo_remembered_clear();
        g_selections.clear();
        g_outputs.clear();
        evlog_test_clear();
        in_pers([] {
            geo_queue_init();
            geo_target_set_callback_now(
                [](const GeoSelectionRecord *s) { g_selections.push_back(*s); });
            geo_set_output_hook([](u32 line, u8 on) { g_outputs.emplace_back(line, on); });
        });
    }
    void TearDown() override {
        in_pers([] {
            geo_queue_free();
            geo_req_stop();
        });
        geo_queue_reset_for_tests();
        geo_tables_reset_for_tests();
        BoardLayerTest::TearDown();
    }
    static void in_pers(std::function<void()> body) {
        post_call_to_task(TASK_PERS, std::move(body));
        run();
    }
    static void add(u32 kind, u16 index, u16 zone = 0, u32 hold = 0) {
        in_pers([=] {
            const GeoAction a{kind, index, zone};
            geo_queue_add(&a, hold, &kLon, &kLat);
        });
    }
};

TEST_F(GeoQueueTest, RepeatsAndAFullQueue) {
    add(3, 7);
    add(3, 7);  // the same target again: one entry
    add(14, 1);
    add(14, 1);  // the same request again: two entries
    EXPECT_EQ(geo_queue_count(), 3u);
    for (u16 i = 0; i < 27; ++i) {
        add(13, i);
    }
    EXPECT_EQ(geo_queue_count(), 30u);
    EXPECT_FALSE(evlog_test_seen(GEO_EVLOG_QUEUE_FULL));
    add(15, 99);  // replaces the 30th, with an event
    EXPECT_EQ(geo_queue_count(), 30u);
    EXPECT_EQ(geo_queue_get(29)->kind, 15u);
    EXPECT_EQ(geo_queue_get(29)->index, 99);
    EXPECT_EQ(geo_queue_get(28)->index, 25);
    EXPECT_TRUE(evlog_test_seen(GEO_EVLOG_QUEUE_FULL));
    EXPECT_EQ(geo_queue_get(30)->zone, GEO_ZONE_NONE);
    EXPECT_EQ(geo_queue_get(1)->sequence, 1);
}

TEST_F(GeoQueueTest, TargetRunsAreHandedOverAndHeld) {
    // Three kind-5 targets become one record of three ids.
    in_pers([] {
        const GeoAction run5[] = {{5, 10, 2}, {5, 11, 2}, {5, 12, 2}, {3, 4, 2}};
        for (const GeoAction &a : run5) {
            geo_queue_add(&a, GEO_TARGET_HOLD_MS, &kLon, &kLat);
        }
        geo_queue_run();
    });
    ASSERT_EQ(g_selections.size(), 1u);
    EXPECT_EQ(g_selections[0].kind_code, 4u);
    ASSERT_EQ(g_selections[0].count, 3);
    EXPECT_EQ(g_selections[0].ids[2], 12);
    EXPECT_EQ(geo_queue_count(), 2u);  // the run's head holds for 700 ms
    advance_ms(720);                    // the 710 ms timer runs the queue again
    run();
    // The run is dropped whole, never handed over again shorter; the channel target follows.
    ASSERT_EQ(g_selections.size(), 2u);
    EXPECT_EQ(g_selections[1].kind_code, 2u);
    EXPECT_EQ(g_selections[1].ids[0], 4);
    EXPECT_EQ(geo_saved_channel(), 4);

    // The same target twice: the second returns 0 without the callback; forced it calls it but
    // still returns 0.
    in_pers([] {
        GeoTargetRecord r = geo_current_target_copy();
        EXPECT_EQ(geo_target_apply(&r, 0), 0);
        EXPECT_EQ(geo_target_apply(&r, 1), 0);
    });
    EXPECT_EQ(g_selections.size(), 3u);
}

TEST_F(GeoQueueTest, RememberedZonesAndUnknownKinds) {
    in_pers([] {
        geo_event_add(4, geo_event_point_of(&kLon, &kLat));
        const GeoAction a[] = {{GEO_KIND_ENTER, 0, 4}, {GEO_KIND_ENTER, 0, 6},
                               {GEO_KIND_LEAVE, 0, 6}, {40, 0, 0}};
        for (const GeoAction &x : a) {
            geo_queue_add(&x, 0, &kLon, &kLat);
        }
        geo_queue_run();
    });
    EXPECT_EQ(geo_queue_count(), 0u);
    u16 zones[GEO_INSIDE_MAX];
    ASSERT_EQ(geo_remembered_zones(zones, GEO_INSIDE_MAX), 1u);
    EXPECT_EQ(zones[0], 4);
    EXPECT_EQ(geo_event_at(0)->executed, 1);  // the event of zone 4 at that position
    EXPECT_TRUE(evlog_test_seen(GEO_EVLOG_QUEUE_KIND));
}

// The pairs {code, value} of a code-list message 0x143A and its pair count.
std::vector<std::pair<u32, u32>> list_pairs(const std::vector<u8> &m, u16 *count) {
    std::memcpy(count, m.data() + GEO_LIST_AT_COUNT, 2);
    std::vector<std::pair<u32, u32>> pairs;
    for (u32 i = 0; i < *count; ++i) {
        u32 code = 0, value = 0;
        std::memcpy(&code, m.data() + GEO_LIST_AT_PAIRS + 8 * i, 4);
        std::memcpy(&value, m.data() + GEO_LIST_AT_PAIRS + 8 * i + 4, 4);
        pairs.emplace_back(code, value);
    }
    return pairs;
}

std::vector<std::vector<u8>> pers_of(MessageId id) {
    std::vector<std::vector<u8>> out;
    for (const auto &m : g_pers) {
        if (m.size() >= 4 && (m[2] | m[3] << 8) == id) {
            out.push_back(m);
        }
    }
    return out;
}

TEST_F(GeoQueueTest, ACodeListRunGoesOutOnceAndWaitsForItsReceiver) {
    // Codes by index: 0 -> 1, 2 -> 4, 9 -> 0 (written, not counted: the next pair takes its
    // place), 3 -> 3, 0 again -> skipped; a channel target follows the run.
    in_pers([] {
        const GeoAction a[] = {{16, 0, 5}, {16, 2, 5}, {16, 9, 6}, {16, 3, 6}, {16, 0, 7},
                               {3, 4, 2}};
        for (const GeoAction &x : a) {
            geo_queue_add(&x, 0, &kLon, &kLat);
        }
        geo_queue_run();
    });
    auto lists = pers_of(GEO_MSG_LIST);
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].size(), GEO_LIST_BYTES);
    EXPECT_EQ(lists[0][8], board_local_platform());
    EXPECT_EQ(lists[0][9], 7);
    u16 count = 0;
    const auto pairs = list_pairs(lists[0], &count);
    const std::vector<std::pair<u32, u32>> want = {{1, 5}, {4, 5}, {3, 6}};
    EXPECT_EQ(pairs, want);
    u32 handler = 0;
    std::memcpy(&handler, lists[0].data() + GEO_LIST_AT_DONE, 4);
    EXPECT_EQ(handler, GEO_LIST_DONE_HANDLER);
    EXPECT_EQ(geo_list_message_pending(), 1);
    EXPECT_EQ(geo_queue_count(), 2u);  // the run left with its head; the head waits
    EXPECT_TRUE(g_selections.empty());

    in_pers([] { geo_queue_run(); });  // still pending: nothing again
    EXPECT_EQ(pers_of(GEO_MSG_LIST).size(), 1u);
    geo_list_done_post(GEO_LIST_DONE_HANDLER + 1);  // not the queue's completion
    run();
    EXPECT_TRUE(evlog_test_seen(GEO_EVLOG_LIST_HANDLER));
    EXPECT_EQ(geo_list_message_pending(), 1);
    geo_list_done_post(GEO_LIST_DONE_HANDLER);
    run();
    EXPECT_EQ(geo_list_message_pending(), 0);
    EXPECT_EQ(pers_of(GEO_MSG_LIST).size(), 1u);  // never sent again shorter
    ASSERT_EQ(g_selections.size(), 1u);            // the target follows
    EXPECT_EQ(g_selections[0].ids[0], 4);
}

TEST_F(GeoQueueTest, TheDefaultCodeListIsSetAndReset) {
    in_pers([] {
        const GeoAction list[] = {{16, 1, 2}, {16, 4, 2}};
        geo_list_set(list, 2);
    });
    u32 n = 0;
    const GeoAction *kept = geo_list_default(&n);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(kept[1].index, 4);
    in_pers([] {
        const GeoAction one{16, 0, 1};
        geo_send_list_message(&one, 1);
        geo_list_reset();
    });
    geo_list_default(&n);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(geo_list_message_pending(), 0);
    const auto notices = pers_of(GEO_MSG_LIST_RESET);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0][12], 1);  // a list is set
    EXPECT_EQ(notices[1][12], 0);  // none
}

TEST_F(GeoQueueTest, ImmediateActions) {
    in_pers([] {
        const GeoAction a[] = {{7, 5, 0},  {7, 6, 0},  {6, 0, 0},  {8, 65, 0}, {9, 66, 0},
                               {8, 0, 0},  {11, 0, 0}, {21, 3, 0}, {23, 0, 0}, {14, 0, 0}};
        geo_actions_run(a, sizeof a / sizeof a[0]);
    });
    // Kind 7 index 5 switches line 49 off, index 6 is skipped; line code 0 is not passed.
    EXPECT_EQ(g_outputs, (std::vector<std::pair<u32, u8>>{{49, 0}, {13, 1}, {65, 1}}));
    std::vector<std::pair<u16, u32>> notices;
    for (const auto &m : g_pers) {
        u16 id = 0;
        std::memcpy(&id, m.data() + 2, 2);
        u32 value = 0;
        std::memcpy(&value, m.data() + 12, m.size() >= 16 ? 4 : 1);
        notices.emplace_back(id, id == GEO_MSG_NOTICE_1C5E ? (value & 0xFF) : value);
    }
    EXPECT_EQ(notices, (std::vector<std::pair<u16, u32>>{
                           {GEO_MSG_NOTICE_1C5E, 1}, {GEO_MSG_NOTICE_1D65, 5}, {GEO_MSG_NOTICE_1D65, 1}}));
    EXPECT_EQ(geo_queue_count(), 0u);

    // Indications go out only once enabled: {valid, byte 2}.
    g_pers.clear();
    in_pers([] {
        const GeoAction on{19, 0, 0};
        geo_actions_run(&on, 1);
        geo_indication_enable();
        geo_indication_valid(1);
        const GeoAction off{20, 0, 0};
        geo_actions_run(&off, 1);
        geo_actions_run(&on, 1);
    });
    std::vector<std::vector<u8>> ind;
    for (const auto &m : g_pers) {
        u16 id = 0;
        std::memcpy(&id, m.data() + 2, 2);
        if (id == GEO_MSG_INDICATION) {
            ind.push_back({m[8], m[9], m[12], m[13]});
        }
    }
    EXPECT_EQ(ind, (std::vector<std::vector<u8>>{{4, 2, 1, 1}, {4, 2, 1, 0}, {4, 2, 1, 1}}));
}

TEST_F(GeoQueueTest, RequestsReadTheirRecords) {
    // Request records 0 to 3; values of kind 14 (0x1D0) and 15 (0x1CE); two talkgroups, one unit.
    g_cfg.counts = {{0x12AFF, 4}, {0x1D0FF, 2}, {0x1CEFF, 1}, {0x1CAFF, 2}, {0x1CCFF, 1}};
    g_cfg.fields = {{{0x12A00, 0}, 1}, {{0x12A01, 0}, 1}, {{0x12A02, 0}, 1},   // group 1
                    {{0x12A00, 1}, 0}, {{0x12A01, 1}, 2}, {{0x12A02, 1}, 0},   // unit 0
                    {{0x12A01, 2}, 3},                                         // type 3
                    {{0x12A00, 3}, 5},                                         // value 5
                    {{0x1D000, 1}, 0x0A0B}, {{0x1CE00, 0}, 0x0C0D},
                    {{0x1CA02, 1}, 0x123456}, {{0x1CC02, 0}, 0x00ABCDEF}};
    struct Case {
        u32 kind;
        u16 index;
        s32 event;  // 0: read
        u32 type, target;
        u8 group;
        u16 value;
    };
    const Case cases[] = {
        {14, 0, 0, 8, 0x123456, 1, 0x0A0B},
        {15, 1, 0, 2, 0x00ABCDEF, 0, 0x0C0D},
        {14, 4, GEO_EVLOG_REQ_RECORD, 0, 0, 0, 0},
        {14, 3, GEO_EVLOG_REQ_VALUE_14, 0, 0, 0, 0},
        {15, 0, GEO_EVLOG_REQ_VALUE_15, 0, 0, 0, 0},  // value 1 of one record
        {13, 0, GEO_EVLOG_REQ_KIND, 0, 0, 0, 0},
        {14, 2, GEO_EVLOG_REQ_TYPE, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind * 100 + c.index);
        evlog_test_clear();
        GeoQueueEntry e{};
        e.kind = c.kind;
        e.index = c.index;
        u8 m[GEO_SVC_REQUEST_BYTES] = {};
        const u8 ok = geo_read_request_target(m, &e);
        EXPECT_EQ(ok, c.event == 0 ? 1 : 0);
        if (c.event != 0) {
            EXPECT_TRUE(evlog_test_seen(c.event));
            continue;
        }
        u32 type = 0, target = 0;
        u16 value = 0;
        std::memcpy(&type, m + GEO_SVC_AT_TYPE, 4);
        std::memcpy(&target, m + GEO_SVC_AT_TARGET, 4);
        std::memcpy(&value, m + GEO_SVC_AT_VALUE, 2);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(target, c.target);
        EXPECT_EQ(m[GEO_SVC_AT_GROUP], c.group);
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(GeoQueueTest, ARequestWaitsForItsChannelAndGoesOutOnce) {
    g_cfg.counts = {{0x12AFF, 1}, {0x1D0FF, 1}};
    g_cfg.fields = {{{0x1D000, 0}, 77}};
    // The radio's target is channel 4, the request is queued with a hold of 10 s.
    in_pers([] {
        geo_req_start();
        const GeoAction target{3, 4, 1};
        geo_queue_add(&target, GEO_TARGET_HOLD_MS, &kLon, &kLat);
        geo_queue_run();
        const GeoAction request{14, 0, 1};
        geo_queue_add(&request, 10000, &kLon, &kLat);
    });
    advance_ms(720);  // the target's hold is over: the request is at the head, the channel
    run();            // is not ready: nothing is sent, the request timer retries
    auto sent = [] {
        u32 n = 0;
        for (const auto &m : g_pers) {
            u16 id = 0;
            std::memcpy(&id, m.data() + 2, 2);
            n += id == GEO_MSG_SVC_REQUEST ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(sent(), 0u);
    EXPECT_EQ(geo_queue_count(), 1u);
    // Channel 4 becomes ready (conventional): the queue runs and the request goes out once.
    in_pers([] {
        u8 m[32] = {};
        TaskMessage *h = reinterpret_cast<TaskMessage *>(m);
        h->length = 32;
        h->id = 0x1C84;
        h->kind = MSG_KIND_INLINE;
        m[8] = m[10] = board_local_platform();
        be16_put(m + 12, 4);  // the channel index
        be32_put(m + 16, 1);
        geo_ui_prefilter(h);
    });
    advance_ms(2100);
    run();
    ASSERT_EQ(sent(), 1u);
    EXPECT_EQ(geo_req_state(), GEO_REQ_SENT);
    const auto it = std::find_if(g_pers.begin(), g_pers.end(), [](const std::vector<u8> &m) {
        u16 id = 0;
        std::memcpy(&id, m.data() + 2, 2);
        return id == GEO_MSG_SVC_REQUEST;
    });
    u16 selection = 0, value = 0, timeout = 0;
    std::memcpy(&selection, it->data() + GEO_SVC_AT_SELECTION, 2);
    std::memcpy(&value, it->data() + GEO_SVC_AT_VALUE, 2);
    std::memcpy(&timeout, it->data() + GEO_SVC_AT_TIMEOUT, 2);
    EXPECT_EQ((*it)[9], 7);
    EXPECT_EQ(selection, 4);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(timeout, 3000);
    advance_ms(2100);
    run();
    EXPECT_EQ(sent(), 1u);
}

}  // namespace
