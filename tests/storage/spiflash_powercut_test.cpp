// tests/storage/spiflash_powercut_test.cpp: power cuts at every program or erase step of the SPI
// flash driver's operations, each boot a child process of the supervisor on the bare board. The
// SPI flash has no records of its own to protect: what must hold is that the damage stays in the
// page or block being worked on when the power went (everything before it done, everything after
// it untouched), that the next boot starts without a fatal error, and that doing the operation
// again gives the intended contents.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/hw/leon2_model.h"
#include "platform/hw/spi_nor_model.h"
#include "sim/supervisor.h"
#include "storage/spiflash.h"

void PrintTo(BootEnd e, std::ostream *os) { *os << boot_end_name(e); }

namespace {

constexpr u32 DEVICE = 1u << 20;
constexpr u8 OLD = 0x5A;

sim::BoardOptions bare() {
    sim::BoardOptions o;
    o.firmware = false;
    o.spi_flash.bytes = DEVICE;
    return o;
}

void bring_up() {
    leon2_model_set_watchdog_running(false);
    spiflash_init();
}

// ---- a program of three pages ---------------------------------------------------------------

constexpr u32 PROGRAM_AT = 0x1F0;  // 16, 256 and 28 bytes: pages 0x100, 0x200, 0x300
constexpr u32 PROGRAM_BYTES = 300;

u8 program_byte(u32 i) { return static_cast<u8>(0x11 + i * 37); }
std::vector<u8> program_data() {
    std::vector<u8> v(PROGRAM_BYTES);
    for (u32 i = 0; i < PROGRAM_BYTES; ++i) {
        v[i] = program_byte(i);
    }
    return v;
}

int program_three_pages() {
    bring_up();
    const std::vector<u8> data = program_data();
    return spiflash_program(PROGRAM_AT, data.data(), PROGRAM_BYTES) == SPIFLASH_DONE ? 0 : 1;
}

int program_again_and_verify() {
    if (program_three_pages() != 0) {
        return 1;
    }
    std::vector<u8> back(PROGRAM_BYTES);
    spiflash_read(PROGRAM_AT, back.data(), PROGRAM_BYTES);
    return back == program_data() ? 0 : 2;
}

// Pages before the step's page are new, the step's page is new up to a point, then at most one
// byte between (bits cleared toward the new value only), then erased; later pages are erased.
testing::AssertionResult program_damage_confined(const std::vector<u8> &image, u32 step) {
    const u32 page_start[] = {PROGRAM_AT, 0x200, 0x300, PROGRAM_AT + PROGRAM_BYTES};
    for (u32 page = 0; page < 3; ++page) {
        bool between_seen = false;
        bool erased_seen = page + 1 > step;
        for (u32 a = page_start[page]; a < page_start[page + 1]; ++a) {
            const u8 want = program_byte(a - PROGRAM_AT);
            const u8 b = image[a];
            if (page + 1 < step && b != want) {
                return testing::AssertionFailure() << "done page byte at 0x" << std::hex << a;
            }
            if (page + 1 > step && b != 0xFF) {
                return testing::AssertionFailure() << "later page byte at 0x" << std::hex << a;
            }
            if (page + 1 != step) {
                continue;
            }
            if (b == want && !between_seen && !erased_seen) {
                continue;
            }
            if (b == 0xFF) {
                erased_seen = true;
                continue;
            }
            if ((b & want) != want || between_seen || erased_seen) {
                return testing::AssertionFailure() << "cut page byte at 0x" << std::hex << a;
            }
            between_seen = true;
        }
    }
    if (image[PROGRAM_AT - 1] != 0xFF || image[PROGRAM_AT + PROGRAM_BYTES] != 0xFF) {
        return testing::AssertionFailure() << "a byte beside the range changed";
    }
    return testing::AssertionSuccess();
}

// ---- an erase of three blocks ------------------------------------------------------------------

constexpr u32 ERASE_FIRST = 0x20000;
constexpr u32 ERASE_BLOCKS = 3;

int erase_three_blocks() {
    bring_up();
    for (u32 b = 0; b < ERASE_BLOCKS; ++b) {
        if (spiflash_erase(ERASE_FIRST + b * SPIFLASH_BLOCK_BYTES) != SPIFLASH_DONE) {
            return 1;
        }
    }
    return 0;
}

int erase_again_and_verify() {
    if (erase_three_blocks() != 0) {
        return 1;
    }
    std::vector<u8> back(SPIFLASH_BLOCK_BYTES);
    for (u32 b = 0; b < ERASE_BLOCKS; ++b) {
        spiflash_read(ERASE_FIRST + b * SPIFLASH_BLOCK_BYTES, back.data(), SPIFLASH_BLOCK_BYTES);
        if (back != std::vector<u8>(SPIFLASH_BLOCK_BYTES, 0xFF)) {
            return 2;
        }
    }
    return 0;
}

// Blocks before the step's block are erased, later ones old; the step's block reads ones, then
// zeros (pre-programmed), then old data.
testing::AssertionResult erase_damage_confined(const std::vector<u8> &image, u32 step) {
    for (u32 block = 0; block < ERASE_BLOCKS; ++block) {
        const u8 *p = image.data() + ERASE_FIRST + block * SPIFLASH_BLOCK_BYTES;
        u32 i = 0;
        if (block + 1 < step) {
            while (i < SPIFLASH_BLOCK_BYTES && p[i] == 0xFF) {
                ++i;
            }
        } else if (block + 1 > step) {
            while (i < SPIFLASH_BLOCK_BYTES && p[i] == OLD) {
                ++i;
            }
        } else {
            while (i < SPIFLASH_BLOCK_BYTES && p[i] == 0xFF) {
                ++i;
            }
            while (i < SPIFLASH_BLOCK_BYTES && p[i] == 0x00) {
                ++i;
            }
            while (i < SPIFLASH_BLOCK_BYTES && p[i] == OLD) {
                ++i;
            }
        }
        if (i != SPIFLASH_BLOCK_BYTES) {
            return testing::AssertionFailure() << "block " << block << " byte " << i;
        }
    }
    if (image[ERASE_FIRST - 1] != OLD ||
        image[ERASE_FIRST + ERASE_BLOCKS * SPIFLASH_BLOCK_BYTES] != OLD) {
        return testing::AssertionFailure() << "a block beside the range changed";
    }
    return testing::AssertionSuccess();
}

void fill_old(sim::BoardSpiFlash &flash) {
    flash.write(0, std::vector<u8>(flash.device_bytes(), OLD));
}
void keep_erased(sim::BoardSpiFlash &) {}

// ---- the table ---------------------------------------------------------------------------------

struct CutCase {
    const char *name;
    void (*prepare)(sim::BoardSpiFlash &flash);  // the flash before the operation
    sim::Scenario during;                  // cut at each step in turn
    testing::AssertionResult (*confined)(const std::vector<u8> &image, u32 step);
    sim::Scenario redo;                    // the next boot: again, then check; 0 when right
    u32 steps;
};
void PrintTo(const CutCase &c, std::ostream *os) { *os << c.name; }

const CutCase kCutCases[] = {
    {"page_program", keep_erased, program_three_pages, program_damage_confined,
     program_again_and_verify, 3},
    {"block_erase", fill_old, erase_three_blocks, erase_damage_confined, erase_again_and_verify,
     ERASE_BLOCKS},
};

class SpiFlashPowerCut : public testing::TestWithParam<CutCase> {};

TEST_P(SpiFlashPowerCut, DamageStaysInTheCutStepAndTheNextBootRecovers) {
    const CutCase &c = GetParam();
    for (u32 step = 1;; ++step) {
        SCOPED_TRACE(testing::Message() << c.name << ", power cut at SPI flash step " << step);
        sim::Board board(bare());
        c.prepare(board.spi_flash());
        board.spi_flash().cut_power_at_step(step);
        const sim::Boot cut = board.boot(c.during);
        if (cut.ended == sim::Ended::RETURNED) {  // the operation finished before step N
            ASSERT_EQ(cut.code, 0u);
            ASSERT_EQ(step, c.steps + 1) << "every step was cut once";
            break;
        }
        ASSERT_EQ(cut.ended, sim::Ended::POWER_CUT);
        ASSERT_EQ(cut.code, step);
        EXPECT_TRUE(c.confined(board.spi_flash().read(0, DEVICE), step));
        const sim::Boot next = board.boot(c.redo);
        ASSERT_EQ(next.ended, sim::Ended::RETURNED);  // no fatal, no watchdog
        EXPECT_EQ(next.code, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, SpiFlashPowerCut, testing::ValuesIn(kCutCases),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
