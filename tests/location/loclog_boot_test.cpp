// tests/location/loclog_boot_test.cpp: the LOCATION log of the booted radio: the first usable fix
// and its loss each take a record in "SMLOG/1/LOCATION-1" (the low milliseconds, the position,
// fix valid, receiver delivering), read back from the flash file system on the host.
#include <gtest/gtest.h>

#include <vector>

#include "instrumentation/smlog.h"
#include "location/gps_fix.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/fsinspect.h"
#include "sim/supervisor.h"
#include "storage/fs_volume.h"
#include "storage/lbm.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/support/booted.h"

namespace {

constexpr u32 L = 21;  // LOCATION's record length: 7 header bytes and the body

int fix_then_no_fix() {
    fsclient::wait_ready();
    in_task(TASK_PERS, [] {
        smlog_engine_init();
        smlog_set_category_enabled(6, true);  // LOCATION
        smlog_write_autostart(1);
        smlog_test_reset();
        smlog_engine_init();
        return 0u;
    });
    fsclient::wait_ready();
    if (smlog_category_view(SMLOG_CAT_LOCATION).enabled == 0) {
        return -1;
    }
    in_task(TASK_PERS, [] {
        gps_fix_start(0, 0, 0, 0);
        gps_process_sentence(GPS_KIND_RMC, "$GPRMC,123456,A,4807.0380,N,01131.5210,E,012.5,084.4,090326,,");
        return 0u;
    });
    task_sleep_ms(1000);
    in_task(TASK_PERS, [] {
        gps_process_sentence(GPS_KIND_RMC, "$GPRMC,123457,V,4807.0380,N,01131.5210,E,012.5,084.4,090326,,");
        return 0u;
    });
    task_sleep_ms(200);
    while (smlog_category_view(SMLOG_CAT_LOCATION).busy != 0) {
        task_sleep_ms(10);
    }
    fsclient::wait_ready();
    return 0;
}

TEST(LoclogBoot, AUsableFixAndItsLossTakeARecordEach) {
    sim::Board board;
    ASSERT_EQ(board.boot(fix_then_no_fix).ended, sim::Ended::RETURNED);
    fsinspect::RamVolume v(fsinspect::volume_from_flash(board.flash().image(), FS_VOLUME,
                                                        lbm_volume_blocks(FS_VOLUME)));
    const auto bytes = fsinspect::cat(v.dev(), "SMLOG/1/LOCATION-1");
    ASSERT_TRUE(bytes.has_value());
    const std::vector<u8> &log = *bytes;
    ASSERT_EQ(log.size(), 2 * L + 1) << "two records back to back and the end marker";
    // The first: a valid fix from a delivering receiver; the second: the fix no longer valid.
    EXPECT_EQ(log[7 + 12], 1);
    EXPECT_EQ(log[7 + 13], 1);
    EXPECT_EQ(log[L + 7 + 12], 0);
    EXPECT_EQ(log[L + 7 + 13], 1);
    EXPECT_EQ(log[2 * L], 0xFF);
}

}  // namespace
