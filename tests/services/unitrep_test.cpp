// The unit report store of the PERS task: the choice of a slot for a report, the tracked-unit
// list (its checks, NV item 104 and the restart), the clearing of the whole store and the list
// views' counts and rows.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "callctl/chan_ctx.h"
#include "callctl/chan_record.h"
#include "services/unitrep.h"
#include "platform/byteorder.h"
#include "storage/nv_store.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

std::vector<u8> g_changed;  // byte 8 of each tracked-units-changed message
u32 g_store_changes;
std::vector<std::pair<u32, u8>> g_notices;  // 0x1CFF: code, result

class UnitrepTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());  // an outer session: the writes stay in RAM
        bind(TASK_PERS, [](TaskMessage *m) {
            const auto *b = reinterpret_cast<const u8 *>(m);
            if (m->id == UNITREP_MSG_TRACKED_CHANGED) {
                g_changed.push_back(b[8]);
            } else if (m->id == UNITREP_MSG_STORE_CHANGED) {
                ++g_store_changes;
            } else if (m->id == UNITREP_MSG_NOTICE && m->length == UNITREP_NOTICE_BYTES) {
                g_notices.push_back({be32_get(b + 12), b[16]});
            }
        });
        g_changed.clear();
        g_store_changes = 0;
        g_notices.clear();
        chan_ctx_publish(ChannelContext{});
        pers([] {
            cp_set_chan_unit_id(500);
            unitrep_reset_for_tests();
            unitrep_init();
        });
    }
    void TearDown() override {
        pers([] { unitrep_reset_for_tests(); });
        nv_test_unload();
        TaskTest::TearDown();
    }
    static std::function<void()> &body() {
        static std::function<void()> f;
        return f;
    }
    static void pers(std::function<void()> f) {
        body() = std::move(f);
        msg_post_call(TASK_PERS, [](void *) { body()(); });
        run();
    }
    static void report(u32 unit, u32 time, u32 kind = 1, const char *alias = "") {
        pers([=] {
            ReportedUnit r{};
            r.unit_id = unit;
            r.kind = kind;
            r.alias_length = static_cast<u8>(std::strlen(alias));
            std::strncpy(r.alias, alias, sizeof r.alias - 1);
            unitrep_store_report("$PP25,x", r, 1000 + time, time);
        });
    }
    static u8 track(u32 unit) {
        u8 r = 0;
        pers([&] { r = unitrep_track_unit(UNITREP_BY_UNIT, unit, nullptr); });
        return r;
    }
    static u8 slot_of(u32 unit) {
        u8 s = 0;
        pers([&] { s = unitrep_find_row(UNITREP_LIST_UNIT, unit); });
        return s;
    }
    static std::vector<u32> units() {
        std::vector<u32> v;
        pers([&] {
            for (u8 i = 0; i < UNITREP_SLOTS; ++i) {
                v.push_back(unitrep_slot(i)->in_use != 0 ? unitrep_slot(i)->unit_id : 0);
            }
        });
        return v;
    }
};

TEST_F(UnitrepTest, WithoutTrackedUnitsTheTrackedViewHasOneEmptyRow) {
    u16 rows = 0;
    u8 flags = 0;
    u32 unit = 7;
    u32 len = 9;
    char name[40] = "x";
    u8 slot = 0;
    pers([&] {
        rows = unitrep_tracked_row_count();
        slot = unitrep_get_tracked_row(0, sizeof name, name, &len, &flags, &unit);
    });
    EXPECT_EQ(rows, 1u);
    EXPECT_EQ(slot, UNITREP_NONE);
    EXPECT_EQ(flags, 0x21);
    EXPECT_EQ(unit, 0u);
    EXPECT_EQ(len, 0u);
    EXPECT_STREQ(name, "");
}

