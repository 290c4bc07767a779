// tests/storage/spiflash_test.cpp: the SPI flash driver against the chip model in one process, in
// simulated time: page-wise programs, erases, program and erase errors reported to the caller,
// the start-up unprotect, an operation a restart left running, and the mutex that serialises
// users. Sizing and the fatal paths boot the board under the supervisor
// (spiflash_boot_test.cpp).
#include "storage/spiflash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/hw/leon2_model.h"
#include "platform/hw/regbus.h"
#include "platform/hw/spi_nor_model.h"
#include "platform/kernel/kernel.h"
#include "tests/platform/hw/spi_nor_fixture.h"

namespace {

constexpr u32 DEVICE = 1u << 20;

std::vector<Seen> seen(u8 command) {
    std::vector<Seen> out;
    for (const Seen &s : g_seen) {
        if (s.command == command) {
            out.push_back(s);
        }
    }
    return out;
}

std::vector<u8> pattern(u32 n, u8 seed) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; ++i) {
        v[i] = static_cast<u8>(seed + i * 29);
    }
    return v;
}

class SpiFlash : public SpiNorChipTest {
  protected:
    void SetUp() override { start(SpiNorConfig{.bytes = DEVICE}); }
    void TearDown() override { stop(); }

    // The chip as SpiNorChipTest leaves it, and the driver started on it.
    void start(const SpiNorConfig &config) {
        SpiNorChipTest::start(config);
        spiflash_init();
    }
    std::vector<u8> read(u32 address, u32 length) {
        std::vector<u8> v(length);
        spiflash_read(address, v.data(), length);
        return v;
    }
};

TEST_F(SpiFlash, ProgramIsSentPageByPageNeverCrossingAPage) {
    const std::vector<u8> data = pattern(300, 3);
    g_seen.clear();
    EXPECT_EQ(spiflash_program(0x1F0, data.data(), 300), SPIFLASH_DONE);
    const std::vector<Seen> programs = seen(SPIFLASH_CMD_PAGE_PROGRAM);
    ASSERT_EQ(programs.size(), 3u);
    EXPECT_EQ(programs[0].address, 0x1F0u);
    EXPECT_EQ(programs[0].data_bytes, 16u);
    EXPECT_EQ(programs[1].address, 0x200u);
    EXPECT_EQ(programs[1].data_bytes, 256u);
    EXPECT_EQ(programs[2].address, 0x300u);
    EXPECT_EQ(programs[2].data_bytes, 28u);
    EXPECT_EQ(seen(SPIFLASH_CMD_WRITE_ENABLE).size(), 3u) << "one write enable per page";
    EXPECT_EQ(read(0x1F0, 300), data);
    EXPECT_EQ(read(0x1EF, 1), std::vector<u8>{0xFF});
    EXPECT_EQ(read(0x31C, 1), std::vector<u8>{0xFF});
}

TEST_F(SpiFlash, ReadsOfEveryLengthCrossTheControllersPipeline) {
    const std::vector<u8> data = pattern(40, 7);
    poke(0x5000, data);
    for (u32 n = 1; n <= data.size(); ++n) {
        SCOPED_TRACE(testing::Message() << n << " bytes");
        EXPECT_EQ(read(0x5000, n), std::vector<u8>(data.begin(), data.begin() + n));
    }
    EXPECT_EQ(read(DEVICE - 4, 4), std::vector<u8>(4, 0xFF)) << "a read may end at the end";
}

TEST_F(SpiFlash, EraseClearsTheWholeBlockHoldingTheAddressOnly) {
    fill(0, DEVICE, 0x00);
    EXPECT_EQ(spiflash_erase(0x2ABCD), SPIFLASH_DONE);
    EXPECT_EQ(read(0x20000, 4), std::vector<u8>(4, 0xFF));
    EXPECT_EQ(read(0x2FFFC, 4), std::vector<u8>(4, 0xFF));
    EXPECT_EQ(read(0x1FFFF, 1), std::vector<u8>{0x00});
    EXPECT_EQ(read(0x30000, 1), std::vector<u8>{0x00});
    const std::vector<Seen> erases = seen(SPIFLASH_CMD_BLOCK_ERASE);
    ASSERT_EQ(erases.size(), 1u);
    EXPECT_EQ(erases[0].address, 0x2ABCDu);
}

// A failure the device reports reaches the caller; the pages before it stay programmed and the
// driver sends nothing after the page that failed.
TEST_F(SpiFlash, ProgramAndEraseErrorsAreReportedToTheCaller) {
    const std::vector<u8> data = pattern(600, 9);
    g_seen.clear();
    spi_nor_model_fail_program_at(2);
    EXPECT_EQ(spiflash_program(0x1000, data.data(), 600), SPIFLASH_FAILED);
    EXPECT_EQ(seen(SPIFLASH_CMD_PAGE_PROGRAM).size(), 2u);
    EXPECT_EQ(read(0x1000, 256), std::vector<u8>(data.begin(), data.begin() + 256));
    EXPECT_EQ(read(0x1100, 256), std::vector<u8>(256, 0xFF));

    spi_nor_model_fail_erase_at(1);
    EXPECT_EQ(spiflash_erase(0x1000), SPIFLASH_FAILED);
    EXPECT_EQ(read(0x1000, 4), std::vector<u8>(data.begin(), data.begin() + 4));

    // The error does not stick: the next operations succeed.
    EXPECT_EQ(spiflash_erase(0x1000), SPIFLASH_DONE);
    EXPECT_EQ(spiflash_program(0x1000, data.data(), 600), SPIFLASH_DONE);
    EXPECT_EQ(read(0x1000, 600), data);
}

