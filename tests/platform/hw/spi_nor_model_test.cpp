// tests/platform/hw/spi_nor_model_test.cpp: the SPI controller's data register protocol and the
// serial NOR chip behind it: SFDP, page programs wrapping in their page, erases, write enable,
// block protection, busy times in virtual time, injected errors, power cuts at every step and
// what a restart and a power cycle leave.
#include "platform/hw/spi_nor_model.h"

#include <gtest/gtest.h>

#include <array>
#include <csetjmp>
#include <cstring>
#include <ostream>
#include <vector>

#include "platform/byteorder.h"
#include "platform/hw/board.h"
#include "platform/hw/leon2_model.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "tests/platform/hw/spi_nor_fixture.h"

void PrintTo(BootEnd e, std::ostream *os) { *os << boot_end_name(e); }

namespace {

constexpr u32 REG = SPI_NOR_DATA_REG;
constexpr u32 DEVICE = 1u << 20;  // a 1 MB chip keeps the backing small

std::jmp_buf g_cut_jump;
BootEnd g_end_why;
u32 g_end_detail;
void jump_back(BootEnd why, u32 detail) {
    g_end_why = why;
    g_end_detail = detail;
    std::longjmp(g_cut_jump, 1);
}

class SpiNor : public SpiNorChipTest {
  public:  // the misuse table drives the helpers from plain functions
    void SetUp() override { start(SpiNorConfig{.bytes = DEVICE}); }
    void TearDown() override { stop(); }

    // One chip-select cycle the plain way: at most 7 bytes in flight, then 0x200, then the end
    // when exactly the bytes still in flight remain.
    static std::vector<u8> xfer(const std::vector<u8> &out, u32 in_bytes) {
        u32 depth = 0;
        size_t sent = 0;
        for (; sent < out.size() && depth < SPI_NOR_IN_FLIGHT_MAX; ++sent, ++depth) {
            reg_write32(REG, 0x100 | out[sent]);
        }
        for (; sent < out.size(); ++sent) {
            EXPECT_NE(reg_read32(REG) & 0x100, 0u);
            reg_write32(REG, 0x100 | out[sent]);
        }
        reg_write32(REG, 0x200);
        std::vector<u8> in;
        const u32 total = depth + in_bytes;
        for (u32 taken = 0; taken < total; ++taken) {
            if (total - taken == depth) {
                reg_write32(REG, 0);
            }
            const u32 v = reg_read32(REG);
            EXPECT_NE(v & 0x100, 0u);
            if (taken >= depth) {
                in.push_back(static_cast<u8>(v));
            }
        }
        return in;
    }
    // A command without answer, built on the stack: what a power cut may leave behind with a
    // jump back to the test must not own memory.
    static void send(u8 cmd, u32 a, const u8 *data, u32 n) {
        std::array<u8, 4 + SPI_NOR_PAGE_BYTES> out{};
        out[0] = cmd;
        out[1] = static_cast<u8>(a >> 16);
        out[2] = static_cast<u8>(a >> 8);
        out[3] = static_cast<u8>(a);
        for (u32 i = 0; i < n; ++i) {
            out[4 + i] = data[i];
        }
        u32 depth = 0;
        u32 sent = 0;
        for (; sent < 4 + n && depth < SPI_NOR_IN_FLIGHT_MAX; ++sent, ++depth) {
            reg_write32(REG, 0x100 | out[sent]);
        }
        for (; sent < 4 + n; ++sent) {
            reg_read32(REG);
            reg_write32(REG, 0x100 | out[sent]);
        }
        reg_write32(REG, 0x200);
        reg_write32(REG, 0);
        for (; depth > 0; --depth) {
            reg_read32(REG);
        }
    }
    static void send_write_enable() {
        reg_write32(REG, 0x100 | 0x06);
        reg_write32(REG, 0x200);
        reg_write32(REG, 0);
        reg_read32(REG);
    }
    static std::vector<u8> with_address(u8 cmd, u32 a, std::vector<u8> data = {}) {
        std::vector<u8> out = {cmd, static_cast<u8>(a >> 16), static_cast<u8>(a >> 8),
                               static_cast<u8>(a)};
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }
    static u8 status() { return xfer({0x05}, 1)[0]; }
    static u8 wait_ready() {
        for (int i = 0; i < 100'000; ++i) {
            const u8 s = status();
            if ((s & SPI_NOR_STATUS_WIP) == 0) {
                return s;
            }
        }
        ADD_FAILURE() << "the chip never became ready";
        return 0xFF;
    }
    static void write_enable() { xfer({0x06}, 0); }
    static u8 program(u32 a, const std::vector<u8> &data) {
        write_enable();
        xfer(with_address(0x02, a, data), 0);
        return wait_ready();
    }
    static u8 erase(u32 a) {
        write_enable();
        xfer(with_address(0xD8, a), 0);
        return wait_ready();
    }
    static std::vector<u8> read(u32 a, u32 n) { return xfer(with_address(0x03, a), n); }

