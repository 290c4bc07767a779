// tests/otap/otap_jobs_test.cpp: the copy, erase and verify jobs on a booted board. The verify
// job against trailers built here (seeds chosen so that seed plus sum is 0xFFFFFFFF) and their
// damaged forms; the copy of the parallel-flash image and of the boot image (a size that is not a
// multiple of the step, resumed from its state file); the erase of the boot image resumed from
// its state file and the erase of the parallel-flash and application images, each ending with
// the staging status word in state 1; an erase the chip refuses ends the job with 0.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "otap/install/otap_area.h"
#include "otap/install/otap_jobs.h"
#include "otap/transfer/otap_files.h"
#include "platform/byteorder.h"
#include "platform/hw/spi_nor_model.h"
#include "platform/regs/bank_ctl.h"
#include "storage/flash.h"
#include "tests/otap/otap_board.h"
#include "tests/storage/fs_client_helpers.h"

namespace {

using namespace otaptest;
using fstest::shared;

// With every status word erased, bank 1 is active: the staging boot bank is bank 2.
constexpr u32 STAGING_BOOT = spi_boot_bank_base(2);
constexpr u32 TRAILER = SPI_BOOT_BANK_BYTES - 256;

KSem g_done;
u32 g_result;
u32 g_area;
u32 g_started;

void job_done(u32 ok) {
    g_result = ok;
    ksem_post(&g_done);
}

// Starts a job in FS_CLIENT and waits for its completion; 0xFF when it did not start.
u32 run_job(bool (*start)(u32, OtapJobDone), u32 area) {
    fsclient::wait_ready();
    ksem_init(&g_done, 0);
    g_area = area;
    static bool (*s_start)(u32, OtapJobDone);
    s_start = start;
    in_fs_client([] { g_started = s_start(g_area, job_done) ? 1 : 0; });
    if (g_started == 0) {
        return 0xFF;
    }
    ksem_wait(&g_done);
    return g_result;
}

// ---- Verify ------------------------------------------------------------------------------------

struct Seg {
    u32 start;
    u32 words;
};

void put32(Bytes &b, size_t at, u32 v) {
    b[at] = u8(v >> 24);
    b[at + 1] = u8(v >> 16);
    b[at + 2] = u8(v >> 8);
    b[at + 3] = u8(v);
}

// A boot bank image with the given segments (pseudo-random words) and a trailer describing them.
Bytes bank_image(const std::vector<Seg> &segs, const char *text = "Q1.0", u32 table_index = 6) {
    Bytes img(SPI_BOOT_BANK_BYTES, 0xFF);
    u32 x = 0x12345678;
    Bytes trailer(252, 0);
    std::memcpy(trailer.data(), "*/iBbbEl", 8);
    std::memcpy(trailer.data() + 10, text, std::strlen(text));
    const size_t nul = 10 + std::strlen(text);
    put32(trailer, (nul / 4 + 1) * 4, TRAILER + table_index * 4);
    for (size_t k = 0; k < segs.size(); ++k) {
        u32 sum = 0;
        for (u32 w = 0; w < segs[k].words; ++w) {
            x = x * 1103515245 + 12345;
            put32(img, segs[k].start + w * 4, x);
            sum += x;
        }
        const size_t at = (table_index + 3 * k) * 4;
        put32(trailer, at, segs[k].words);
        put32(trailer, at + 4, segs[k].start);
        put32(trailer, at + 8, 0xFFFFFFFF - sum);
    }
    std::copy(trailer.begin(), trailer.end(), img.begin() + TRAILER);
    return img;
}

struct VerifyCase {
    const char *name;
    std::function<Bytes()> image;
    u32 result;  // 1, 0, or 0xFF: refused at start
};

const std::vector<Seg> kSegs = {{0x0, 0x400}, {0x10000, 37}, {0x7F000, 64}};

const VerifyCase kVerify[] = {
    {"three good segments", [] { return bank_image(kSegs); }, 1},
    {"one word changed",
     [] {
         Bytes b = bank_image(kSegs);
         b[0x10000 + 20] ^= 0x01;
         return b;
     },
     0},
    {"seed off by one",
     [] {
         Bytes b = bank_image({{0x0, 0x10}});
         b[TRAILER + 6 * 4 + 11] ^= 0x01;
         return b;
     },
     0},
    {"no marker",
     [] {
         Bytes b = bank_image(kSegs);
         b[TRAILER + 3] = 'b';
         return b;
     },
     0xFF},
    {"text without its NUL in 11 words",
     [] { return bank_image(kSegs, "Q0123456789012345678901234567890123"); }, 0xFF},
    {"table index above 47", [] { return bank_image({{0x0, 4}}, "Q1.0", 48); }, 0xFF},
    {"six entries",
     [] { return bank_image({{0, 1}, {4, 1}, {8, 1}, {12, 1}, {16, 1}, {20, 1}}); }, 0xFF},
    {"segment past the area", [] { return bank_image({{0x7FF00, 0x40}}); }, 0xFF},
    {"no segment", [] { return bank_image({}); }, 0xFF},
};

int verify_scenario() {
    shared()->words[0] = run_job(otap_verify_start, OTAP_AREA_BOOT);
    return 0;
}

TEST(OtapJobs, VerifyChecksTheTrailerAndEverySegmentsSum) {
    sim::Board board;
    for (const VerifyCase &c : kVerify) {
        SCOPED_TRACE(c.name);
        const Bytes img = c.image();
        board.spi_flash().write(STAGING_BOOT, img);
        ASSERT_TRUE(passes(board, verify_scenario));
        EXPECT_EQ(shared()->words[0], c.result);
    }
}

// ---- Copy --------------------------------------------------------------------------------------

u32 g_resume_offset;

int copy_scenario() {
    fsclient::wait_ready();
    if (g_resume_offset != 0) {
        char path[OTAP_PATH_BYTES];
        otap_state_path(OTAP_COPY_STATE, path, sizeof path);
        u8 stored[4];
        be32_put(stored, g_resume_offset);
        FS_REQUIRE(fsclient::write_file(path, stored, 4) == FS_DONE);
    }
    shared()->words[0] = run_job(otap_copy_start, g_area);
    char path[OTAP_PATH_BYTES];
    otap_state_path(OTAP_COPY_STATE, path, sizeof path);
    FS_REQUIRE(fs_exists(path) == 0);
    return 0;
}

TEST(OtapJobs, CopyOfTheParallelFlashImage) {
    sim::Board board;
    auto image = board.flash().image();
    const u32 from = kFlashRegionTable[FLASH_REGION_DSP].base;
    const u32 to = kFlashRegionTable[FLASH_REGION_OTAP].base;
    // Region 8 keeps what the board holds there (the DSP starts from it); a mark of our own
    // beyond the DSP's program shows the copy reaching the area's end.
    image[from + OTAP_PFLASH_AREA_BYTES - 1] = 0x5A;
    std::fill(image.begin() + to, image.begin() + to + OTAP_PFLASH_AREA_BYTES, 0xFF);
    g_area = OTAP_AREA_PFLASH;
    g_resume_offset = 0;
    ASSERT_TRUE(passes(board, copy_scenario));
    EXPECT_EQ(shared()->words[0], 1u);
    image = board.flash().image();
    EXPECT_TRUE(std::equal(image.begin() + from, image.begin() + from + OTAP_PFLASH_AREA_BYTES,
                           image.begin() + to));
    EXPECT_EQ(image[to + OTAP_PFLASH_AREA_BYTES - 1], 0x5A);
}

TEST(OtapJobs, CopyOfTheBootImageResumesAndEndsWithAShortStep) {
    sim::Board board;
    Bytes active(SPI_BOOT_BANK_BYTES);
    for (u32 i = 0; i < active.size(); ++i) {
        active[i] = static_cast<u8>(i * 7 + (i >> 10));
    }
    board.spi_flash().write(spi_boot_bank_base(1), active);
    // The status words: bank 1 active in state 4, bank 2 erased.
    const u8 word[2] = {0xFF, 0xF0};
    board.spi_flash().write(spi_boot_bank_base(1) + SPI_BOOT_BANK_BYTES - 4, word);
    g_area = OTAP_AREA_BOOT;
    g_resume_offset = 0x7F000;
    ASSERT_TRUE(passes(board, copy_scenario));
    EXPECT_EQ(shared()->words[0], 1u);
    const std::vector<u8> staged = board.spi_flash().read(STAGING_BOOT, SPI_BOOT_BANK_BYTES);
    EXPECT_EQ(staged[0x7EFFF], 0xFF);  // before the resumed offset: untouched
    EXPECT_TRUE(std::equal(staged.begin() + 0x7F000, staged.begin() + 0x7FFFC,
                           active.begin() + 0x7F000));
    EXPECT_EQ(staged[0x7FFFC], 0xFF);  // the status word is no part of the area
}

// ---- Erase -------------------------------------------------------------------------------------

u32 g_which;

int erase_scenario() {
    fsclient::wait_ready();
    if (g_resume_offset != 0) {
        char path[OTAP_PATH_BYTES];
        otap_state_path(OTAP_ERASE_STATE, path, sizeof path);
        u8 stored[12];
        be32_put(stored, OTAP_ERASE_MODE_SPI);
        be32_put(stored + 4, STAGING_BOOT + g_resume_offset);
        be32_put(stored + 8, STAGING_BOOT + SPI_BOOT_BANK_BYTES - 4);
        FS_REQUIRE(fsclient::write_file(path, stored, 12) == FS_DONE);
    }
    shared()->words[0] = run_job(otap_erase_start, g_which);
    shared()->words[1] = otap_status_read(g_which == OTAP_ERASE_BOOT ? OTAP_STATUS_SPI
                                                                      : OTAP_STATUS_PFLASH,
                                          1);
    char path[OTAP_PATH_BYTES];
    otap_state_path(OTAP_ERASE_STATE, path, sizeof path);
    FS_REQUIRE(fs_exists(path) == 0);
    return 0;
}

TEST(OtapJobs, EraseOfTheBootImageResumesFromItsStateFile) {
    sim::Board board;
    const std::vector<u8> data(16, 0x11);
    board.spi_flash().write(STAGING_BOOT, data);            // sector 0: before the resume point
    board.spi_flash().write(STAGING_BOOT + 0x60000, data);  // erased
    board.spi_flash().write(STAGING_BOOT + 0x7FFF0, data);  // the last sector, status word too
    g_which = OTAP_ERASE_BOOT;
    g_resume_offset = 0x60000;
    ASSERT_TRUE(passes(board, erase_scenario));
    EXPECT_EQ(shared()->words[0], 1u);
    EXPECT_EQ(shared()->words[1], 0xFFFEu);  // state 1
    EXPECT_EQ(board.spi_flash().read(STAGING_BOOT, 1)[0], 0x11);
    EXPECT_EQ(board.spi_flash().read(STAGING_BOOT + 0x60000, 1)[0], 0xFF);
    EXPECT_EQ(board.spi_flash().read(STAGING_BOOT + 0x7FFF0, 1)[0], 0xFF);
}

TEST(OtapJobs, EraseOfTheParallelFlashAndApplicationImages) {
    sim::Board board;
    const std::vector<u8> data(16, 0x22);
    board.spi_flash().write(SPI_APP_BANK_B, data);
    board.spi_flash().write(SPI_APP_BANK_B + SPI_APP_BANK_BYTES - 16, data);
    board.spi_flash().write(SPI_APP_BANK_A, data);  // the active bank stays
    auto image = board.flash().image();
    const u32 r9 = kFlashRegionTable[FLASH_REGION_OTAP].base;
    std::fill(image.begin() + r9, image.begin() + r9 + 16, 0x33);
    g_which = OTAP_ERASE_PFLASH_AND_APP;
    g_resume_offset = 0;
    ASSERT_TRUE(passes(board, erase_scenario));
    EXPECT_EQ(shared()->words[0], 1u);
    EXPECT_EQ(shared()->words[1], 0xFFFEu);
    EXPECT_EQ(board.spi_flash().read(SPI_APP_BANK_B, 1)[0], 0xFF);
    EXPECT_EQ(board.spi_flash().read(SPI_APP_BANK_B + SPI_APP_BANK_BYTES - 1, 1)[0], 0xFF);
    EXPECT_EQ(board.spi_flash().read(SPI_APP_BANK_A, 1)[0], 0x22);
    EXPECT_EQ(board.flash().image()[r9], 0xFF);
}

int failed_erase_scenario() {
    fsclient::wait_ready();
    spi_nor_model_fail_erase_at(3);
    shared()->words[0] = run_job(otap_erase_start, OTAP_ERASE_BOOT);
    char path[OTAP_PATH_BYTES];
    otap_state_path(OTAP_ERASE_STATE, path, sizeof path);
    FS_REQUIRE(fs_exists(path) == 0);
    FS_REQUIRE(otap_status_read(OTAP_STATUS_SPI, 1) != 0xFFFE);
    return 0;
}

TEST(OtapJobs, AnEraseTheChipRefusesEndsTheJob) {
    sim::Board board;
    const u8 word[2] = {0xFE, 0xFF};  // staging in state 9
    board.spi_flash().write(STAGING_BOOT + SPI_BOOT_BANK_BYTES - 4, word);
    ASSERT_TRUE(passes(board, failed_erase_scenario));
    EXPECT_EQ(shared()->words[0], 0u);
}

}  // namespace
