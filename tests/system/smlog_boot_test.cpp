// tests/system/smlog_boot_test.cpp: the system-management log on the booted firmware under the
// supervisor, with its files on the flash file system. TEST records committed until
// "SMLOG/1/TEST-2" wraps to offset 0 with the other lap bit; the next start finds the write
// position again by its binary search, also when the newest record is the lap's last; six
// refused allocations come back as one drop report; the header's time stamp (the time of day, or
// the uptime form without a valid clock); the trunking quality log's and packet data's records
// read back from their files on the host.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "board/rtc.h"
#include "instrumentation/smlog.h"
#include "net/pdnet_sap.h"
#include "p25sig/trunking/trunk_qos.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/fsinspect.h"
#include "sim/supervisor.h"
#include "storage/lbm.h"
#include "storage/fs_volume.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/support/booted.h"
#include "tests/support/task_call.h"

namespace {

constexpr u32 L = 23;        // TEST's record length
constexpr u32 S = 46080;     // its size limit
// Records in a lap: the one at offset o with o + 2L >= S is the lap's last, without its marker.
constexpr u32 LAST = (S - 2 * L + L - 1) / L + 1;

struct Shared {
    u32 committed;     // the records the filling boot commits
    u32 offset_after;  // the write position after the records
    u8 lap_after;
    u32 offset_restart;
    u8 lap_restart;
    u8 first[L + 1];   // slot 0 after the wrap
    u8 last[L + 1];    // the lap's last slot
    u32 file_size;
    u8 drop[L];
    u8 stamped[L];
    u32 offset_third;  // the write position found by the start after that
    u8 lap_third;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

void enable_test_category() {
    in_task(TASK_PERS, [] {
        smlog_engine_init();  // the start's own, when it has not come yet: the defaults are copied
        smlog_set_category_enabled(3, true);
        smlog_write_autostart(1);
        smlog_test_reset();
        smlog_engine_init();
        return 0u;
    });
    fsclient::wait_ready();
}

// Commits one TEST record with the bytes a, b, c, waiting for a free record.
void commit_test(u8 a, u8 b, u8 c) {
    for (;;) {
        u8 *cursor = nullptr;
        SmLogRecord *r = smlog_alloc_record(SMLOG_CAT_TEST, &cursor);
        if (r != nullptr) {
            smlog_put_u32(&cursor, 0x01020304);
            smlog_put_position(&cursor);
            smlog_put_u8(&cursor, 0);
            smlog_put_u8(&cursor, a);
            smlog_put_u8(&cursor, b);
            smlog_put_u8(&cursor, c);
            smlog_commit_record(r);
            return;
        }
        task_sleep_ms(10);
    }
}

void read_slot(u32 k, u8 *out, u32 n) {
    FileHandle *f = nullptr;
    if (fs_open(&f, "SMLOG/1/TEST-2") == 0) {
        shared()->file_size = fs_size(f);
        if ((k * L + n) <= shared()->file_size) {
            fs_read(f, k * L, n, out);
        }
        fs_close(&f);
    }
}

int fill_until_the_wrap() {
    fsclient::wait_ready();
    enable_test_category();
    if (smlog_category_view(SMLOG_CAT_TEST).enabled == 0) {
        return -1;
    }
    for (u32 i = 0; i < shared()->committed; ++i) {
        commit_test(static_cast<u8>(i >> 8), static_cast<u8>(i), 0x5A);
    }
    while (smlog_category_view(SMLOG_CAT_TEST).busy != 0) {
        task_sleep_ms(10);
    }
    fsclient::wait_ready();
    const SmLogCategoryView v = smlog_category_view(SMLOG_CAT_TEST);
    shared()->offset_after = v.write_offset;
    shared()->lap_after = v.lap;
    read_slot(0, shared()->first, L + 1);
    read_slot(LAST - 1, shared()->last, L);
    return 0;
}

int find_the_position_again() {
    fsclient::wait_ready();
    enable_test_category();
    const SmLogCategoryView v = smlog_category_view(SMLOG_CAT_TEST);
    shared()->offset_restart = v.write_offset;
    shared()->lap_restart = v.lap;
    return 0;
}

TEST(SmlogBoot, TestRecordsWrapAndTheNextStartResumesAfterTheLast) {
    *shared() = {};
    shared()->committed = LAST + 1;
    sim::Board board;
    ASSERT_EQ(board.boot(fill_until_the_wrap).ended, sim::Ended::RETURNED);
    // The lap's last record lies at 46046 (46046 + 2 x 23 >= 46080) without its marker; the one
    // after it went to offset 0 in lap 1.
    EXPECT_EQ((LAST - 1) * L, 46046u);
    EXPECT_EQ(shared()->offset_after, L);
    EXPECT_EQ(shared()->lap_after, 1u);
    EXPECT_EQ(shared()->first[0], 0x3F) << "lap 1";
    EXPECT_EQ(shared()->first[L], 0xFF) << "the end marker";
    EXPECT_EQ(shared()->first[7 + 14], LAST & 0xFF);
    EXPECT_EQ(shared()->last[0], 0x1F) << "lap 0";
    EXPECT_EQ(shared()->file_size, LAST * L) << "no marker after the lap's last record";
    ASSERT_EQ(board.boot(find_the_position_again).ended, sim::Ended::RETURNED);
    EXPECT_EQ(shared()->offset_restart, L);
    EXPECT_EQ(shared()->lap_restart, 1u);
}

// Finds the write position, writes one record and reads slot 0 back.
int restart_and_write_one() {
    find_the_position_again();
    commit_test(0xEE, 0xEE, 0xEE);
    while (smlog_category_view(SMLOG_CAT_TEST).busy != 0) {
        task_sleep_ms(10);
    }
    fsclient::wait_ready();
    read_slot(0, shared()->first, L + 1);
    return 0;
}

int third_start() {
    fsclient::wait_ready();
    enable_test_category();
    const SmLogCategoryView v = smlog_category_view(SMLOG_CAT_TEST);
    shared()->offset_third = v.write_offset;
    shared()->lap_third = v.lap;
    u8 flags = 0;
    read_slot(0, &flags, 1);  // and the file's size
    return 0;
}

// The newest record is the lap's last: the next start goes on at offset 0 in lap 1, that record
// overwrites the oldest, and the file keeps its size (one past the limit is recreated empty).
TEST(SmlogBoot, ARestartAfterTheLapsLastRecordGoesOnAtOffsetZeroInTheOtherLap) {
    *shared() = {};
    shared()->committed = LAST;
    sim::Board board;
    ASSERT_EQ(board.boot(fill_until_the_wrap).ended, sim::Ended::RETURNED);
    ASSERT_EQ(shared()->offset_after, 0u);
    ASSERT_EQ(shared()->lap_after, 1u);
    ASSERT_EQ(shared()->file_size, LAST * L);
    ASSERT_EQ(board.boot(restart_and_write_one).ended, sim::Ended::RETURNED);
    EXPECT_EQ(shared()->offset_restart, 0u);
    EXPECT_EQ(shared()->lap_restart, 1u);
    EXPECT_EQ(shared()->first[0], 0x3F) << "lap 1";
    EXPECT_EQ(shared()->first[7 + 14], 0xEE);
    EXPECT_EQ(shared()->first[L], 0xFF) << "the end marker";
    EXPECT_EQ(shared()->file_size, LAST * L);
    ASSERT_EQ(board.boot(third_start).ended, sim::Ended::RETURNED);
    EXPECT_EQ(shared()->offset_third, L);
    EXPECT_EQ(shared()->lap_third, 1u);
    EXPECT_EQ(shared()->file_size, LAST * L) << "not recreated";
}

// Six allocations refused (all five records taken), then a release: one drop report with the
// count 6 and bit 4 of its flags clear. Then a record written at a set time of day.
int drops_and_stamps() {
    fsclient::wait_ready();
    enable_test_category();
    static SmLogRecord *held[SMLOG_RECORDS];
    static u32 refused;
    in_task(TASK_PERS, [] {
        u8 *cursor = nullptr;
        for (SmLogRecord *&r : held) {
            r = smlog_alloc_record(SMLOG_CAT_TEST, &cursor);
        }
        for (int i = 0; i < 6; ++i) {
            refused += smlog_alloc_record(SMLOG_CAT_TEST, &cursor) == nullptr ? 1 : 0;
        }
        for (SmLogRecord *r : held) {
            u8 *c = nullptr;
            (void)c;
            smlog_commit_record(r);
        }
        return 0u;
    });
    while (smlog_category_view(SMLOG_CAT_TEST).busy != 0) {
        task_sleep_ms(10);
    }
    fsclient::wait_ready();
    // The drop report follows the five records.
    read_slot(5, shared()->drop, L);
    // 2026-12-14 23:59:59 UTC, set from the GPS receiver's side or not: source 2 unless flagged.
    in_task(TASK_PERS, [] {
        struct tm tm {};
        tm.tm_year = 126;
        tm.tm_mon = 11;
        tm.tm_mday = 14;
        tm.tm_hour = 23;
        tm.tm_min = 59;
        tm.tm_sec = 59;
        rtc_set_time(&tm);
        return 0u;
    });
    commit_test(1, 2, 3);
    while (smlog_category_view(SMLOG_CAT_TEST).busy != 0) {
        task_sleep_ms(10);
    }
    fsclient::wait_ready();
    read_slot(6, shared()->stamped, L);
    return static_cast<int>(refused);
}

TEST(SmlogBoot, ADropReportCountsTheRefusalsAndTheHeaderCarriesTheTimeOfDay) {
    *shared() = {};
    sim::Board board;
    const sim::Boot b = board.boot(drops_and_stamps);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code, 6u);
    EXPECT_EQ(shared()->drop[0], 0x0F) << "a drop report in lap 0";
    EXPECT_EQ(shared()->drop[7], 0u);
    EXPECT_EQ(be16_get(shared()->drop + 8), 6u);
    // Word 1: source 2, year 26, month 12; word 2: day 14, hour 23, minute 59; word 3: second 59
    // (or the next second, the time of the write).
    const u8 *h = shared()->stamped;
    EXPECT_EQ(h[0], 0x1F);
    EXPECT_EQ(be16_get(h + 1), (2u << 14) | (26u << 4) | 12u);
    const u16 w2 = be16_get(h + 3);
    const u16 w3 = be16_get(h + 5);
    EXPECT_TRUE((w2 == ((14u << 11) | (23u << 6) | 59u) && w3 == (59u << 10)) ||
                (w2 == ((15u << 11) | 0u) && w3 == 0))
        << std::hex << w2 << " " << w3;
    EXPECT_EQ(h[7 + 13], 1u);
}

}  // namespace