TEST_F(SpiFlash, UnlockedFormsDoTheSameWork) {
    const std::vector<u8> data = pattern(20, 1);
    EXPECT_EQ(spiflash_program_unlocked(0x40000 - 10, data.data(), 20), SPIFLASH_DONE);
    std::vector<u8> back(20);
    spiflash_read_unlocked(0x40000 - 10, back.data(), 20);
    EXPECT_EQ(back, data);
    EXPECT_EQ(spiflash_erase_unlocked(0x40000), SPIFLASH_DONE);
    spiflash_read_unlocked(0x40000 - 10, back.data(), 20);
    EXPECT_EQ(std::vector<u8>(back.begin(), back.begin() + 10),
              std::vector<u8>(data.begin(), data.begin() + 10));
    EXPECT_EQ(std::vector<u8>(back.begin() + 10, back.end()), std::vector<u8>(10, 0xFF));
}

class SpiFlashProtected : public SpiFlash {
  protected:
    void SetUp() override {
        start({.bytes = DEVICE, .status = SPI_NOR_STATUS_SRWD | SPI_NOR_STATUS_BP2});
    }
};

TEST_F(SpiFlashProtected, BlockProtectionIsClearedOnceAtStart) {
    const std::vector<Seen> writes = seen(SPIFLASH_CMD_WRITE_STATUS);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].data_bytes, 1u);
    const u8 zero = 0;
    EXPECT_EQ(spiflash_program(0x10, &zero, 1), SPIFLASH_DONE);
    // The next start finds nothing to clear.
    g_seen.clear();
    spiflash_init();
    EXPECT_TRUE(seen(SPIFLASH_CMD_WRITE_STATUS).empty());
}

TEST_F(SpiFlash, AnUnprotectedDeviceIsLeftAsItIs) {
    EXPECT_TRUE(seen(SPIFLASH_CMD_WRITE_STATUS).empty());
    EXPECT_TRUE(seen(SPIFLASH_CMD_WRITE_ENABLE).empty());
}

// A restart can leave an erase running in the device (it has no reset line of its own); the
// next start waits for it before the SFDP read, which the busy device would not answer.
TEST_F(SpiFlash, StartAfterARestartWaitsForTheEraseStillRunning) {
    fill(0x70000, SPI_NOR_BLOCK_BYTES, 0x00);
    const u8 write_enable = SPIFLASH_CMD_WRITE_ENABLE;
    spiflash_transfer(0, &write_enable, 1, nullptr, 0);
    spiflash_transfer(u32{SPIFLASH_CMD_BLOCK_ERASE} << 24 | 0x70000, nullptr, 0, nullptr, 0);
    spi_nor_model_detach();
    spi_nor_model_attach(backing.data(), backing.size());
    spiflash_init();
    EXPECT_EQ(spiflash_size(), DEVICE);
    EXPECT_EQ(read(0x70000, 2), std::vector<u8>(2, 0xFF));
}

// One user at a time: a higher-priority reader that comes while an erase polls the device
// waits for the whole erase and then reads the erased block.
TEST_F(SpiFlash, AReaderWaitsForTheEraseInProgress) {
    static std::vector<u8> stack_a(KSTACK_BYTES(8192));
    static std::vector<u8> stack_b(KSTACK_BYTES(8192));
    static u64 erase_done_ns;
    static u64 read_done_ns;
    static u8 first;
    erase_done_ns = 0;
    read_done_ns = 0;
    first = 0x55;
    fill(0x30000, SPI_NOR_BLOCK_BYTES, 0x00);
    static KThread eraser;
    static KThread reader;
    kthread_create(&eraser, 10, [](uintptr_t) {
        EXPECT_EQ(spiflash_erase(0x30000), SPIFLASH_DONE);
        erase_done_ns = khw_now_ns();
    }, 0, "eraser", stack_a.data(), stack_a.size());
    kthread_create(&reader, 5, [](uintptr_t) {
        kthread_delay(2);  // comes while the erase runs
        spiflash_read(0x3FFFF, &first, 1);
        read_done_ns = khw_now_ns();
    }, 0, "reader", stack_b.data(), stack_b.size());
    kthread_resume(&reader);
    kthread_resume(&eraser);
    kernel_advance_ms(400);
    EXPECT_NE(erase_done_ns, 0u);
    EXPECT_GE(read_done_ns, erase_done_ns);
    EXPECT_EQ(first, 0xFF);
}

}  // namespace
