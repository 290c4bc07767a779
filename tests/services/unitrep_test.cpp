// The unit report store of the PERS task: the choice of a slot for a report, the tracked-unit
// list (its checks, NV item 104 and the restart), the clearing of the whole store and the list
// views' counts and rows.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "callctl/chan_ctx.h"
#include "location/gps_fix.h"
#include "location/gps_geo.h"
#include "location/loc_unitpos.h"
#include "callctl/chan_record.h"
#include "services/unitrep.h"
#include "platform/byteorder.h"
#include "storage/config_db.h"
#include "storage/nv_store.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

std::vector<u8> g_changed;  // byte 8 of each tracked-units-changed message
u32 g_store_changes;
std::vector<std::pair<u32, u8>> g_notices;  // 0x1CFF: code, result
std::vector<std::vector<u8>> g_views;       // 0x1CFE
std::vector<std::vector<u8>> g_reports;     // 0x1430
std::vector<std::vector<u8>> g_positions;   // 0x1CFB

class UnitrepTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        db_init(true);  // no configuration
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
            } else if (m->id == UNITREP_MSG_VIEW) {
                g_views.emplace_back(b, b + m->length);
            } else if (m->id == UNITREP_MSG_TRACKED_REPORTS) {
                g_reports.emplace_back(b, b + m->length);
            } else if (m->id == LOC_UNITPOS_MSG) {
                g_positions.emplace_back(b, b + m->length);
            }
        });
        g_changed.clear();
        g_store_changes = 0;
        g_notices.clear();
        g_views.clear();
        g_reports.clear();
        g_positions.clear();
        chan_ctx_publish(ChannelContext{});
        pers([] {
            cp_set_chan_unit_id(500);
            unitrep_reset_for_tests();
            unitrep_init();
            loc_unitpos_reset_for_tests();
            gps_fix_reset_for_tests();
        });
    }
    void TearDown() override {
        pers([] {
            unitrep_reset_for_tests();
            loc_unitpos_reset_for_tests();
            gps_fix_reset_for_tests();
        });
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

// The position view and its operations.

const char kUnitText[] =
    "$PP25,$GPRMC,101500,A,4807.5000,N,01132.0000,E,003.0,045.0,090324,,*00"
    "$GPGGA,101500,4807.5000,N,01132.0000,E,1,07,1.1,520.0,M,46.9,M,,*00";

// This radio's own fix, as the receiver would give it.
void own_fix() {
    gps_fix_start(0, 0, 0, 0);
    gps_process_sentence(GPS_KIND_RMC, "$GPRMC,101500,A,4807.0380,N,01131.5210,E,000.0,000.0,090324,,*00");
}

void deliver(std::vector<u8> m) {
    static std::vector<u8> held;
    held = std::move(m);
    msg_post_call(TASK_PERS, [](void *) {
        const auto *head = reinterpret_cast<TaskMessage *>(held.data());
        if (head->id == 0x2C40) {
            unitrep_on_report(const_cast<TaskMessage *>(head));
        } else {
            unitrep_on_request(const_cast<TaskMessage *>(head));
        }
    });
    kernel_run_until_blocked();
}

struct ViewFields {
    u32 trigger, unit, status, distance, age;
    u16 bearing;
    u8 valid, trackable, rmc, gga;
    std::string label;
    std::vector<u8> time;
};
ViewFields view(const std::vector<u8> &m) {
    ViewFields v{};
    v.trigger = be32_get(m.data() + 12);
    v.unit = be32_get(m.data() + 16);
    v.label.assign(reinterpret_cast<const char *>(m.data() + 22), m[20]);
    v.trackable = m[21];
    v.status = be32_get(m.data() + 124);
    v.time.assign(m.begin() + 128, m.begin() + 134);
    v.valid = m[192];
    v.distance = be32_get(m.data() + 196);
    v.bearing = be16_get(m.data() + 200);
    v.age = be32_get(m.data() + 204);
    v.rmc = m[208];
    v.gga = m[209];
    return v;
}

TEST_F(UnitrepTest, AReportWithAPositionIsViewedWithDistanceBearingAndAge) {
    pers(own_fix);
    deliver(report_message(1001, 1, kUnitText, 1, 0, "Truck"));
    kernel_advance_ms(3000);
    run();
    deliver(report_message(1002, 1, "$PP25,no position here", 1, 0, "1002"));
    deliver(report_message(1003, 4, kUnitText));  // kind 4: stored, not viewed
    ASSERT_EQ(g_views.size(), 2u);

    GpsFix unit_fix{};
    GpsFix own{};
    pers([&] {
        nmea_parse_fix_parts(std::strstr(kUnitText, "RMC") + 3, std::strstr(kUnitText, "GGA") + 3,
                             &unit_fix);
        (void)gps_get_current_fix(&own);
    });
    ViewFields a = view(g_views[0]);
    EXPECT_EQ(a.trigger, UNITREP_VIEW_REPORT);
    EXPECT_EQ(a.unit, 1001u);
    EXPECT_EQ(a.label, "Truck\n1001");
    EXPECT_EQ(a.trackable, 1);
    EXPECT_EQ(a.status, GPS_STATUS_VALID);
    EXPECT_EQ(a.time, (std::vector<u8>{10, 15, 0, 24, 3, 9}));
    EXPECT_EQ(a.valid, 1);
    EXPECT_EQ(a.distance, static_cast<u32>(gps_fix_distance(&unit_fix, &own)));
    EXPECT_EQ(a.bearing, gps_fix_bearing(&own, &unit_fix));
    EXPECT_GT(a.distance, 700u);  // about 0.46' north and 0.48' east: some 1 km north-east
    EXPECT_LT(a.distance, 1300u);
    EXPECT_GT(a.bearing, 20u);
    EXPECT_LT(a.bearing, 60u);
    EXPECT_EQ(a.age, 0u);
    EXPECT_EQ(a.rmc, 1);
    EXPECT_EQ(a.gga, 1);
    EXPECT_EQ(be16_get(g_views[0].data() + 134), 48u);  // the latitude degrees and minutes, big-endian
    EXPECT_EQ(be16_get(g_views[0].data() + 136), 7u);

    // No RMC or GGA: no position, no distance, time bytes 0; a name equal to the id is one line.
    ViewFields b = view(g_views[1]);
    EXPECT_EQ(b.status, GPS_STATUS_UNDETERMINED);
    EXPECT_EQ(b.valid, 0);
    EXPECT_EQ(b.time, std::vector<u8>(6, 0));
    EXPECT_EQ(b.age, 0u);
    EXPECT_EQ(b.label, "1002");

    // The own unit id is not one the list may take.
    g_views.clear();
    deliver(report_message(500, 1, kUnitText));
    ASSERT_EQ(g_views.size(), 1u);
    EXPECT_EQ(view(g_views[0]).trackable, 0);
}

TEST_F(UnitrepTest, FollowingRefreshesTheUnitsViewEverySecondAndFiltersOtherUnits) {
    deliver(report_message(2001, 1, kUnitText));
    deliver(request_message(0, 2002));  // tracked: a placeholder slot without a report
    g_views.clear();
    deliver(request_message(7, 2001));
    ASSERT_EQ(g_views.size(), 1u);
    EXPECT_EQ(view(g_views[0]).trigger, UNITREP_VIEW_FOLLOW);
    for (int i = 0; i < 3; ++i) {
        kernel_advance_ms(i == 0 ? 1050 : 1000);  // the first tick comes a tick after the second
        run();
    }
    ASSERT_EQ(g_views.size(), 4u);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(view(g_views[i]).trigger, UNITREP_VIEW_REFRESH);
        EXPECT_EQ(view(g_views[i]).unit, 2001u);
        // The same report, a second older each time (give or take the second it came in).
        EXPECT_GE(view(g_views[i]).age + 1, i);
        EXPECT_LE(view(g_views[i]).age, i);
    }

    // While following 2001, another unit's report is stored and counted but not viewed.
    const u32 changes = g_store_changes;
    deliver(report_message(2003, 1, kUnitText));
    EXPECT_EQ(g_store_changes, changes + 1);
    EXPECT_EQ(slot_of(2003) != UNITREP_NONE, true);
    EXPECT_EQ(g_views.size(), 4u);

    // Switching to the placeholder's unit (operation 6 by slot): status 3, no age.
    g_views.clear();
    deliver(request_message(6, 0x100 | slot_of(2002)));
    ASSERT_EQ(g_views.size(), 1u);
    EXPECT_EQ(view(g_views[0]).unit, 2002u);
    EXPECT_EQ(view(g_views[0]).status, GPS_STATUS_UNDETERMINED);
    EXPECT_EQ(view(g_views[0]).age, 0xFFFFFFFFu);
    deliver(request_message(6, 255));  // no slot: nothing changes
    EXPECT_EQ(g_views.size(), 1u);

    // Stopping: no refresh, and every unit's reports are viewed again.
    deliver(request_message(8, 0));
    kernel_advance_ms(3000);
    run();
    EXPECT_EQ(g_views.size(), 1u);
    deliver(report_message(2003, 1, kUnitText));
    ASSERT_EQ(g_views.size(), 2u);
    EXPECT_EQ(view(g_views[1]).unit, 2003u);
    pers([] { EXPECT_FALSE(unitrep_following()); });
}