    // Runs body with the power cut at step n; the step it was cut at, or 0 when body finished.
    template <class Body>
    static u32 cut_at(u32 n, Body body) {
        spi_nor_model_cut_power_at_step(n);
        board_set_end_hook(jump_back);
        g_end_detail = 0;
        if (setjmp(g_cut_jump) == 0) {
            body();
        } else {
            EXPECT_EQ(g_end_why, BootEnd::POWER_CUT);
        }
        board_set_end_hook(nullptr);
        spi_nor_model_cut_power_at_step(0);
        return g_end_detail;
    }
};

std::vector<u8> pattern(u32 n, u8 seed) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; ++i) {
        v[i] = static_cast<u8>(seed + i * 13);
    }
    return v;
}

// --- SFDP ----------------------------------------------------------------------------------------

struct SfdpCase {
    const char *name;
    SpiNorConfig config;
    bool present;
    u8 param_minor;
};
void PrintTo(const SfdpCase &c, std::ostream *os) { *os << c.name; }

class SpiNorSfdpTest : public SpiNor, public testing::WithParamInterface<SfdpCase> {
  protected:
    void SetUp() override { start(GetParam().config); }
};

TEST_P(SpiNorSfdpTest, HeaderParameterHeaderAndDensity) {
    const SfdpCase &c = GetParam();
    // The first byte after the address is the dummy byte.
    const std::vector<u8> head = xfer(with_address(0x5A, 0), 17);
    if (!c.present) {
        EXPECT_EQ(head, std::vector<u8>(17, 0xFF));
        return;
    }
    const std::vector<u8> expect_head = {0xFF, 'S', 'F', 'D', 'P', 6, 1, 0, 0xFF,
                                         0x00, c.param_minor, 1, 16, 0x30, 0, 0, 0xFF};
    EXPECT_EQ(head, expect_head);
    const std::vector<u8> table = xfer(with_address(0x5A, 0x30), 9);
    EXPECT_EQ(le32_get(&table[5]), c.config.bytes * 8 - 1) << "density: bits less one";
    EXPECT_EQ(xfer(with_address(0x5A, 0x2FF), 3), std::vector<u8>(3, 0xFF)) << "beyond the tables";
}

const SfdpCase kSfdpCases[] = {
    {"jesd216b_16mb", {.bytes = 16u << 20}, true, 6},
    {"jesd216b_32mb", {.bytes = 32u << 20}, true, 6},
    {"jesd216b_1mb", {.bytes = 1u << 20}, true, 6},
    {"minor_revision_4", {.bytes = 1u << 20, .sfdp = SpiNorSfdp::MINOR_4}, true, 4},
    {"none", {.bytes = 1u << 20, .sfdp = SpiNorSfdp::NONE}, false, 0},
};
INSTANTIATE_TEST_SUITE_P(SpiNor, SpiNorSfdpTest, testing::ValuesIn(kSfdpCases),
                         [](const auto &p) { return std::string(p.param.name); });

