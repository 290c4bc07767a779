// tests/storage/factory_block_test.cpp: the factory identity block read at start. Each case
// crafts flash region 0 in the board's flash image, boots the firmware under the supervisor and
// compares what the board identity holds after the DATABASE init hook with what the case
// expects: the fields the block carries, and the defaults for the rest.
#include "storage/factory_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/hw/board.h"
#include "platform/kernel/kernel.h"
#include "runtime/identity.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"

void PrintTo(BootEnd e, std::ostream *os) { *os << boot_end_name(e); }

namespace {

using Bytes = std::vector<u8>;

struct Identity {
    std::string product = "VRXL4";
    u32 serial = 0;
    Bytes bt = Bytes(6, 0);
    std::string date;  // empty: unset
};

// The expected identity reaches the booted child through the fork.
Identity g_expected;

// Waits for the DATABASE init hook to have passed the NV load (the factory block is read
// before it), then compares. Bit 0 product code, 1 serial number, 2 Bluetooth address, 3 build
// date: set when the value is the expected one.
int compare_identity() {
    while (!nv_begin()) {
        kthread_delay(1);
    }
    nv_end(nullptr);
    int matches = 0;
    matches |= g_expected.product == board_product_code() ? 1 : 0;
    matches |= g_expected.serial == board_serial_number() ? 2 : 0;
    Bytes bt(6);
    board_bt_address(bt.data());
    matches |= g_expected.bt == bt ? 4 : 0;
    char date[BOARD_BUILD_DATE_BYTES];
    const int has_date = board_build_date(date);
    matches |= (has_date != 0) == !g_expected.date.empty() && g_expected.date == date ? 8 : 0;
    return matches;
}

constexpr int ALL_MATCH = 15;

// A factory block at offset a of region 0: the 11 header bytes (the 11th is the text's first
// character 'V'), one untested byte, the text and its zero from a + 10, the record at
// (a + 18 + text length) & ~3 with its length in words, the serial number stored low word first,
// the Bluetooth address and the date at their offsets.
struct Block {
    u32 at = 256;
    std::string text = "VRX-9000";  // begins with the header's last byte
    bool terminated = true;
    u16 words = 23;                  // L = 2 x 23 - 2 = 44: every field present
    u32 serial = 0x12345678;
    Bytes bt = {0x00, 0x1B, 0xDC, 0x0F, 0x24, 0x7E};
    std::string date = "20190412";
};

void write_block(std::span<u8> flash, const Block &b) {
    u8 *p = flash.data() + b.at;
    std::copy(std::begin(FACTORY_BLOCK_MAGIC), std::end(FACTORY_BLOCK_MAGIC), p);
    ASSERT_EQ(b.text[0], 'V');
    std::copy(b.text.begin(), b.text.end(), p + 10);
    if (b.terminated) {
        p[10 + b.text.size()] = 0;
    }
    u8 *r = flash.data() + ((b.at + 18 + b.text.size()) & ~size_t{3});
    r[0] = static_cast<u8>(b.words >> 8);
    r[1] = static_cast<u8>(b.words);
    std::fill(r + 2, r + 12, 0xA5);
    r[12] = static_cast<u8>(b.serial >> 8);  // low 16-bit word first, each word big-endian
    r[13] = static_cast<u8>(b.serial);
    r[14] = static_cast<u8>(b.serial >> 24);
    r[15] = static_cast<u8>(b.serial >> 16);
    std::fill(r + 16, r + 32, 0xA5);
    std::copy(b.bt.begin(), b.bt.end(), r + 32);
    std::copy(b.date.begin(), b.date.end(), r + 38);
}

struct FactoryCase {
    const char *name;
    void (*craft)(std::span<u8> flash);
    Identity expected;
};

const Identity kDefaults{};
const Identity kFull{"VRX-9000", 0x12345678, {0x00, 0x1B, 0xDC, 0x0F, 0x24, 0x7E}, "20190412"};

void full_at_256(std::span<u8> f) { write_block(f, Block{}); }
void full_at_4096(std::span<u8> f) {
    Block b;
    b.at = 4096;
    write_block(f, b);
    f[256] = 0x2A;  // a header at 256 that breaks off after its first byte
}
void header_256_wins(std::span<u8> f) {
    Block other;
    other.at = 4096;
    other.text = "VOTHER";
    write_block(f, other);
    write_block(f, Block{});
}
void record_of_20(std::span<u8> f) {
    Block b;
    b.words = 11;  // L = 20: the serial number and nothing after it
    write_block(f, b);
}
void record_of_13(std::span<u8> f) {
    Block b;
    b.words = 7;  // L = 12: too short for the serial number
    write_block(f, b);
}
void record_of_36(std::span<u8> f) {
    Block b;
    b.words = 19;  // L = 36: the Bluetooth address, not the date
    write_block(f, b);
}
void text_of_32_unterminated(std::span<u8> f) {
    Block b;
    b.text = "V" + std::string(31, 'X');
    b.terminated = false;
    write_block(f, b);
    f[256 + 10 + 32] = 0;  // the zero comes one byte too late
}
void longest_text(std::span<u8> f) {
    Block b;
    b.text = "V" + std::string(30, 'Y');  // 31 characters and the zero: the record at 304
    write_block(f, b);
}
void no_header(std::span<u8> f) {
    Block b;
    write_block(f, b);
    f[256 + 3] = 0x00;
}
void erased(std::span<u8>) {}

const FactoryCase kFactoryCases[] = {
    {"full_block_at_256", full_at_256, kFull},
    {"full_block_at_4096", full_at_4096, kFull},
    {"block_at_256_before_4096", header_256_wins, kFull},
    {"record_of_20_bytes", record_of_20, {"VRX-9000", 0x12345678, Bytes(6, 0), ""}},
    {"record_too_short_for_serial", record_of_13, {"VRX-9000", 0, Bytes(6, 0), ""}},
    {"record_of_36_bytes",
     record_of_36,
     {"VRX-9000", 0x12345678, {0x00, 0x1B, 0xDC, 0x0F, 0x24, 0x7E}, ""}},
    {"text_of_32_without_zero", text_of_32_unterminated, kDefaults},
    {"text_of_31", longest_text, {"V" + std::string(30, 'Y'), kFull.serial, kFull.bt, kFull.date}},
    {"damaged_header", no_header, kDefaults},
    {"erased_region", erased, kDefaults},
};

void PrintTo(const FactoryCase &c, std::ostream *os) { *os << c.name; }

class FactoryBlock : public testing::TestWithParam<FactoryCase> {};

TEST_P(FactoryBlock, GivesTheFieldsItCarriesAndLeavesTheRestAtTheirDefaults) {
    const FactoryCase &c = GetParam();
    sim::Board board;
    // Region 0 as an unprogrammed board has it, before this case's block (a new board gets the
    // simulated board's own block).
    std::fill_n(board.flash().image().begin(), 0x2000, u8{0xFF});
    c.craft(board.flash().image());
    g_expected = c.expected;
    const sim::Boot boot = board.boot(compare_identity);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED);
    EXPECT_EQ(boot.code, u32{ALL_MATCH}) << "bits 0-3: product, serial, Bluetooth, date matched";
}

INSTANTIATE_TEST_SUITE_P(Storage, FactoryBlock, testing::ValuesIn(kFactoryCases),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
