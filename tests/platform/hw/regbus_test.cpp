// tests/platform/hw/regbus_test.cpp: routing by address, widths, block reads, and the accesses
// that must stop the test.
#include "platform/hw/regbus.h"

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A word device: 16-bit registers, big-endian, answering 8- and 16-bit accesses; every access is
// logged.
struct WordDevice {
    u32 base;
    std::array<u16, 8> words{};
    std::vector<std::string> log;
};

u32 word_read(void *ctx, u32 addr, unsigned bits) {
    auto *d = static_cast<WordDevice *>(ctx);
    d->log.push_back("r" + std::to_string(bits) + "@" + std::to_string(addr - d->base));
    const u16 w = d->words[(addr - d->base) / 2];
    if (bits == 8) {
        return (addr & 1) == 0 ? w >> 8 : w & 0xFF;
    }
    return w;
}

void word_write(void *ctx, u32 addr, u32 value, unsigned bits) {
    auto *d = static_cast<WordDevice *>(ctx);
    d->log.push_back("w" + std::to_string(bits) + "@" + std::to_string(addr - d->base) + "=" +
                     std::to_string(value));
    d->words[(addr - d->base) / 2] = static_cast<u16>(value);
}

constexpr RegModelOps kWordOps = {.read = word_read, .write = word_write};
constexpr RegModelOps kWriteOnlyOps = {.read = nullptr, .write = word_write};

class RegBus : public testing::Test {
  protected:
    WordDevice a{.base = 0x1000};
    WordDevice b{.base = 0x1010};
    void SetUp() override {
        regbus_attach({.base = 0x1000, .size = 16, .ops = &kWordOps, .ctx = &a, .name = "a"});
        regbus_attach({.base = 0x1010, .size = 16, .ops = &kWordOps, .ctx = &b, .name = "b"});
    }
    void TearDown() override { regbus_detach_all(); }
};

TEST_F(RegBus, RoutesEachAccessToItsOwnerWithAddressAndWidth) {
    reg_write16(0x100E, 0xBEEF);  // last word of a
    reg_write16(0x1010, 0x1234);  // first word of b, adjacent
    EXPECT_EQ(reg_read16(0x100E), 0xBEEF);
    EXPECT_EQ(reg_read8(0x1011), 0x34);
    EXPECT_EQ(a.log, (std::vector<std::string>{"w16@14=48879", "r16@14"}));
    EXPECT_EQ(b.log, (std::vector<std::string>{"w16@0=4660", "r8@1"}));
}

TEST_F(RegBus, WriteValueHoldsOnlyTheAccessWidth) {
    reg_write8(0x1002, 0xAB);
    EXPECT_EQ(a.log.back(), "w8@2=171");
}

TEST_F(RegBus, BlockReadWithoutModelCopyIsBigEndianByteReads) {
    a.words[0] = 0x0102;
    a.words[1] = 0x0304;
    u8 out[3] = {};
    reg_read_block(0x1001, out, sizeof out);  // odd start
    EXPECT_EQ(out[0], 0x02);
    EXPECT_EQ(out[1], 0x03);
    EXPECT_EQ(out[2], 0x04);
}

TEST_F(RegBus, DetachedRegionIsUnownedAndItsRangeCanBeTakenAgain) {
    reg_write16(0x1012, 5);  // b found (and remembered) before it goes
    regbus_detach(0x1010);
    EXPECT_DEATH(reg_read16(0x1010), "no device owns this address");
    WordDevice c{.base = 0x1010};
    regbus_attach({.base = 0x1010, .size = 4, .ops = &kWordOps, .ctx = &c, .name = "c"});
    reg_write16(0x1012, 7);
    EXPECT_EQ(c.words[1], 7);
    EXPECT_EQ(b.words[1], 5);
}

// Accesses that must end the test, with the reason on stderr.
struct BadAccess {
    const char *name;
    void (*access)();
    const char *message;
};
void PrintTo(const BadAccess &c, std::ostream *os) { *os << c.name; }

const BadAccess kBadAccesses[] = {
    {"unowned", [] { reg_read32(0x2000); }, "no device owns this address"},
    {"gap_below", [] { reg_write8(0x0FFF, 1); }, "no device owns this address"},
    {"misaligned16", [] { reg_read16(0x1001); }, "misaligned access"},
    {"misaligned32", [] { reg_write32(0x1002, 0); }, "misaligned access"},
    {"straddles_region_end",
     [] {
         regbus_attach({.base = 0x1100, .size = 6, .ops = &kWordOps, .name = "six"});
         reg_read32(0x1104);
     },
     "no device owns this address"},
    {"block_across_devices", [] { u8 buf[4]; reg_read_block(0x100E, buf, 4); },
     "block read not inside one device"},
    {"overlapping_attach",
     [] { regbus_attach({.base = 0x100C, .size = 8, .ops = &kWordOps, .name = "x"}); },
     "overlapping regions"},
    {"empty_region", [] { regbus_attach({.base = 0x3000, .size = 0, .ops = &kWordOps}); },
     "region is empty"},
    {"wrapping_region",
     [] { regbus_attach({.base = 0xFFFFFFF0, .size = 0x20, .ops = &kWordOps}); },
     "wraps the address space"},
    {"detach_unknown", [] { regbus_detach(0x1004); }, "detach of a region that is not attached"},
};

class RegBusFailure : public RegBus, public testing::WithParamInterface<BadAccess> {};

TEST_P(RegBusFailure, StopsTheTestWithTheReason) {
    EXPECT_DEATH(GetParam().access(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(RegBus, RegBusFailure, testing::ValuesIn(kBadAccesses),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(RegBusWriteOnly, ReadOfARegisterWithoutReadFails) {
    WordDevice d{.base = 0x4000};
    regbus_attach({.base = 0x4000, .size = 4, .ops = &kWriteOnlyOps, .ctx = &d, .name = "wo"});
    reg_write16(0x4000, 1);
    EXPECT_DEATH(reg_read16(0x4000), "read of a register that is not read.*wo");
    regbus_detach_all();
}

}  // namespace
