// sim/boot_loader.cpp: the boot loader's policy over the status words.
#include "sim/boot_loader.h"

#include <algorithm>
#include <fstream>

#include "platform/hw/spi_nor_model.h"
#include "platform/regs/bank_ctl.h"
#include "sim/supervisor.h"
#include "storage/flash.h"

namespace sim {

namespace {

constexpr const char *APP_BANK_FILE = "loader-app-bank";

u32 spi_word_address(u32 bank) {
    return spi_boot_bank_base(bank) + SPI_BOOT_BANK_BYTES - SPI_STATUS_WORD_BACK;
}

// A word the device does not hold (a small chip) reads as erased and is never marked.
bool spi_holds_word(const u8 *backing, u32 bank) {
    return spi_nor_model_device_bytes(backing) >= spi_word_address(bank) + 2;
}

u16 spi_word(const u8 *backing, u32 bank) {
    if (!spi_holds_word(backing, bank)) {
        return 0xFFFF;
    }
    u8 b[2];
    spi_nor_model_read_array(backing, spi_word_address(bank), b, 2);
    return static_cast<u16>(b[0] << 8 | b[1]);
}

// Programs the word with bit cleared, as the chip would (bits only ever clear).
void spi_clear(u8 *backing, u32 bank, u32 bit) {
    if (!spi_holds_word(backing, bank)) {
        return;
    }
    const u16 w = static_cast<u16>(spi_word(backing, bank) & ~(1u << bit));
    const u8 b[2] = {static_cast<u8>(w >> 8), static_cast<u8>(w)};
    spi_nor_model_write_array(backing, spi_word_address(bank), b, 2);
}

size_t region_word_at(u32 region) {
    const FlashRegion &r = kFlashRegionTable[region];
    const u32 block = 1u << r.block_shift;
    return size_t{r.base} + size_t{r.block_count} * block - 4;
}

u16 region_word(std::span<const u8> flash, u32 region) {
    const size_t at = region_word_at(region);
    return static_cast<u16>(flash[at] << 8 | flash[at + 1]);
}

void region_clear(std::span<u8> flash, u32 region, u32 bit) {
    const size_t at = region_word_at(region);
    const u16 w = static_cast<u16>(region_word(flash, region) & ~(1u << bit));
    flash[at] = static_cast<u8>(w >> 8);
    flash[at + 1] = static_cast<u8>(w);
}

void swap_regions(std::span<u8> flash) {
    const FlashRegion &a = kFlashRegionTable[FLASH_REGION_DSP];
    const FlashRegion &b = kFlashRegionTable[FLASH_REGION_OTAP];
    const size_t bytes = size_t{a.block_count} << a.block_shift;
    std::swap_ranges(flash.begin() + a.base, flash.begin() + a.base + bytes,
                     flash.begin() + b.base);
}

}  // namespace

u32 loader_word_state(u16 word) {
    u32 set = 0;
    for (int bit = 9; bit >= 0 && (word >> bit & 1u) != 0; --bit) {
        ++set;
    }
    return 10 - set;
}

u32 loader_pick(u32 a, u32 b, bool p) {
    if (a == 3 || b == 3) {
        return a == 3 ? 0 : 1;
    }
    if (!p && (a == 2 || b == 2)) {
        return a == 2 ? 0 : 1;
    }
    for (u32 s = 4; s <= 8; ++s) {
        if (a == s || b == s) {
            return a == s ? 0 : 1;
        }
    }
    return 0;
}

LoaderChoice loader_run(u8 *spi_backing, std::span<u8> flash, bool *app_bank_b) {
    LoaderChoice c;
    // The parallel-flash image and the application image: region 8 is always the one started.
    const u32 s8 = loader_word_state(region_word(flash, FLASH_REGION_DSP));
    const u32 s9 = loader_word_state(region_word(flash, FLASH_REGION_OTAP));
    if (loader_pick(s8, s9, false) == 1) {
        swap_regions(flash);
        *app_bank_b = !*app_bank_b;
        c.swapped = true;
    }
    const u32 started = loader_word_state(region_word(flash, FLASH_REGION_DSP));
    if (started == 2 || started == 3) {
        region_clear(flash, FLASH_REGION_DSP, 2);  // 3: taken into service
        region_clear(flash, FLASH_REGION_DSP, 3);  // 4: in service
    }
    c.app_bank_b = *app_bank_b;
    // The boot bank.
    const bool p = loader_word_state(region_word(flash, FLASH_REGION_DSP)) == 1 ||
                   loader_word_state(region_word(flash, FLASH_REGION_OTAP)) == 1;
    const u32 a = loader_word_state(spi_word(spi_backing, 1));
    const u32 b = loader_word_state(spi_word(spi_backing, 2));
    c.boot_bank = 1 + loader_pick(a, b, p);
    const u32 chosen = c.boot_bank == 1 ? a : b;
    if (chosen == 2 || chosen == 3) {
        spi_clear(spi_backing, c.boot_bank, 2);
        spi_clear(spi_backing, c.boot_bank, 3);
    }
    return c;
}

bool loader_app_bank_load(const std::string &state_dir) {
    std::ifstream in(state_dir + "/" + APP_BANK_FILE);
    int v = 0;
    return (in >> v) && v == 1;
}

void loader_app_bank_store(const std::string &state_dir, bool app_bank_b) {
    write_state_file(state_dir + "/" + APP_BANK_FILE, app_bank_b ? "1\n" : "0\n");
}

}  // namespace sim