TEST_F(UnitrepTest, AReportReplacesItsUnitsSlotAndAFullStoreReusesTheOldestUntrackedSlot) {
    report(1001, 10, 1, "Truck 7");
    report(1002, 11);
    report(1001, 12, 3);
    EXPECT_EQ(units()[0], 1001u);
    EXPECT_EQ(units()[1], 1002u);
    EXPECT_EQ(units()[2], 0u);  // the unit kept its one slot
    pers([] {
        EXPECT_EQ(unitrep_slot(0)->receive_time, 12u);
        EXPECT_EQ(unitrep_slot(0)->kind, 3u);
        EXPECT_STREQ(unitrep_slot(0)->alias, "");  // the new report had no name
        EXPECT_STREQ(unitrep_slot(0)->text, "$PP25,x");
    });

    // A hole before the unit's slot (a removed report) does not give the unit a second slot.
    pers([] { unitrep_slot_reset(0); });
    report(1002, 13);
    EXPECT_EQ(units()[0], 0u);
    EXPECT_EQ(slot_of(1002), 1u);
    report(1001, 14);  // the hole is taken by a unit without a slot
    EXPECT_EQ(units()[0], 1001u);

    // 20 slots in use, the first 10 units tracked (their slots hold the oldest reports).
    for (u32 u = 1003; u <= 1020; ++u) {
        report(u, 20 + u - 1003);
    }
    for (u32 u = 1001; u <= 1010; ++u) {
        ASSERT_EQ(track(u), UNITREP_OK) << u;
    }
    report(2000, 100);
    EXPECT_EQ(slot_of(1011), UNITREP_NONE);  // the oldest untracked report went
    EXPECT_EQ(slot_of(2000), 10u);
    for (u32 u = 1001; u <= 1010; ++u) {
        EXPECT_NE(slot_of(u), UNITREP_NONE) << u;
    }

    // An older report than the slot's own is stored all the same, and recorded.
    evlog_test_clear();
    report(2000, 50);
    EXPECT_TRUE(evlog_test_seen(UNITREP_EVLOG_OLDER));
    EXPECT_EQ(slot_of(2000), 10u);
}

TEST_F(UnitrepTest, TheTrackChecksAnswerTheirCodes) {
    report(1001, 10);
    struct Case {
        u32 kind;
        u32 value;
        u8 expected;
        u32 unit_out;
    };
    const Case cases[] = {
        {UNITREP_BY_UNIT, 0, UNITREP_INVALID_ID, 0},
        {UNITREP_BY_UNIT, 0xFFFFFF, UNITREP_INVALID_ID, 0},
        {UNITREP_BY_UNIT, 500, UNITREP_INVALID_ID, 0},  // the radio's own id given as a number
        {UNITREP_BY_UNIT, 77, UNITREP_OK, 77},
        {UNITREP_BY_SLOT, 0, UNITREP_OK, 1001},
        {UNITREP_BY_SLOT, 1, UNITREP_BAD_REQUEST, 0},   // a free slot
        {UNITREP_BY_SLOT, 10, UNITREP_BAD_REQUEST, 0},  // at the row limit
        {3, 1001, UNITREP_BAD_REQUEST, 0},
    };
    for (const Case &c : cases) {
        u8 r = 0xEE;
        u32 unit = 0xEE;
        pers([&] { r = unitrep_check_track_request(c.kind, c.value, nullptr, &unit); });
        EXPECT_EQ(r, c.expected) << c.kind << " " << c.value;
        EXPECT_EQ(unit, c.unit_out) << c.kind << " " << c.value;
    }
    EXPECT_TRUE(evlog_test_seen(UNITREP_EVLOG_BAD_REQUEST));

    u8 r = 0;
    pers([&] { r = unitrep_track_unit(UNITREP_BY_SLOT, 0, nullptr); });
    EXPECT_EQ(r, UNITREP_OK);
    EXPECT_EQ(track(1001), UNITREP_ALREADY);
    for (u32 u = 1; u <= 9; ++u) {
        ASSERT_EQ(track(u), UNITREP_OK);
    }
    EXPECT_EQ(track(10), UNITREP_FULL);
    u8 flags = 0;
    pers([&] { unitrep_get_tracked_row(0, 0, nullptr, nullptr, &flags, nullptr); });
    EXPECT_EQ(flags, 0x02);  // a tracked unit without a position report; the list is full
}

