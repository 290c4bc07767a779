// tests/runtime/identity_test.cpp: board identity and the firmware build name: the defaults
// before the factory block and the image label are read, and the bounds of every field.
#include "runtime/identity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Identity, DefaultsBeforeTheFactoryBlockAndTheImageLabel) {
    EXPECT_STREQ(board_product_code(), "VRXL4");
    EXPECT_EQ(board_serial_number(), 0u);
    char date[BOARD_BUILD_DATE_BYTES];
    std::memset(date, 'x', sizeof date);
    EXPECT_EQ(board_build_date(date), 0) << "no date: callers show their own text";
    EXPECT_STREQ(date, "");
    u8 bt[BOARD_BT_ADDRESS_BYTES];
    std::memset(bt, 0xAA, sizeof bt);
    board_bt_address(bt);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bt), sizeof bt), std::string(6, '\0'));
    EXPECT_STREQ(sys_get_build_base(), "H");
    EXPECT_STREQ(sys_get_build_name(), "HUnknown");
    EXPECT_STREQ(sys_get_build_version(), "Unknown");
}

TEST(Identity, FactoryValuesAreCutToTheirFields) {
    board_set_product_code("PRODUCT-CODE-OF-THIRTY-TWO-CHARS");  // 32 characters
    EXPECT_STREQ(board_product_code(), "PRODUCT-CODE-OF-THIRTY-TWO-CHAR");
    board_set_serial_number(0x12345678);
    EXPECT_EQ(board_serial_number(), 0x12345678u);
    board_set_build_date("20240131X");
    char date[BOARD_BUILD_DATE_BYTES];
    EXPECT_NE(board_build_date(date), 0);
    EXPECT_STREQ(date, "20240131");
    const u8 address[BOARD_BT_ADDRESS_BYTES] = {0x00, 0x1B, 0xDC, 0x0F, 0x2E, 0x91};
    board_set_bt_address(address);
    u8 bt[BOARD_BT_ADDRESS_BYTES] = {};
    board_bt_address(bt);
    EXPECT_EQ(std::memcmp(bt, address, sizeof bt), 0);
}

struct BuildNameCase {
    const char *name;
    std::string base, version;
    std::string build_name, version_part, base_part;
};
const std::string k29(29, 'b');
const std::string k30(30, 'b');
const std::string k31(31, 'b');
const BuildNameCase kBuildNameCases[] = {
    {"ordinary", "HXR4F", "R02.10", "HXR4F_R02.10", "R02.10", "HXR4F"},
    {"empty_version", "HXR4F", "", "HXR4F_", "", "HXR4F"},
    {"version_cut", k29, "R02", k29 + "_R", "R", k29},
    {"no_room_for_version", k30, "R02", k30 + "_", "", k30},
    {"base_fills_the_field", k31, "R02", k31, "", k31},
    {"base_cut", k31 + "bb", "R02", k31, "", k31},
};

void PrintTo(const BuildNameCase &c, std::ostream *os) { *os << c.name; }

class IdentityBuildName : public testing::TestWithParam<BuildNameCase> {};

TEST_P(IdentityBuildName, IsBaseSeparatorAndVersionWithinThirtyOneCharacters) {
    const BuildNameCase &c = GetParam();
    sys_set_build_name(c.base.c_str(), c.version.c_str());
    EXPECT_EQ(sys_get_build_name(), c.build_name);
    EXPECT_EQ(sys_get_build_version(), c.version_part);
    EXPECT_EQ(sys_get_build_base(), c.base_part);
}

INSTANTIATE_TEST_SUITE_P(Identity, IdentityBuildName, testing::ValuesIn(kBuildNameCases),
                         [](const auto &row) { return std::string(row.param.name); });

}  // namespace