// ---- the landed writers ---------------------------------------------------------------------------

namespace {

int landed_writers() {
    fsclient::wait_ready();
    in_task(TASK_PERS, [] {
        smlog_engine_init();
        smlog_set_category_enabled(0, true);  // P25_TRUNK_QOS
        smlog_set_category_enabled(4, true);  // PACKET_DATA
        smlog_write_autostart(1);
        smlog_test_reset();
        smlog_engine_init();
        return 0u;
    });
    fsclient::wait_ready();
    in_task(TASK_CP, [] {
        qos_log_write(QOS_EV_TRAFFIC_QUALITY);
        pdnet_log_traffic(1, 300);
        return 0u;
    });
    for (u32 c : {u32{SMLOG_CAT_P25_TRUNK_QOS}, u32{SMLOG_CAT_PACKET_DATA}}) {
        while (smlog_category_view(c).busy != 0) {
            task_sleep_ms(10);
        }
    }
    fsclient::wait_ready();
    return 0;
}

std::vector<u8> file_of(sim::Board &board, const char *path) {
    fsinspect::RamVolume v(fsinspect::volume_from_flash(board.flash().image(), FS_VOLUME,
                                                        lbm_volume_blocks(FS_VOLUME)));
    const auto bytes = fsinspect::cat(v.dev(), path);
    return bytes.has_value() ? *bytes : std::vector<u8>{};
}

}  // namespace

TEST(SmlogBoot, TheTrunkingQualityLogAndPacketDataWriteRecordsInTheirFiles) {
    sim::Board board;
    ASSERT_EQ(board.boot(landed_writers).ended, sim::Ended::RETURNED);
    const std::vector<u8> qos = file_of(board, "SMLOG/1/P25_TRUNK_QOS-2");
    ASSERT_EQ(qos.size(), 75u + 1) << "one record and its end marker";
    EXPECT_EQ(qos[0], 0x1F);
    const u8 no_position[8] = {0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0};
    EXPECT_EQ(std::memcmp(qos.data() + 7 + 4, no_position, 8), 0);
    EXPECT_EQ(qos[7 + 12], QOS_EV_TRAFFIC_QUALITY);
    EXPECT_EQ(qos[75], 0xFF);
    const std::vector<u8> pd = file_of(board, "SMLOG/1/PACKET_DATA-1");
    ASSERT_EQ(pd.size(), 14u + 1);
    EXPECT_EQ(pd[0], 0x1F);
    EXPECT_EQ(pd[7 + 4], 1u);
    EXPECT_EQ(be16_get(pd.data() + 7 + 5), 300u);
}