// --- programs, erases, reads ---------------------------------------------------------------------

TEST_F(SpiNor, FreshChipIsErasedAndReadsWrapAtTheEnd) {
    EXPECT_EQ(read(0, 4), std::vector<u8>(4, 0xFF));
    poke(0, {0x11});
    poke(DEVICE - 1, {0x22});
    EXPECT_EQ(read(DEVICE - 1, 2), (std::vector<u8>{0x22, 0x11}));
    EXPECT_EQ(read(DEVICE, 1), std::vector<u8>{0x11}) << "address beyond the end wraps";
}

TEST_F(SpiNor, PageProgramWrapsInsideItsPage) {
    const std::vector<u8> data = pattern(32, 1);
    EXPECT_EQ(program(0x1F0, data), 0);
    EXPECT_EQ(read(0x1F0, 16), std::vector<u8>(data.begin(), data.begin() + 16));
    EXPECT_EQ(read(0x100, 16), std::vector<u8>(data.begin() + 16, data.end()))
        << "the rest went to the start of the same page";
    EXPECT_EQ(read(0x200, 1), std::vector<u8>{0xFF}) << "the next page is untouched";
    ASSERT_GE(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].command, 0x02);
    EXPECT_EQ(g_seen[1].address, 0x1F0u);
    EXPECT_EQ(g_seen[1].data_bytes, 32u);
}

TEST_F(SpiNor, MoreThanAPageKeepsTheLastBytesSentForEachPlace) {
    std::vector<u8> data(300, 0xFF);
    data[0] = 0xA0;    // replaced by data[256]
    data[256] = 0x0A;
    data[100] = 0x55;  // stays
    EXPECT_EQ(program(0x400, data), 0);
    EXPECT_EQ(read(0x400, 1), std::vector<u8>{0x0A});
    EXPECT_EQ(read(0x464, 1), std::vector<u8>{0x55});
}

TEST_F(SpiNor, ProgramClearsBitsOnlyAndEraseSetsItsBlockOnly) {
    EXPECT_EQ(program(0x10000, {0x0F}), 0);
    EXPECT_EQ(program(0x10000, {0xF5}), 0);
    EXPECT_EQ(read(0x10000, 1), std::vector<u8>{0x05});
    EXPECT_EQ(program(0x0FFFF, {0x00}), 0);
    EXPECT_EQ(program(0x20000, {0x00}), 0);
    EXPECT_EQ(erase(0x1ABCD), 0);  // any address in the block
    EXPECT_EQ(read(0x10000, 1), std::vector<u8>{0xFF});
    EXPECT_EQ(read(0x1FFFF, 1), std::vector<u8>{0xFF});
    EXPECT_EQ(read(0x0FFFF, 1), std::vector<u8>{0x00});
    EXPECT_EQ(read(0x20000, 1), std::vector<u8>{0x00});
    EXPECT_EQ(spi_nor_model_programs(), 4u);
    EXPECT_EQ(spi_nor_model_erases(), 1u);
}

TEST_F(SpiNor, WriteEnableLatchesUntilTheOperationEnds) {
    EXPECT_EQ(status(), 0);
    write_enable();
    EXPECT_EQ(status(), SPI_NOR_STATUS_WEL);
    xfer(with_address(0x02, 0, {0}), 0);
    EXPECT_EQ(wait_ready(), 0) << "WEL clears when the program ends";
}

struct BusyCase {
    const char *name;
    std::vector<u8> command;
    u64 busy_ns;
};
void PrintTo(const BusyCase &c, std::ostream *os) { *os << c.name; }
class SpiNorBusy : public SpiNor, public testing::WithParamInterface<BusyCase> {};

TEST_P(SpiNorBusy, PollingMovesVirtualTimeToTheEndTakingEveryTick) {
    const BusyCase &c = GetParam();
    kernel_advance_ns(3'000'000);  // off the tick grid
    write_enable();
    const u64 start = khw_now_ns();
    const u64 ticks = kclock_ticks();
    xfer(c.command, 0);
    EXPECT_EQ(wait_ready() & SPI_NOR_STATUS_WIP, 0);
    EXPECT_EQ(khw_now_ns() - start, c.busy_ns);
    EXPECT_EQ(kclock_ticks() - ticks, (start + c.busy_ns) / 10'000'000 - start / 10'000'000);
}

