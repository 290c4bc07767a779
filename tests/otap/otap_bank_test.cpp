// tests/otap/otap_bank_test.cpp: the boot-image banks and the image areas on a booted board: the
// bank controller's probe and select against its model (a controller that stays busy is given
// up), bank 0's trailer mark, the status-word encoding, the transitions and the choice of the
// active boot bank, area bounds, writes that are read back (a program the chip silently drops
// and a failing read are caught), and the state files' resume and 10-second save spacing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "otap/install/otap_area.h"
#include "otap/sys_bank.h"
#include "otap/transfer/otap_files.h"
#include "platform/byteorder.h"
#include "platform/hw/bank_ctl_model.h"
#include "platform/hw/board_regs_model.h"
#include "platform/hw/spi_nor_model.h"
#include "platform/regs/bank_ctl.h"
#include "storage/flash.h"
#include "tests/otap/otap_board.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/support/evlog_seen.h"

namespace {

using namespace otaptest;
using fstest::shared;

constexpr u32 BANK1_WORD = spi_boot_bank_base(1) + SPI_BOOT_BANK_BYTES - 4;
constexpr u32 BANK2_WORD = spi_boot_bank_base(2) + SPI_BOOT_BANK_BYTES - 4;
constexpr u32 BANK0_END = SPI_BOOT_BANK_BYTES;

void put_word(sim::Board &board, u32 address, u16 value) {
    const u8 b[2] = {u8(value >> 8), u8(value)};
    board.spi_flash().write(address, b);
}
u16 word_at(sim::Board &board, u32 address) {
    const std::vector<u8> b = board.spi_flash().read(address, 2);
    return static_cast<u16>(b[0] << 8 | b[1]);
}

// ---- The controller ---------------------------------------------------------------------------

struct ProbeCase {
    BankCtlModelConfig config;
    bool input_bit;
    u32 probe_bank;
    u8 flag;
    u8 select_enabled;
    u32 boot_bank;
};

const ProbeCase kProbes[] = {
    {{.probe_result = 0, .flag = 1}, false, 0, 1, 1, 1},
    {{.probe_result = 0, .flag = 0x21}, true, 0, 1, 1, 2},
    {{.probe_result = 0, .flag = 2}, false, 0, 0, 1, 1},
    {{.probe_result = 5, .start_address = 0x080000}, true, 1, 0, 0, 1},
    {{.probe_result = 5, .start_address = 0x100000, .busy_polls = 40}, false, 2, 0, 0, 2},
    // Stuck: given up, the probe reports no bank and the input decides.
    {{.probe_result = 5, .start_address = 0x100000, .busy_polls = BANK_CTL_MODEL_STUCK}, true, 0,
     0, 0, 2},
};

int probe_table() {
    const u32 ctrl = board_regs_model_ctrl();
    for (size_t i = 0; i < std::size(kProbes); ++i) {
        const ProbeCase &c = kProbes[i];
        bank_ctl_model_configure(c.config);
        board_regs_model_set_ctrl(c.input_bit ? ctrl | BOARD_BOOT_BANK_INPUT_BIT
                                              : ctrl & ~BOARD_BOOT_BANK_INPUT_BIT);
        sys_bank_init();
        sys_bank_check();
        const FlashBankState *s = sys_bank_state();
        shared()->words[i] = s->probe_bank << 24 | u32{s->probe_flag} << 16 |
                             u32{s->select_enabled} << 8 | s->boot_bank;
    }
    board_regs_model_set_ctrl(ctrl);
    // Select: the sequence with the bank's start address in words, then the release.
    bank_ctl_model_configure({.probe_result = 0});
    sys_bank_init();
    const size_t before = bank_ctl_model_writes().size();
    FS_REQUIRE(sys_bank_descriptor()->select(2) == 2);
    const std::vector<u64> w = bank_ctl_model_writes();
    FS_REQUIRE(w.size() == before + 5);
    FS_REQUIRE(w[before] == (0x84000000u | (0x100000u >> 2)));
    FS_REQUIRE(w[before + 1] == 0x81000001u && w[before + 2] == 0x83000000u &&
               w[before + 3] == 0x86000001u);
    FS_REQUIRE(w[before + 4] == BANK_CTL_MODEL_RELEASE_TAG);
    // A controller that sticks in the middle: the sequence stops, the release still goes out.
    bank_ctl_model_busy_at_command(2, BANK_CTL_MODEL_STUCK);
    const size_t start = bank_ctl_model_writes().size();
    FS_REQUIRE(sys_bank_descriptor()->select(1) == SYS_BANK_NONE);
    const std::vector<u64> w2 = bank_ctl_model_writes();
    FS_REQUIRE(w2.size() == start + 3 && w2.back() == BANK_CTL_MODEL_RELEASE_TAG);
    FS_REQUIRE(evlog_test_seen(SYS_BANK_EVLOG_STUCK));
    // Without select: only the release.
    bank_ctl_model_configure({.probe_result = 3});
    sys_bank_init();
    const size_t again = bank_ctl_model_writes().size();
    FS_REQUIRE(sys_bank_descriptor()->select(0) == 0);
    FS_REQUIRE(bank_ctl_model_writes().size() == again + 1);
    return 0;
}

TEST(SysBank, ProbeAndSelectAgainstTheController) {
    sim::Board board;
    ASSERT_TRUE(passes(board, probe_table));
    for (size_t i = 0; i < std::size(kProbes); ++i) {
        const ProbeCase &c = kProbes[i];
        EXPECT_EQ(shared()->words[i], c.probe_bank << 24 | u32{c.flag} << 16 |
                                          u32{c.select_enabled} << 8 | c.boot_bank)
            << "case " << i;
    }
}

// Bank 0's trailer, the version texts and the fallback in parallel flash.
struct MarkCase {
    u8 mark;
    const char *bank_text;
    u32 has_trailer;
    const char *bank0_version;
    const char *pflash_version;
};
const MarkCase kMarks[] = {
    {1, "Q1.02.03", 1, "Q1.02.03", ""},
    {1, "R1.02.03", 1, "Missing", ""},
    {0xFF, "Q9", 0, "Q9", "QP7.1"},
    {0x42, "Q9", 0, "Q9", "QP7.1"},  // neither 1 nor 0xFF: no trailer, recorded
};
size_t g_mark_case;

int mark_check() {
    const FlashBankState *s = sys_bank_state();
    const MarkCase &c = kMarks[g_mark_case];
    FS_REQUIRE(s->bank0_has_trailer == c.has_trailer);
    FS_REQUIRE(std::strcmp(s->bank0_version, c.bank0_version) == 0);
    FS_REQUIRE(std::strcmp(s->pflash_version, c.pflash_version) == 0);
    FS_REQUIRE(evlog_test_seen(SYS_BANK_EVLOG_BAD_MARK) == (c.mark == 0x42));
    return 0;
}

TEST(SysBank, BankZeroTrailerMarkAndVersionTexts) {
    sim::Board board;
    const char pflash_text[] = "QP7.1";
    const u32 pflash_at = kFlashRegionTable[SYS_BANK_PFLASH_REGION].base + SYS_BANK_PFLASH_OFFSET;
    std::memcpy(board.flash().image().data() + pflash_at, pflash_text, sizeof pflash_text);
    for (g_mark_case = 0; g_mark_case < std::size(kMarks); ++g_mark_case) {
        const MarkCase &c = kMarks[g_mark_case];
        SCOPED_TRACE(int{c.mark});
        std::vector<u8> text(SPI_VERSION_TEXT_BYTES, 0);
        std::memcpy(text.data(), c.bank_text, std::strlen(c.bank_text));
        board.spi_flash().write(BANK0_END - SPI_VERSION_TEXT_BACK, text);
        const u8 mark[1] = {c.mark};
        board.spi_flash().write(BANK0_END - SPI_TRAILER_MARK_BACK, mark);
        EXPECT_TRUE(passes(board, mark_check));
    }
}

// ---- Status words and transitions -------------------------------------------------------------

TEST(OtapStatus, DecodeAndTheActiveBankRules) {
    struct Decode {
        u16 word;
        u32 state;
    };
    for (const Decode &d : {Decode{0xFFFF, 0}, Decode{0xFFFE, 1}, Decode{0xFF7F, 8},
                            Decode{0xFEFF, 9}, Decode{0xFDFF, 10}, Decode{0x03FF, 0},
                            Decode{0xFFFC, 2}, Decode{0xFF70, 8}, Decode{0x0000, 10}}) {
        EXPECT_EQ(otap_status_decode(d.word), d.state) << std::hex << d.word;
    }
    struct Choice {
        u32 a, b;
        bool p;
        u32 bank;
    };
    for (const Choice &c : {Choice{5, 4, false, 1}, Choice{2, 9, true, 0}, Choice{3, 3, false, 0},
                            Choice{8, 3, false, 1}, Choice{2, 8, false, 0},
                            Choice{8, 2, false, 1}, Choice{8, 2, true, 0},
                            Choice{9, 7, false, 1}, Choice{0, 0, false, 0},
                            Choice{1, 10, false, 0}}) {
        EXPECT_EQ(otap_boot_bank_choose(c.a, c.b, c.p), c.bank)
            << c.a << "/" << c.b << (c.p ? " P" : "");
    }
}


int transition_sequence() {
    FS_REQUIRE(otap_boot_bank_active() == 0);
    FS_REQUIRE(otap_bank_transition(OTAP_STATUS_SPI, 0) == 1);
    shared()->words[0] = otap_status_read(OTAP_STATUS_SPI, 0);
    shared()->words[1] = otap_status_read(OTAP_STATUS_SPI, 1);
    // Conditions that no longer hold change nothing.
    FS_REQUIRE(otap_bank_transition(OTAP_STATUS_SPI, 0) == 0);  // staging is 2 now
    FS_REQUIRE(otap_bank_transition(OTAP_STATUS_SPI, 1) == 0);  // active is 8
    FS_REQUIRE(otap_bank_transition(OTAP_STATUS_SPI, 2) == 0);
    FS_REQUIRE(otap_bank_transition(OTAP_STATUS_SPI, 4) == 0);
    evlog_test_clear();
    FS_REQUIRE(otap_bank_transition(OTAP_STATUS_SPI, 5) == 0 &&
               evlog_test_seen(OTAP_AREA_EVLOG_OP));
    // A mark the chip drops without an error is caught by the read-back.
    spi_nor_model_quiet_program_at(1);
    FS_REQUIRE(otap_bank_transition(OTAP_STATUS_SPI, 3) == 0 &&
               evlog_test_seen(OTAP_AREA_EVLOG_MARK));
    FS_REQUIRE(otap_status_read(OTAP_STATUS_SPI, 1) == 0xFFFC);
    FS_REQUIRE(otap_bank_transition(OTAP_STATUS_SPI, 3) == 1);
    FS_REQUIRE(otap_status_read(OTAP_STATUS_SPI, 1) == 0xFEFC);  // state 9
    // The parallel-flash words: op 3 on region 9.
    FS_REQUIRE(otap_bank_transition(OTAP_STATUS_PFLASH, 3) == 1);
    FS_REQUIRE(otap_status_decode(otap_status_read(OTAP_STATUS_PFLASH, 1)) == 9);
    FS_REQUIRE(!otap_flash_status_is_one());
    return 0;
}

int transition_four() {
    // Staging bank 1 (bank 2 active in state 4) in state 10: its word's sector is erased, then 9.
    FS_REQUIRE(otap_boot_bank_active() == 1);
    FS_REQUIRE(otap_staging_state_is_10(OTAP_STATUS_SPI));
    FS_REQUIRE(otap_bank_transition(OTAP_STATUS_SPI, 4) == 1);
    FS_REQUIRE(otap_status_read(OTAP_STATUS_SPI, 1) == 0xFEFF);
    return 0;
}

TEST(OtapStatus, TransitionsOnTheBootBankWords) {
    sim::Board board;
    put_word(board, BANK1_WORD, 0xFFF0);
    put_word(board, BANK2_WORD, 0xFFFE);
    ASSERT_TRUE(passes(board, transition_sequence));
    EXPECT_EQ(shared()->words[0], 0xFF70u);
    EXPECT_EQ(shared()->words[1], 0xFFFCu);
    EXPECT_EQ(word_at(board, BANK1_WORD), 0xFF70);
    EXPECT_EQ(word_at(board, BANK2_WORD), 0xFEFC);

    put_word(board, BANK1_WORD, 0xFFFF);  // a host write sets the bytes as given
    put_word(board, BANK2_WORD, 0xFFF0);
    const std::vector<u8> image(16, 0x5A);
    board.spi_flash().write(BANK1_WORD - 0x1000, image);
    put_word(board, BANK1_WORD, 0xFDFF);
    ASSERT_TRUE(passes(board, transition_four));
    EXPECT_EQ(word_at(board, BANK1_WORD), 0xFEFF);
    EXPECT_EQ(board.spi_flash().read(BANK1_WORD - 0x1000, 1)[0], 0xFF);  // the sector was erased
}

// ---- Areas -------------------------------------------------------------------------------------

int area_bounds_and_read_back() {
    const u32 size = otap_area_size(OTAP_AREA_APP);
    FS_REQUIRE(otap_area_base(OTAP_AREA_APP, 0) == SPI_APP_BANK_A &&
               otap_area_base(OTAP_AREA_APP, 1) == SPI_APP_BANK_B);
    FS_REQUIRE(otap_area_size(OTAP_AREA_BOOT) == SPI_BOOT_BANK_BYTES - 4);
    FS_REQUIRE(otap_area_trailer_offset(OTAP_AREA_BOOT) == SPI_BOOT_BANK_BYTES - 256 &&
               otap_area_trailer_offset(OTAP_AREA_PFLASH) == 0);
    u8 data[16];
    for (u32 i = 0; i < sizeof data; ++i) {
        data[i] = static_cast<u8>(0x10 + i);
    }
    u8 back[16];
    // 16 bytes starting 8 before the end: refused, nothing written.
    FS_REQUIRE(otap_area_write(OTAP_AREA_APP, size - 8, data, 16) == 0);
    FS_REQUIRE(otap_area_read(1, OTAP_AREA_APP, size - 8, back, 8) == 1);
    for (u32 i = 0; i < 8; ++i) {
        FS_REQUIRE(back[i] == 0xFF);
    }
    FS_REQUIRE(otap_area_read(1, OTAP_AREA_APP, size - 8, back, 9) == 0);
    FS_REQUIRE(otap_area_read(1, OTAP_AREA_APP, size + 1, back, 0) == 0);
    FS_REQUIRE(otap_area_write(OTAP_AREA_APP, size - 16, data, 16) == 1);
    FS_REQUIRE(otap_area_read(1, OTAP_AREA_APP, size - 16, back, 16) == 1 &&
               std::memcmp(back, data, 16) == 0);
    // Parallel flash, across a block boundary of region 9.
    FS_REQUIRE(otap_area_write(OTAP_AREA_PFLASH, 0x10000 - 8, data, 16) == 1);
    FS_REQUIRE(otap_area_read(1, OTAP_AREA_PFLASH, 0x10000 - 8, back, 16) == 1 &&
               std::memcmp(back, data, 16) == 0);
    // Faults the chip does not report: a dropped program and a failing read-back.
    spi_nor_model_quiet_program_at(1);
    FS_REQUIRE(otap_area_write(OTAP_AREA_APP, 0x100, data, 16) == 0);
    spi_nor_model_fail_read_at(1);
    FS_REQUIRE(otap_area_write(OTAP_AREA_APP, 0x200, data, 16) == 0);
    // A program the chip reports as failed.
    spi_nor_model_fail_program_at(1);
    FS_REQUIRE(otap_area_write(OTAP_AREA_APP, 0x300, data, 16) == 0);
    FS_REQUIRE(otap_area_write(OTAP_AREA_APP, 0x400, data, 16) == 1);
    return 0;
}

TEST(OtapArea, BoundsAndWritesThatAreReadBack) {
    sim::Board board;
    ASSERT_TRUE(passes(board, area_bounds_and_read_back));
}

// ---- State files -------------------------------------------------------------------------------

KSem g_saved;
u32 g_saves_ok;

int state_files() {
    fsclient::wait_ready();
    char path[OTAP_PATH_BYTES];
    otap_state_path(OTAP_COPY_STATE, path, sizeof path);
    const u8 stored[4] = {0x00, 0x01, 0x20, 0x00};
    FS_REQUIRE(fsclient::write_file(path, stored, 4) == FS_DONE);
    u8 value[4] = {0, 0, 0, 0};
    ksem_init(&g_saved, 0);
    OtapStateFile *f = otap_state_file_open(path, value, 4, [](u32 ok) {
        g_saves_ok += ok;
        ksem_post(&g_saved);
    });
    FS_REQUIRE(f != nullptr && be32_get(value) == 0x12000);
    task_sleep_ms(OTAP_STATE_SAVE_MS + 500);
    const u8 first[4] = {0, 0, 0x30, 0};
    otap_state_file_save(f, first, 4);
    ksem_wait(&g_saved);
    task_sleep_ms(5000);
    const u8 second[4] = {0, 0, 0x40, 0};
    otap_state_file_save(f, second, 4);  // 5 s later: not written, but reported done
    ksem_wait(&g_saved);
    FS_REQUIRE(g_saves_ok == 2);
    FileHandle *h = nullptr;
    FS_REQUIRE(fs_open(&h, path) == 0);
    u8 back[4];
    fs_read(h, 0, 4, back);
    fs_close(&h);
    FS_REQUIRE(be32_get(back) == 0x3000);
    FS_REQUIRE(otap_state_file_close(&f) && f == nullptr && fs_exists(path) == 0);
    // A missing file is made with the caller's value.
    u8 initial[4] = {0xAB, 0, 0, 1};
    f = otap_state_file_open(path, initial, 4, nullptr);
    FS_REQUIRE(f != nullptr && initial[0] == 0xAB && fs_exists(path) == 1);
    FS_REQUIRE(otap_state_file_close(&f));
    return 0;
}

TEST(OtapStateFile, ResumesAndSavesAtMostEveryTenSeconds) {
    sim::Board board;
    ASSERT_TRUE(passes(board, state_files));
}

}  // namespace
