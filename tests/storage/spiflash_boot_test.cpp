// tests/storage/spiflash_boot_test.cpp: the SPI flash driver's start on boards with different
// chips, each boot a child process of the supervisor on the bare board: sizing from SFDP, the
// descriptions it refuses, and the ranges that end the boot with a fatal error.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/hw/leon2_model.h"
#include "platform/hw/spi_nor_model.h"
#include "sim/supervisor.h"
#include "storage/spiflash.h"

void PrintTo(BootEnd e, std::ostream *os) { *os << boot_end_name(e); }

namespace {

sim::BoardOptions bare(const SpiNorConfig &chip) {
    sim::BoardOptions o;
    o.firmware = false;
    o.spi_flash = chip;
    return o;
}

int init_and_report_size() {
    leon2_model_set_watchdog_running(false);
    spiflash_init();
    return static_cast<int>(spiflash_size());
}

struct SizeCase {
    const char *name;
    SpiNorConfig chip;
    sim::Ended ended;
    u32 size;  // RETURNED: the size found
};
void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.name; }

class SpiFlashSizing : public testing::TestWithParam<SizeCase> {};

TEST_P(SpiFlashSizing, FromTheSfdpTables) {
    const SizeCase &c = GetParam();
    sim::Board board(bare(c.chip));
    const sim::Boot boot = board.boot(init_and_report_size);
    EXPECT_EQ(boot.ended, c.ended);
    if (c.ended == sim::Ended::RETURNED) {
        EXPECT_EQ(boot.code, c.size);
    }
}

const SizeCase kSizeCases[] = {
    // name, chip, how the boot ends, the size found
    {"16mb", {.bytes = 16u << 20}, sim::Ended::RETURNED, 16u << 20},
    {"512kb", {.bytes = 512u << 10}, sim::Ended::RETURNED, 512u << 10},
    {"no_sfdp_is_2mb", {.bytes = 16u << 20, .sfdp = SpiNorSfdp::NONE}, sim::Ended::RETURNED,
     SPIFLASH_DEFAULT_BYTES},
    {"minor_revision_4_refused", {.bytes = 16u << 20, .sfdp = SpiNorSfdp::MINOR_4},
     sim::Ended::FATAL, 0},
    {"32mb_refused", {.bytes = 32u << 20}, sim::Ended::FATAL, 0},
    {"256kb_refused", {.bytes = 256u << 10}, sim::Ended::FATAL, 0},
};
INSTANTIATE_TEST_SUITE_P(Storage, SpiFlashSizing, testing::ValuesIn(kSizeCases),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- ranges ---------------------------------------------------------------------------------

constexpr u32 SMALL = 1u << 20;

int read_to_the_end() {
    leon2_model_set_watchdog_running(false);
    spiflash_init();
    u8 b[4];
    spiflash_read(SMALL - 4, b, 4);
    return 1;
}
int read_one_past_the_end() {
    leon2_model_set_watchdog_running(false);
    spiflash_init();
    u8 b[5];
    spiflash_read(SMALL - 4, b, 5);
    return 1;
}
int program_one_past_the_end() {
    leon2_model_set_watchdog_running(false);
    spiflash_init();
    const u8 b[2] = {};
    spiflash_program(SMALL - 1, b, 2);
    return 1;
}
int erase_at_the_end() {
    leon2_model_set_watchdog_running(false);
    spiflash_init();
    spiflash_erase(SMALL);
    return 1;
}
int read_past_a_small_device() {  // the no-SFDP device is used as 2 MB whatever it holds
    leon2_model_set_watchdog_running(false);
    spiflash_init();
    u8 b[1];
    spiflash_read(SPIFLASH_DEFAULT_BYTES, b, 1);
    return 1;
}

struct RangeCase {
    const char *name;
    sim::Scenario scenario;
    SpiNorSfdp sfdp;
    sim::Ended ended;
};
void PrintTo(const RangeCase &c, std::ostream *os) { *os << c.name; }

class SpiFlashRange : public testing::TestWithParam<RangeCase> {};

TEST_P(SpiFlashRange, EndsAtTheDevicesEnd) {
    const RangeCase &c = GetParam();
    const u32 bytes = c.sfdp == SpiNorSfdp::NONE ? 4u << 20 : SMALL;
    sim::Board board(bare({.bytes = bytes, .sfdp = c.sfdp}));
    const sim::Boot boot = board.boot(c.scenario);
    EXPECT_EQ(boot.ended, c.ended);
}

const RangeCase kRangeCases[] = {
    {"read_to_the_end", read_to_the_end, SpiNorSfdp::JESD216B, sim::Ended::RETURNED},
    {"read_one_past", read_one_past_the_end, SpiNorSfdp::JESD216B, sim::Ended::FATAL},
    {"program_one_past", program_one_past_the_end, SpiNorSfdp::JESD216B, sim::Ended::FATAL},
    {"erase_at_the_end", erase_at_the_end, SpiNorSfdp::JESD216B, sim::Ended::FATAL},
    {"no_sfdp_read_past_2mb", read_past_a_small_device, SpiNorSfdp::NONE, sim::Ended::FATAL},
};
INSTANTIATE_TEST_SUITE_P(Storage, SpiFlashRange, testing::ValuesIn(kRangeCases),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