TEST_F(UnitrepTest, LocatingAwaitsTheUnitOnlyOnAConventionalNetworkThatAllowsIt) {
    deliver(report_message(3001, 3, "$PP25,status"));
    ChannelContext trunked{};
    trunked.network_type = 3;
    trunked.net_locate = 1;
    chan_ctx_publish(trunked);
    deliver(request_message(13, 3001));
    pers([] { EXPECT_EQ(unitrep_awaited_unit(), 0u); });
    ChannelContext off{};
    chan_ctx_publish(off);  // conventional, locate setting 0
    deliver(request_message(13, 3001));
    pers([] { EXPECT_EQ(unitrep_awaited_unit(), 0u); });
    EXPECT_TRUE(g_views.empty());

    ChannelContext on{};
    on.net_locate = 1;
    chan_ctx_publish(on);
    deliver(request_message(13, 3001));  // a report of this second: shown at once
    ASSERT_EQ(g_views.size(), 1u);
    EXPECT_EQ(view(g_views[0]).trigger, UNITREP_VIEW_LOCATE);
    pers([] { EXPECT_EQ(unitrep_awaited_unit(), 3001u); });

    // The awaited unit's position report: trigger 4 from the locate, then trigger 1.
    g_views.clear();
    deliver(report_message(3001, 1, kUnitText));
    ASSERT_EQ(g_views.size(), 2u);
    EXPECT_EQ(view(g_views[0]).trigger, UNITREP_VIEW_AWAITED);
    EXPECT_EQ(view(g_views[1]).trigger, UNITREP_VIEW_REPORT);
    pers([] { EXPECT_EQ(unitrep_awaited_unit(), 0u); });

    // An old report is not shown (no programmed age limit: only this second's), but awaited.
    kernel_advance_ms(2000);
    run();
    g_views.clear();
    deliver(request_message(13, 3001));
    EXPECT_TRUE(g_views.empty());
    pers([] { EXPECT_EQ(unitrep_awaited_unit(), 3001u); });
}