const BusyCase kBusyCases[] = {
    {"page_program", {0x02, 0, 0, 0, 0x12}, SPI_NOR_PROGRAM_NS},
    {"block_erase", {0xD8, 0, 0, 0}, SPI_NOR_ERASE_NS},
    {"write_status", {0x01, 0x00}, SPI_NOR_WRITE_STATUS_NS},
};
INSTANTIATE_TEST_SUITE_P(SpiNor, SpiNorBusy, testing::ValuesIn(kBusyCases),
                         [](const auto &p) { return std::string(p.param.name); });

// --- block protection and injected errors --------------------------------------------------------

class SpiNorProtected : public SpiNor {
  protected:
    void SetUp() override {
        start({.bytes = DEVICE, .status = SPI_NOR_STATUS_SRWD | SPI_NOR_STATUS_BP1});
    }
};

TEST_F(SpiNorProtected, RefusesProgramAndEraseUntilTheStatusIsCleared) {
    EXPECT_EQ(status(), SPI_NOR_STATUS_SRWD | SPI_NOR_STATUS_BP1);
    EXPECT_EQ(program(0, {0x00}) & SPI_NOR_STATUS_PROGRAM_ERROR, SPI_NOR_STATUS_PROGRAM_ERROR);
    EXPECT_EQ(erase(0) & SPI_NOR_STATUS_ERASE_ERROR, SPI_NOR_STATUS_ERASE_ERROR);
    EXPECT_EQ(read(0, 1), std::vector<u8>{0xFF});
    EXPECT_EQ(spi_nor_model_programs() + spi_nor_model_erases(), 0u);

    write_enable();
    xfer({0x01, 0x00}, 0);
    EXPECT_EQ(wait_ready(), SPI_NOR_STATUS_ERASE_ERROR) << "the last error stays until the next";
    EXPECT_EQ(program(0, {0x00}), 0);
    EXPECT_EQ(read(0, 1), std::vector<u8>{0x00});

    // The protection bits are non-volatile, the error bits are not.
    EXPECT_EQ(erase(0) & SPI_NOR_STATUS_ERASE_ERROR, 0);
    write_enable();
    xfer({0x01, SPI_NOR_STATUS_BP0}, 0);
    wait_ready();
    EXPECT_NE(program(0, {0x00}) & SPI_NOR_STATUS_PROGRAM_ERROR, 0);
    spi_nor_model_detach();
    spi_nor_model_power_up(backing.data());
    spi_nor_model_attach(backing.data(), backing.size());
    EXPECT_EQ(status(), SPI_NOR_STATUS_BP0);
}

TEST_F(SpiNor, InjectedErrorsEndTheirOperationUnchangedAndClearAtTheNext) {
    spi_nor_model_fail_program_at(2);
    spi_nor_model_fail_erase_at(1);
    EXPECT_EQ(program(0x100, {0x0F}), 0);
    EXPECT_EQ(program(0x101, {0x0F}), SPI_NOR_STATUS_PROGRAM_ERROR);
    EXPECT_EQ(read(0x100, 2), (std::vector<u8>{0x0F, 0xFF}));
    EXPECT_EQ(erase(0), SPI_NOR_STATUS_ERASE_ERROR) << "the erase clears the program error";
    EXPECT_EQ(read(0x100, 1), std::vector<u8>{0x0F});
    EXPECT_EQ(program(0x101, {0x0F}), 0);
    EXPECT_EQ(read(0x101, 1), std::vector<u8>{0x0F});
}

// --- what the firmware never does fails the test -------------------------------------------------

