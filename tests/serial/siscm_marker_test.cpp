// tests/serial/siscm_marker_test.cpp: the programming marker on a booted board's flash: its state
// follows every change across counter-word boundaries, a change to the state it has costs no
// bit, and a worn-out counter keeps its state and refuses changes.
#include <gtest/gtest.h>

#include "platform/byteorder.h"
#include "serial/siscm.h"
#include "storage/flash.h"
#include "tests/otap/otap_board.h"

namespace {

int marker_changes() {
    FS_REQUIRE(siscm_marker_get() == 0);
    FS_REQUIRE(siscm_marker_changes_left() == 32736 / 2);
    FS_REQUIRE(siscm_marker_set(0));  // already 0: nothing cleared
    FS_REQUIRE(siscm_marker_changes_left() == 32736 / 2);
    for (u32 i = 1; i <= 40; ++i) {  // across two counter-word boundaries
        FS_REQUIRE(siscm_marker_set(i % 2));
        FS_REQUIRE(siscm_marker_set(i % 2));
        FS_REQUIRE(siscm_marker_get() == i % 2);
        FS_REQUIRE(siscm_marker_changes_left() == (32736 - i) / 2);
    }
    // Wear every counter word out: the state is the full count's parity, and it stays.
    const u32 end = 1u << flash_region_block_shift(FLASH_REGION_PLATFORM);
    const u8 zero[2] = {0, 0};
    for (u32 k = 0; k < 2046; ++k) {
        FS_REQUIRE(flash_program(FLASH_REGION_PLATFORM, 0, end - 6 - 2 * k, 2, zero) != 0);
    }
    FS_REQUIRE(siscm_marker_get() == 0);
    FS_REQUIRE(siscm_marker_changes_left() == 0);
    FS_REQUIRE(!siscm_marker_set(1));
    FS_REQUIRE(siscm_marker_get() == 0);
    return 0;
}

TEST(SiscmMarker, CountsChangesInClearedBits) {
    sim::Board board;
    EXPECT_TRUE(otaptest::passes(board, marker_changes));
}

}  // namespace
