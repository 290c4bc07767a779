// tests/board/platform_table_test.cpp: node codes and slots, and the platform table.
#include "board/platform_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "board/platform.h"
#include "runtime/identity.h"

namespace {

// ---- node codes and the platform table ---------------------------------------------------------

TEST(PlatformTable, NodeCodesAndSlots) {
    const u8 node_by_type[] = {12, 8, 7, 9, 10, 11, 12, 12};  // types 0 to 7
    for (u8 type = 0; type < sizeof node_by_type; ++type) {
        EXPECT_EQ(board_platform_code(type), node_by_type[type]) << "type " << int{type};
    }
    EXPECT_EQ(board_platform_code(0xFF), 12);
    const u8 slot_by_node[] = {6, 6, 6, 6, 6, 6, 6, 2, 1, 3, 4, 5, 6, 6};  // nodes 0 to 13
    for (u8 node = 0; node < sizeof slot_by_node; ++node) {
        EXPECT_EQ(board_platform_slot(node), slot_by_node[node]) << "node " << int{node};
    }
    EXPECT_EQ(board_platform_slot(0xFF), 6);
    // This board is type 1: node 8, slot 1, unit 0, sub-address 0.
    EXPECT_EQ(board_platform_type(), 1);
    EXPECT_EQ(board_local_platform(), 8);
    EXPECT_EQ(board_platform_slot(board_local_platform()), 1);
    EXPECT_EQ(board_is_local_platform(8), 1);
    EXPECT_EQ(board_is_local_platform(7), 0);
    EXPECT_EQ(board_local_sub_id(), 0);
    EXPECT_EQ(board_unit_index(), 0);
}

TEST(PlatformTable, FilledWithThisBoardOnly) {
    EXPECT_EQ(board_platforms_ready(), 0);
    EXPECT_EQ(board_platform_product(1), nullptr) << "nothing before the table is filled";
    board_set_product_code("VRXL4-TEST-PRODUCT-CODE-31-CHARS-AND-MORE");
    sys_set_build_name("ABC", "1.02.03.0004");
    board_platforms_init();
    EXPECT_EQ(board_platforms_ready(), 1);
    ASSERT_NE(board_platform_product(1), nullptr);
    EXPECT_STREQ(board_platform_product(1), board_product_code());
    EXPECT_EQ(std::strlen(board_platform_product(1)), 31u);
    EXPECT_STREQ(board_platform_hostname(1), "ABC_1.02.03.0004");
    EXPECT_EQ(board_platform_product(2), nullptr);
    EXPECT_EQ(board_platform_hostname(2), nullptr);

    // A report about another platform finds no entry of its slot: the table stays as it is.
    u8 report[BOARD_PLATFORM_REPORT_BYTES] = {};
    report[BOARD_REPORT_NODE_OFFSET] = 7;
    const u32 kind = BOARD_REPORT_BUILD_NAME;
    std::memcpy(report + BOARD_REPORT_KIND_OFFSET, &kind, sizeof kind);
    std::memset(report + BOARD_REPORT_TEXT_OFFSET, 'x', BOARD_PLATFORM_REPORT_BYTES - 18);
    board_platform_update(report);
    EXPECT_EQ(board_platform_hostname(2), nullptr);
    EXPECT_STREQ(board_platform_hostname(1), "ABC_1.02.03.0004");
}

}  // namespace