using Misuse = void (*)();
struct MisuseCase {
    const char *name;
    Misuse act;
    const char *message;
};
void PrintTo(const MisuseCase &c, std::ostream *os) { *os << c.name; }
class SpiNorMisuse : public SpiNor, public testing::WithParamInterface<MisuseCase> {};

TEST_P(SpiNorMisuse, FailsLoudly) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(GetParam().act(), GetParam().message);
}

const MisuseCase kMisuseCases[] = {
    {"eighth_byte_in_flight",
     [] {
         for (int i = 0; i < 8; ++i) {
             reg_write32(REG, 0x100 | 0x03);
         }
     },
     "more than 7"},
    {"read_with_nothing_in_flight", [] { reg_read32(REG); }, "nothing in flight"},
    {"program_without_write_enable", [] { SpiNor::xfer({0x02, 0, 0, 0, 1}, 0); },
     "without write enable"},
    {"command_while_busy",
     [] {
         SpiNor::xfer({0x06}, 0);
         SpiNor::xfer({0xD8, 0, 0, 0}, 0);
         SpiNor::xfer({0x03, 0, 0, 0}, 1);
     },
     "while busy"},
    {"unknown_command", [] { reg_write32(REG, 0x100 | 0x9F); }, "unknown"},
    {"address_cut_short", [] { SpiNor::xfer({0x03, 0}, 0); }, "cut short"},
    {"byte_after_0x200",
     [] {
         reg_write32(REG, 0x100 | 0x05);
         reg_write32(REG, 0x200);
         reg_write32(REG, 0x100 | 0x05);
     },
     "after 0x200"},
    {"byte_width_access", [] { reg_write8(REG + 3, 0x05); }, "32-bit"},
};
INSTANTIATE_TEST_SUITE_P(SpiNor, SpiNorMisuse, testing::ValuesIn(kMisuseCases),
                         [](const auto &p) { return std::string(p.param.name); });

// --- power cuts, restarts and power cycles -------------------------------------------------------

// Every byte of a cut page program is old, new or a state between (bits cleared only toward
// the new value), in address order: all new, at most one between, then all old.
TEST_F(SpiNor, PowerCutPageProgramAtEveryStageLeavesAnOrderedPrefix) {
    const std::vector<u8> data = pattern(200, 0x40);
    for (u32 n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "cut at step " << n);
        fill(0, DEVICE, 0xFF);
        // n - 1 single-byte programs elsewhere, then the page program at step n.
        const u32 cut = cut_at(n, [&] {
            const u8 zero = 0;
            for (u32 i = 1; i < n; ++i) {
                send_write_enable();
                send(0x02, 0x8000 + i, &zero, 1);
                while ((status() & SPI_NOR_STATUS_WIP) != 0) {
                }
            }
            send_write_enable();
            send(0x02, 0x1C0, data.data(), 200);  // 64 bytes to the page's end, 136 wrapped
        });
        ASSERT_EQ(cut, n);
        EXPECT_EQ(status(), 0) << "WEL and WIP are gone with the power";
        const u32 done = 200 * (n % 4) / 4;
        for (u32 i = 0; i < 200; ++i) {
            const u32 a = 0x100 | ((0xC0 + i) & 0xFF);
            const u8 b = read(a, 1)[0];
            if (i < done) {
                ASSERT_EQ(b, data[i]) << "byte " << i;
            } else if (i == done && n % 4 != 0) {
                EXPECT_NE(b, data[i]) << "the torn byte is not finished";
                EXPECT_EQ(b & data[i], data[i]) << "it clears only bits of the new value";
            } else {
                ASSERT_EQ(b, 0xFF) << "byte " << i;
            }
        }
    }
}