TEST_F(UnitrepTest, TrackingKeepsReportsAndUntrackingMovesThemToTheOtherView) {
    report(1001, 10, 1, "Truck 7");
    EXPECT_EQ(track(1001), UNITREP_OK);
    EXPECT_EQ(track(1002), UNITREP_OK);  // no report yet: a placeholder
    EXPECT_EQ(g_changed, (std::vector<u8>{1, 1}));

    u16 tracked = 0;
    u16 other = 0;
    u16 all = 0;
    char name[40];
    u32 len = 0;
    u8 flags = 0;
    u32 unit = 0;
    pers([&] {
        tracked = unitrep_tracked_row_count();
        other = unitrep_count_other_rows();
        all = unitrep_count_all_rows();
        // Most recently added first: 1002 (placeholder), then 1001 with its position report.
        unitrep_get_tracked_row(1, sizeof name, name, &len, &flags, &unit);
    });
    EXPECT_EQ(tracked, 2u);
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(all, 1u);  // the placeholder is not counted
    EXPECT_STREQ(name, "Truck 7");
    EXPECT_EQ(len, 7u);
    EXPECT_EQ(flags, 0x13);
    EXPECT_EQ(unit, 1001u);

    u8 r = 0;
    pers([&] { r = unitrep_untrack_slot(unitrep_find_row(UNITREP_LIST_UNIT, 1001)); });
    EXPECT_EQ(r, UNITREP_OK);
    pers([&] {
        other = unitrep_count_other_rows();
        unitrep_get_other_row(0, sizeof name, name, &len, &flags, &unit);
    });
    EXPECT_EQ(other, 1u);
    EXPECT_EQ(unit, 1001u);
    EXPECT_EQ(flags, 0x10);
    pers([&] { r = unitrep_untrack_slot(unitrep_find_row(UNITREP_LIST_UNIT, 1001)); });
    EXPECT_EQ(r, UNITREP_REMOVE_FAILED);  // no longer tracked
    pers([&] { r = unitrep_untrack_slot(UNITREP_NONE); });
    EXPECT_EQ(r, UNITREP_REMOVE_FAILED);
    EXPECT_EQ(g_changed, (std::vector<u8>{1, 1, 0}));

    // A row the view has not got is recorded; the name is empty.
    evlog_test_clear();
    pers([&] { r = unitrep_get_all_row(5, sizeof name, name, &len, &flags, &unit); });
    EXPECT_EQ(r, UNITREP_NONE);
    EXPECT_STREQ(name, "");
    EXPECT_TRUE(evlog_test_seen(UNITREP_EVLOG_NO_ROW));
}

TEST_F(UnitrepTest, TheReportViewsCountNewestFirstUpToTheRowLimit) {
    for (u32 u = 1; u <= 12; ++u) {
        report(100 + u, u);  // 112 is the newest
    }
    EXPECT_EQ(track(5000), UNITREP_OK);  // a placeholder sorts after every report
    u16 all = 0;
    std::vector<u32> rows;
    pers([&] {
        all = unitrep_count_all_rows();
        for (u32 i = 0; i < all; ++i) {
            u32 unit = 0;
            unitrep_get_all_row(i, 0, nullptr, nullptr, nullptr, &unit);
            rows.push_back(unit);
        }
    });
    EXPECT_EQ(all, 10u);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows.front(), 112u);
    EXPECT_EQ(rows.back(), 103u);
    EXPECT_EQ(units()[12], 5000u);
    EXPECT_EQ(units()[13], 0u);
}

TEST_F(UnitrepTest, TheTrackedListSurvivesARestartAndClearingEmptiesItAndTheStore) {
    EXPECT_EQ(track(11), UNITREP_OK);
    EXPECT_EQ(track(22), UNITREP_OK);
    report(33, 5);
    pers([] { unitrep_init(); });  // a restart forgets the reports, not the list
    EXPECT_EQ(units()[0], 22u);
    EXPECT_EQ(units()[1], 11u);
    EXPECT_EQ(units()[2], 0u);
    pers([] {
        EXPECT_EQ(unitrep_tracked_count(), 2u);
        EXPECT_TRUE(unitrep_slot_is_placeholder(0));
        EXPECT_TRUE(unitrep_slot_is_tracked(1));
    });

    g_changed.clear();
    pers([] { unitrep_clear_all(); });
    EXPECT_EQ(g_changed, (std::vector<u8>{0}));
    EXPECT_EQ(units(), std::vector<u32>(UNITREP_SLOTS, 0));
    u32 stored[UNITREP_TRACK_MAX] = {1};
    nv_read(UNITREP_NV_ITEM, stored, sizeof stored);
    for (u32 id : stored) {
        EXPECT_EQ(id, 0u);
    }
    pers([] { unitrep_init(); });
    pers([] { EXPECT_EQ(unitrep_tracked_count(), 0u); });
}

TEST_F(UnitrepTest, WithoutTheNvStoreTheListDoesNotChange) {
    EXPECT_EQ(track(11), UNITREP_OK);
    nv_test_unload();
    g_changed.clear();
    EXPECT_EQ(track(22), UNITREP_BAD_REQUEST);
    u8 r = 0;
    pers([&] {
        EXPECT_EQ(unitrep_tracked_count(), 1u);
        EXPECT_FALSE(unitrep_is_tracked(22));
        r = unitrep_untrack_slot(unitrep_find_row(UNITREP_LIST_UNIT, 11));
    });
    EXPECT_EQ(r, UNITREP_REMOVE_FAILED);
    pers([] { EXPECT_TRUE(unitrep_is_tracked(11)); });
    EXPECT_TRUE(g_changed.empty());
    nv_test_load_from(false, erased_image, nullptr);  // for the teardown
}

