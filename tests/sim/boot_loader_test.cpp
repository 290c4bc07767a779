// tests/sim/boot_loader_test.cpp: the boot loader stand-in's policy. Its rules agree with the
// firmware's choice of the active boot bank for every pair of states; a new parallel-flash image
// in region 9 is swapped into region 8 with the application bank flipped, and a rollback swaps
// back; an image started in state 2 is taken into service (state 4); a boot runs from the bank
// the loader chose, as the firmware sees it through the bank controller and the board input.
#include "sim/boot_loader.h"

#include <gtest/gtest.h>

#include <vector>

#include "otap/install/otap_area.h"
#include "otap/sys_bank.h"
#include "platform/hw/spi_nor_model.h"
#include "platform/regs/bank_ctl.h"
#include "sim/supervisor.h"
#include "storage/flash.h"
#include "tests/storage/fs_fixture.h"

namespace {

TEST(BootLoader, RulesAgreeWithTheFirmwaresActiveBank) {
    for (u32 a = 0; a <= 10; ++a) {
        for (u32 b = 0; b <= 10; ++b) {
            for (bool p : {false, true}) {
                EXPECT_EQ(sim::loader_pick(a, b, p), otap_boot_bank_choose(a, b, p))
                    << a << "/" << b << (p ? " P" : "");
            }
        }
    }
    for (u32 w = 0; w <= 0xFFFF; w += 7) {
        ASSERT_EQ(sim::loader_word_state(static_cast<u16>(w)),
                  otap_status_decode(static_cast<u16>(w)));
    }
}

struct Flashes {
    std::vector<u8> spi = std::vector<u8>(spi_nor_backing_bytes(SPI_NOR_DEFAULT_BYTES));
    std::vector<u8> flash = std::vector<u8>(4u << 20, 0xFF);
    Flashes() { spi_nor_model_format(spi.data(), spi.size(), SpiNorConfig{}, true); }

    size_t region_word(u32 region) const {
        const FlashRegion &r = kFlashRegionTable[region];
        return r.base + (size_t{r.block_count} << r.block_shift) - 4;
    }
    void set_region(u32 region, u16 w) {
        flash[region_word(region)] = static_cast<u8>(w >> 8);
        flash[region_word(region) + 1] = static_cast<u8>(w);
    }
    u16 region(u32 region) const {
        return static_cast<u16>(flash[region_word(region)] << 8 | flash[region_word(region) + 1]);
    }
    void set_bank(u32 bank, u16 w) {
        const u8 b[2] = {static_cast<u8>(w >> 8), static_cast<u8>(w)};
        spi_nor_model_write_array(spi.data(), spi_boot_bank_base(bank) + SPI_BOOT_BANK_BYTES - 4, b,
                                  2);
    }
    u16 bank(u32 bank) const {
        u8 b[2];
        spi_nor_model_read_array(spi.data(), spi_boot_bank_base(bank) + SPI_BOOT_BANK_BYTES - 4, b,
                                 2);
        return static_cast<u16>(b[0] << 8 | b[1]);
    }
    sim::LoaderChoice run(bool *app) { return sim::loader_run(spi.data(), flash, app); }
};

TEST(BootLoader, NewImagesAreStartedAndTakenIntoService) {
    Flashes f;
    const u32 r8 = kFlashRegionTable[FLASH_REGION_DSP].base;
    const u32 r9 = kFlashRegionTable[FLASH_REGION_OTAP].base;
    f.flash[r8] = 0x08;  // the running image
    f.flash[r9] = 0x09;  // the new one
    // After transition 0 on both kinds: the old copies in state 8, the new ones in state 2.
    f.set_region(FLASH_REGION_DSP, 0xFF70);
    f.set_region(FLASH_REGION_OTAP, 0xFFFC);
    f.set_bank(1, 0xFF70);
    f.set_bank(2, 0xFFFC);
    bool app = false;
    sim::LoaderChoice c = f.run(&app);
    EXPECT_TRUE(c.swapped);
    EXPECT_TRUE(app);
    EXPECT_TRUE(c.app_bank_b);
    EXPECT_EQ(c.boot_bank, 2u);
    EXPECT_EQ(f.flash[r8], 0x09);
    EXPECT_EQ(f.flash[r9], 0x08);
    EXPECT_EQ(sim::loader_word_state(f.region(FLASH_REGION_DSP)), 4u);
    EXPECT_EQ(sim::loader_word_state(f.region(FLASH_REGION_OTAP)), 8u);
    EXPECT_EQ(sim::loader_word_state(f.bank(2)), 4u);
    // The next start changes nothing.
    c = f.run(&app);
    EXPECT_FALSE(c.swapped);
    EXPECT_EQ(c.boot_bank, 2u);
    EXPECT_TRUE(app);
    // Rollback (transition 2 on both kinds): the new copies go to state 9, the old come back.
    f.set_region(FLASH_REGION_DSP, static_cast<u16>(f.region(FLASH_REGION_DSP) & ~0x100));
    f.set_bank(2, static_cast<u16>(f.bank(2) & ~0x100));
    c = f.run(&app);
    EXPECT_TRUE(c.swapped);
    EXPECT_FALSE(app);
    EXPECT_EQ(c.boot_bank, 1u);
    EXPECT_EQ(f.flash[r8], 0x08);
}

TEST(BootLoader, ANewBootImageWaitsForItsParallelFlashPart) {
    Flashes f;
    f.set_bank(1, 0xFF70);
    f.set_bank(2, 0xFFFC);
    f.set_region(FLASH_REGION_OTAP, 0xFFFE);  // region 9 erased and ready: state 1
    bool app = false;
    const sim::LoaderChoice c = f.run(&app);
    EXPECT_EQ(c.boot_bank, 1u);
    EXPECT_FALSE(c.swapped);
    EXPECT_EQ(f.bank(2), 0xFFFC);  // not taken into service
}

int report_banks() {
    fstest::shared()->words[0] = sys_boot_bank();
    fstest::shared()->words[1] = otap_boot_bank_active();
    fstest::shared()->words[2] = otap_area_base(OTAP_AREA_APP, 0);
    return 0;
}

TEST(BootLoader, TheFirmwareRunsFromTheBankTheLoaderChose) {
    sim::Board board;
    const u8 bank1[2] = {0xFF, 0x70};
    const u8 bank2[2] = {0xFF, 0xFC};
    board.spi_flash().write(spi_boot_bank_base(1) + SPI_BOOT_BANK_BYTES - 4, bank1);
    board.spi_flash().write(spi_boot_bank_base(2) + SPI_BOOT_BANK_BYTES - 4, bank2);
    const sim::Boot b = board.boot(report_banks);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(board.loader_choice().boot_bank, 2u);
    EXPECT_EQ(fstest::shared()->words[0], 2u);
    EXPECT_EQ(fstest::shared()->words[1], 1u);
    EXPECT_EQ(fstest::shared()->words[2], SPI_APP_BANK_A);
}

}  // namespace