TEST_F(UnitrepTest, TheTrackedReportsCarryTheirOwnTextsAndAReplayGoesToThePositionReceiver) {
    deliver(request_message(0, 4001));
    deliver(request_message(0, 4002));
    deliver(report_message(4001, 1, "$PP25,first", 1, 0, "Alpha"));
    deliver(report_message(4003, 1, "$PP25,untracked"));
    deliver(request_message(5, 0));
    ASSERT_EQ(g_reports.size(), 1u);
    // The store's slot is reused at once: the message keeps its own copy.
    deliver(request_message(2, 4001));
    const std::vector<u8> &m = g_reports[0];
    EXPECT_EQ(be32_get(m.data() + 8), 1u);
    EXPECT_EQ(be32_get(m.data() + 12), 2u);
    const u8 *rec = m.data() + unitrep_1430::RECORDS;
    EXPECT_EQ(be32_get(rec + 4), 4001u);
    EXPECT_STREQ(reinterpret_cast<const char *>(rec + 8), "Alpha");
    const u32 at = be32_get(rec + 80);
    ASSERT_GE(at, unitrep_1430::TEXTS);
    ASSERT_LT(at, m.size());
    EXPECT_STREQ(reinterpret_cast<const char *>(m.data() + at), "$PP25,first");
    // The placeholder of 4002 and the untracked 4003 are not sent.
    EXPECT_EQ(be32_get(rec + unitrep_1430::RECORD_BYTES + 4), 0u);

    // Replay: a report younger than 10 s goes to the position receiver (as from a text).
    deliver(report_message(4004, 1, kUnitText, 1, 0, "Bravo"));
    kernel_advance_ms(9000);
    run();
    deliver(request_message(15, 4004));
    ASSERT_EQ(g_positions.size(), 1u);
    EXPECT_EQ(be32_get(g_positions[0].data() + 12), LOC_UNITPOS_FROM_TEXT);
    EXPECT_EQ(be32_get(g_positions[0].data() + 16), 4004u);
    EXPECT_EQ(g_positions[0][21], 5);
    EXPECT_EQ(be32_get(g_positions[0].data() + 56), GPS_STATUS_VALID);
    kernel_advance_ms(1000);
    run();
    deliver(request_message(15, 4004));  // now 10 s old: nothing
    EXPECT_EQ(g_positions.size(), 1u);
}

}  // namespace