// A 0x2C40 report message as the location side sends it.
std::vector<u8> report_message(u32 unit, u32 kind, const char *text, u8 last = 1, u8 ignore = 0,
                               const char *alias = "") {
    const u32 n = static_cast<u32>(std::strlen(text));
    std::vector<u8> m(89 + n, 0);
    const u16 length = static_cast<u16>(m.size());
    const u16 id = 0x2C40;
    std::memcpy(m.data(), &length, 2);
    std::memcpy(m.data() + 2, &id, 2);
    std::memcpy(m.data() + 8, &unit, 4);
    m[12] = static_cast<u8>(std::strlen(alias));
    std::memcpy(m.data() + 13, alias, std::strlen(alias));
    std::memcpy(m.data() + 80, &kind, 4);
    m[84] = last;
    m[85] = ignore;
    std::memcpy(m.data() + 86, text, n);
    return m;
}

std::vector<u8> request_message(u32 op, u32 value) {
    std::vector<u8> m(32, 0);
    const u16 length = 32;
    const u16 id = 0x1CFD;
    std::memcpy(m.data(), &length, 2);
    std::memcpy(m.data() + 2, &id, 2);
    be32_put(m.data() + 12, op);
    be32_put(m.data() + 16, value);
    return m;
}

TEST_F(UnitrepTest, ReportsAreStoredOrJoinedAndIgnoredOnesHaveNoEffect) {
    std::vector<std::vector<u8>> ms = {
        report_message(1001, 1, "$PP25,RMC", 1, 0, "Truck"),
        report_message(1002, 1, "$PP25,x", 1, 1),  // ignored
        report_message(1003, 2, "one,", 0),
        report_message(1003, 2, "two,", 0),
        report_message(1003, 2, "three", 1),
        report_message(1003, 2, "next", 0),
    };
    std::vector<std::string> long_texts;
    pers([&] {
        for (auto &m : ms) {
            unitrep_on_report(reinterpret_cast<TaskMessage *>(m.data()));
            const char *t = unitrep_get_long_text();
            long_texts.push_back(t != nullptr ? t : "");
        }
    });
    EXPECT_EQ(g_store_changes, 1u);
    EXPECT_EQ(units()[0], 1001u);
    EXPECT_EQ(units()[1], 0u);  // neither the ignored report nor the text parts took a slot
    pers([] {
        EXPECT_STREQ(unitrep_slot(0)->alias, "Truck");
        EXPECT_STREQ(unitrep_slot(0)->text, "$PP25,RMC");
        EXPECT_EQ(unitrep_slot(0)->kind, 1u);
    });
    EXPECT_EQ(long_texts[4], "one,two,three");
    EXPECT_EQ(long_texts[5], "next");  // a new text after the last part

    // Parts from the air cannot grow the text past 4 KB: the part that would is dropped.
    const std::string big(3000, 'a');
    ms = {report_message(9, 2, big.c_str(), 0), report_message(9, 2, big.c_str(), 0)};
    evlog_test_clear();
    size_t held = 0;
    pers([&] {
        for (auto &m : ms) {
            unitrep_on_report(reinterpret_cast<TaskMessage *>(m.data()));
        }
        held = std::strlen(unitrep_get_long_text());
    });
    EXPECT_EQ(held, 4u + 3000u);
    EXPECT_TRUE(evlog_test_seen(UNITREP_EVLOG_LONG_TEXT));
}

TEST_F(UnitrepTest, TrackRequestsAreAnsweredWithNoticesAndOp2EmptiesOnlyTheFirstTenSlots) {
    for (u32 u = 1; u <= 12; ++u) {
        report(100 + u, u);  // slots 0 to 11
    }
    std::vector<std::vector<u8>> ms = {request_message(0, 777), request_message(0, 500),
                                       request_message(11, 777), request_message(11, 777),
                                       request_message(2, 112), request_message(2, 103)};
    pers([&] {
        for (auto &m : ms) {
            unitrep_on_request(reinterpret_cast<TaskMessage *>(m.data()));
        }
    });
    EXPECT_EQ(slot_of(112), 11u);  // beyond the first ten slots: kept
    EXPECT_EQ(units()[2], 0u);     // unit 103's report deleted
    const std::vector<std::pair<u32, u8>> expected = {
        {6, UNITREP_OK}, {7, UNITREP_INVALID_ID}, {8, UNITREP_OK}, {9, UNITREP_REMOVE_FAILED}};
    EXPECT_EQ(g_notices, expected);
    EXPECT_EQ(g_store_changes, 0u);
}

}  // namespace