TEST_F(SpiNor, PowerCutEraseLeavesOnesZerosAndOldData) {
    for (u32 n = 1; n <= 16; ++n) {
        SCOPED_TRACE(testing::Message() << "cut at step " << n);
        fill(0, DEVICE, 0x5A);
        spi_nor_model_cut_power_at_step(0);
        const u32 cut = cut_at(n, [&] {
            for (u32 i = 1; i < n; ++i) {
                send_write_enable();
                send(0xD8, 0x80000, nullptr, 0);
                while ((status() & SPI_NOR_STATUS_WIP) != 0) {
                }
            }
            send_write_enable();
            send(0xD8, 0x10000, nullptr, 0);
        });
        ASSERT_EQ(cut, n);
        const u32 p16 = (5 * n) % 16;
        const std::vector<u8> block = peek(0x10000, SPI_NOR_BLOCK_BYTES);
        u32 ff = 0;
        u32 zero = 0;
        while (ff < SPI_NOR_BLOCK_BYTES && block[ff] == 0xFF) {
            ++ff;
        }
        while (ff + zero < SPI_NOR_BLOCK_BYTES && block[ff + zero] == 0x00) {
            ++zero;
        }
        for (u32 i = ff + zero; i < SPI_NOR_BLOCK_BYTES; ++i) {
            ASSERT_EQ(block[i], 0x5A) << "old data after the run, at " << i;
        }
        if (2 * p16 < 16) {
            EXPECT_EQ(ff, 0u);
            EXPECT_EQ(zero, SPI_NOR_BLOCK_BYTES * 2 * p16 / 16);
        } else {
            EXPECT_EQ(ff, SPI_NOR_BLOCK_BYTES * (2 * p16 - 16) / 16);
            EXPECT_EQ(ff + zero, SPI_NOR_BLOCK_BYTES);
        }
        EXPECT_EQ(peek(0xFFFF, 1)[0], 0x5A) << "the block before is untouched";
        EXPECT_EQ(peek(0x20000, 1)[0], 0x5A) << "the block after is untouched";
    }
}

// The processor's reset does not stop the chip: a restart finds the erase running with the
// time it had left; a power cycle ends it partly done.
TEST_F(SpiNor, RestartContinuesTheEraseAndPowerCycleEndsItPartlyDone) {
    fill(0, DEVICE, 0x00);
    write_enable();
    xfer(with_address(0xD8, 0x30000), 0);
    kernel_advance_ns(SPI_NOR_ERASE_NS / 4);
    spi_nor_model_detach();  // a restart: the time left goes with the chip
    spi_nor_model_attach(backing.data(), backing.size());
    const u64 restart_at = khw_now_ns();
    EXPECT_EQ(wait_ready(), 0);
    EXPECT_EQ(khw_now_ns() - restart_at, SPI_NOR_ERASE_NS * 3 / 4);
    EXPECT_EQ(read(0x3FFFF, 1), std::vector<u8>{0xFF});

    write_enable();
    xfer(with_address(0xD8, 0x40000), 0);
    kernel_advance_ns(SPI_NOR_ERASE_NS * 3 / 4);  // past half: the erase to ones has begun
    EXPECT_EQ(status() & SPI_NOR_STATUS_WIP, SPI_NOR_STATUS_WIP);
    spi_nor_model_detach();
    spi_nor_model_power_up(backing.data());
    spi_nor_model_attach(backing.data(), backing.size());
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(read(0x40000, 1), std::vector<u8>{0xFF});
    EXPECT_EQ(read(0x4FFFF, 1), std::vector<u8>{0x00}) << "pre-programmed, not yet erased";
}

TEST_F(SpiNor, ANewBackingIsFormattedAtAttachWithTheDefaultChip) {
    stop();
    std::vector<u8> fresh(spi_nor_backing_bytes(SPI_NOR_DEFAULT_BYTES), 0);
    KConfig cfg;
    kernel_init(cfg);
    spi_nor_model_attach(fresh.data(), fresh.size());
    EXPECT_EQ(spi_nor_model_device_bytes(fresh.data()), SPI_NOR_DEFAULT_BYTES);
    EXPECT_EQ(read(SPI_NOR_DEFAULT_BYTES - 1, 1), std::vector<u8>{0xFF});
    spi_nor_model_detach();
    regbus_detach_all();
    kernel_shutdown();
    start(SpiNorConfig{.bytes = DEVICE});  // for TearDown
}

}  // namespace
