// tests/sim/supervisor_test.cpp: boots, restarts, power cycles and the boot loader's part, each
// boot a child process of the supervisor. Scenarios run in the child; what they return comes
// back as the boot's code, and globals set before boot() reach them through the fork.
#include "sim/supervisor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <system_error>

#include "platform/byteorder.h"
#include "platform/hw/cfi_flash_model.h"
#include "platform/hw/leon2_model.h"
#include "platform/hw/regbus.h"
#include "sim/dspimage.h"
#include "tests/sim/bare_board.h"

// gtest shows a boot's end by its name.
void PrintTo(BootEnd e, std::ostream *os) { *os << boot_end_name(e); }

namespace {

using sim::Board;
using sim::Ended;

constexpr u32 MARKER_ADDR = BOARD_RAM_BASE + 0x80000;
constexpr u32 MARKER = 0xC0FFEE42;

// argv[i] of the argument vector at the bottom of ram, followed through its board pointers.
const char *boot_arg(const u8 *ram, u32 i) {
    const u32 vector = be32_get(ram + 4) - BOARD_RAM_BASE;
    return reinterpret_cast<const char *>(ram + (be32_get(ram + vector + 4 * i) - BOARD_RAM_BASE));
}

// ---- scenarios (they run in the booted child) ------------------------------------------------

// The loader's start mode and flag character for this boot: argv[1][0] | argv[1][1] << 8.
int report_start_mode() {
    const char *a = boot_arg(board_ram(), 1);
    return a[0] | a[1] << 8;
}

int put_marker_and_restart() {
    be32_put(static_cast<u8 *>(board_ram_ptr(MARKER_ADDR)), MARKER);
    board_cpu_jump(BOARD_RESET_ENTRY);
}

int read_marker() {
    return static_cast<int>(be32_get(static_cast<u8 *>(board_ram_ptr(MARKER_ADDR))));
}

int return_seven() { return 7; }

int end_fatal() { board_end_boot(BootEnd::FATAL, 0xF00D); }

int power_down() { board_end_boot(BootEnd::POWER_DOWN, 0); }

volatile uintptr_t g_unmapped = 0x40;
__attribute__((no_sanitize("address", "undefined"))) int store_to_unmapped() {
    *reinterpret_cast<volatile u32 *>(g_unmapped) = 1;
    return 0;
}

volatile int g_zero = 0;
__attribute__((no_sanitize("undefined"))) int divide_by_zero() { return 100 / g_zero; }

int illegal_instruction() { __builtin_trap(); }

int host_abort() { std::abort(); }

int host_exit() { _exit(3); }

// On the bare board nothing kicks the watchdog.
int block_for_ever() {
    static KSem never;
    ksem_init(&never, 0);
    ksem_wait(&never);
    return -1;
}

// Five seconds of radio time under the firmware, whose watchdog task keeps the board alive.
int wait_five_seconds() {
    kthread_delay(5 * KCLOCK_TICKS_PER_S);
    return 5;
}

int spin_on_the_host() {
    for (;;) {
        asm volatile("" ::: "memory");
    }
}

// ---- the argument block --------------------------------------------------------------------

TEST(Supervisor, WritesTheLoaderVectorInTheBoardsLayout) {
    Board board(bare());
    ASSERT_EQ(board.boot(return_seven).ended, Ended::RETURNED);
    const std::span<u8> ram = board.kept_ram();
    const u8 expected_words[] = {
        0x00, 0x00, 0x00, 0x05,  // +0x00 count
        0x40, 0x00, 0x00, 0x0C,  // +0x04 the vector
        0x40, 0x00, 0x00, 0x38,  // +0x08 the empty second vector
        0x40, 0x00, 0x00, 0x3C,  // +0x0C argv[0]
        0x40, 0x00, 0x00, 0x42,  // argv[1]
        0x40, 0x00, 0x00, 0x46,  // argv[2]
        0x40, 0x00, 0x00, 0x48,  // argv[3]
        0x40, 0x00, 0x00, 0x4A,  // argv[4]
    };
    EXPECT_TRUE(std::equal(std::begin(expected_words), std::end(expected_words), ram.begin()));
    EXPECT_TRUE(std::all_of(ram.begin() + 0x20, ram.begin() + 0x3C, [](u8 b) { return b == 0; }));
    const char texts[] = "QxxxB\0H--\0-\0-\0-A";  // packed upward from +0x3C
    EXPECT_EQ(std::memcmp(ram.data() + 0x3C, texts, sizeof texts), 0);
    EXPECT_TRUE(std::all_of(ram.begin() + 0x3C + sizeof texts, ram.begin() + 0x1FE,
                            [](u8 b) { return b == 0; }));
}

TEST(Supervisor, KeptRamLivesThroughARestartAndAPowerCycleClearsIt) {
    Board board(bare());
    EXPECT_EQ(board.boot(report_start_mode).code, u32{'H' | '-' << 8});  // first after power-up

    const sim::Boot restart = board.boot(put_marker_and_restart);
    EXPECT_EQ(restart.ended, Ended::RESET);
    EXPECT_EQ(restart.code, BOARD_RESET_ENTRY);
    EXPECT_EQ(be32_get(board.kept_ram().data() + (MARKER_ADDR - BOARD_RAM_BASE)), MARKER);
    EXPECT_EQ(board.boot(report_start_mode).code, u32{'n' | '-' << 8});
    const sim::Boot kept = board.boot(read_marker);
    EXPECT_EQ(kept.ended, Ended::RETURNED);
    EXPECT_EQ(kept.code, MARKER);

    board.power_cycle();
    EXPECT_TRUE(std::all_of(board.kept_ram().begin(), board.kept_ram().end(),
                            [](u8 b) { return b == 0; }));
    EXPECT_EQ(board.boot(report_start_mode).code, u32{'H' | '-' << 8});
    EXPECT_EQ(board.boot(read_marker).code, 0u);
    EXPECT_EQ(board.boots(), 6u);
}

// ---- every way a boot ends -----------------------------------------------------------------

struct EndCase {
    const char *name;
    sim::Scenario scenario;
    Ended ended;
    u32 code;
    char next_mode;  // the start mode the next boot gets: 'H' after the power went off
};
const EndCase kEndCases[] = {
    // name                 scenario             ended              code                next
    {"returned",            return_seven,        Ended::RETURNED,   7,                  'n'},
    {"restart",             put_marker_and_restart, Ended::RESET,   BOARD_RESET_ENTRY,  'n'},
    {"fatal",               end_fatal,           Ended::FATAL,      0xF00D,             'n'},
    {"power_down",          power_down,          Ended::POWER_DOWN, 0,                  'H'},
    {"data_access",         store_to_unmapped,   Ended::TRAP,       KTRAP_DATA_ACCESS,  'n'},
    {"division_by_zero",    divide_by_zero,      Ended::TRAP,       KTRAP_DIVISION_BY_ZERO, 'n'},
    {"illegal_instruction", illegal_instruction, Ended::TRAP,       KTRAP_ILLEGAL_INSTRUCTION, 'n'},
    {"watchdog",            block_for_ever,      Ended::WATCHDOG,   0,                  'n'},
    {"host_abort",          host_abort,          Ended::CRASHED,    SIGABRT,            'n'},
    {"host_exit",           host_exit,           Ended::CRASHED,    0x100 + 3,          'n'},
};

void PrintTo(const EndCase &c, std::ostream *os) { *os << c.name; }

class SupervisorEnd : public testing::TestWithParam<EndCase> {};

TEST_P(SupervisorEnd, ComesBackWithItsReasonAndTheNextBootStartsAccordingly) {
    const EndCase &c = GetParam();
    Board board(bare());
    const sim::Boot b = board.boot(c.scenario);
    EXPECT_EQ(b.ended, c.ended) << boot_end_name(b.ended);
    if (c.ended != Ended::WATCHDOG) {
        EXPECT_EQ(b.code, c.code);
    }
    EXPECT_EQ(b.trap_type, c.ended == Ended::TRAP ? c.code : 0u);
    if (c.ended == Ended::TRAP) {
        EXPECT_EQ(board.last_trap().trap_type, c.code);
        EXPECT_NE(board.last_trap().pc, 0u);
    }
    if (c.ended == Ended::TRAP && c.code == KTRAP_DATA_ACCESS) {
        EXPECT_EQ(board.last_trap().fault_address, 0x40u);
    }
    const sim::Boot next = board.boot(report_start_mode);
    ASSERT_EQ(next.ended, Ended::RETURNED);
    EXPECT_EQ(static_cast<char>(next.code & 0xFF), c.next_mode);
}

INSTANTIATE_TEST_SUITE_P(Supervisor, SupervisorEnd, testing::ValuesIn(kEndCases),
                         [](const auto &row) { return std::string(row.param.name); });

// ---- the restart into the boot loader ------------------------------------------------------

// The vector the firmware leaves on its way into the loader, built like the firmware does.
const char *g_system_argv[4];
u32 g_system_argc;

int restart_into_loader() {
    u8 *ram = board_ram();
    std::memset(ram, 0, 0x1FE);
    be32_put(ram + 4, BOARD_RAM_BASE + 0x0C);
    be32_put(ram + 8, BOARD_RAM_BASE + 0x38);
    u32 at = 0x3C;
    for (u32 i = 0; i < g_system_argc; ++i) {
        const size_t len = std::strlen(g_system_argv[i]) + 1;
        std::memcpy(ram + at, g_system_argv[i], len);
        be32_put(ram + 0x0C + 4 * i, BOARD_RAM_BASE + at);
        at += static_cast<u32>(len);
    }
    be32_put(ram, g_system_argc);
    board_cpu_jump(BOARD_LOADER_ENTRY);
}

struct LoaderCase {
    const char *name;
    const char *argv0;
    const char *argv1;  // null: the firmware left no vector (count 0)
    char mode, flag;    // what the next boot's loader vector carries
};
const LoaderCase kLoaderCases[] = {
    // name              argv0     argv1   mode  flag
    {"maintenance",      "QxxxF",  "mE-",  'm',  '-'},
    {"normal",           "QxxxF",  "nE~",  'n',  '-'},
    {"maintenance_n",    "QxxxF",  "mN-",  'm',  'N'},
    {"not_the_system",   "QxxxB",  "mE-",  'n',  '-'},
    {"no_vector",        "QxxxF",  nullptr, 'n', '-'},
};

void PrintTo(const LoaderCase &c, std::ostream *os) { *os << c.name; }

class SupervisorLoader : public testing::TestWithParam<LoaderCase> {};

TEST_P(SupervisorLoader, TheWantedModeHoldsForTheNextBootOnly) {
    const LoaderCase &c = GetParam();
    g_system_argv[0] = c.argv0;
    g_system_argv[1] = c.argv1;
    g_system_argv[2] = "U";
    g_system_argv[3] = "F";
    g_system_argc = c.argv1 != nullptr ? 4 : 0;
    Board board(bare());
    const sim::Boot jump = board.boot(restart_into_loader);
    ASSERT_EQ(jump.ended, Ended::LOADER);
    EXPECT_EQ(jump.code, BOARD_LOADER_ENTRY);
    const sim::Boot next = board.boot(report_start_mode);
    ASSERT_EQ(next.ended, Ended::RETURNED);
    EXPECT_EQ(static_cast<char>(next.code & 0xFF), c.mode);
    EXPECT_EQ(static_cast<char>(next.code >> 8), c.flag);
    EXPECT_STREQ(boot_arg(board.kept_ram().data(), 0), "QxxxB");
    EXPECT_EQ(static_cast<char>(board.boot(report_start_mode).code & 0xFF), 'n');
}

INSTANTIATE_TEST_SUITE_P(Supervisor, SupervisorLoader, testing::ValuesIn(kLoaderCases),
                         [](const auto &row) { return std::string(row.param.name); });

// ---- the flash image -----------------------------------------------------------------------

constexpr u32 WORD_ADDR = 0x200000;  // a 64 KB block, clear of the boot loader
u32 g_word_addr = WORD_ADDR;
u16 g_word_value = 0;

// Programs g_word_value at g_word_addr through the chip's commands; returns the status errors.
int program_word() {
    reg_write32(LEON2_MCFG1, reg_read32(LEON2_MCFG1) | LEON2_MCFG1_PROM_WRITE_ENABLE);
    reg_write16(g_word_addr, 0x60);  // unlock the block
    reg_write16(g_word_addr, 0xD0);
    reg_write16(g_word_addr, 0x40);  // program one word
    reg_write16(g_word_addr, g_word_value);
    u16 status = 0;
    do {
        status = reg_read16(g_word_addr);
    } while ((status & CFI_STATUS_READY) == 0);
    reg_write16(g_word_addr, 0xFF);  // back to read array
    return status & (CFI_STATUS_PROGRAM_ERROR | CFI_STATUS_LOCKED | CFI_STATUS_VOLTAGE_ERROR);
}

int read_word() { return reg_read16(g_word_addr); }

// A state folder that goes with the test, however the test ends.
struct StateDir {
    const std::string path =
        testing::TempDir() + "supervisor_state_" + std::to_string(getpid());
    StateDir() { std::filesystem::remove_all(path); }
    ~StateDir() { std::filesystem::remove_all(path); }
};

TEST(Supervisor, TheFlashImageLastsAcrossBootsAndBoards) {
    const StateDir dir;
    sim::BoardOptions options = bare();
    options.state_dir = dir.path;
    {
        Board board(options);
        EXPECT_EQ(board.boot(read_word).code, 0xFFFFu);  // a new flash is erased
        g_word_value = 0x1234;
        const sim::Boot programmed = board.boot(program_word);
        ASSERT_EQ(programmed.ended, Ended::RETURNED);
        EXPECT_EQ(programmed.code, 0u);
        EXPECT_EQ(board.flash().image()[WORD_ADDR], 0x12);  // board byte order
        EXPECT_EQ(board.flash().image()[WORD_ADDR + 1], 0x34);
        EXPECT_EQ(board.boot(read_word).code, 0x1234u);
        EXPECT_THROW(Board second(options), std::system_error);  // one board per state folder
    }
    Board board(options);  // the next run of the radio
    EXPECT_EQ(board.boot(read_word).code, 0x1234u);

    // A power cut in the middle of a program: the boot ends there, the next is a power-up, and
    // the word programmed before is still there.
    g_word_addr = WORD_ADDR + 2;
    g_word_value = 0x0000;
    board.flash().cut_power_at_step(1);
    const sim::Boot cut = board.boot(program_word);
    EXPECT_EQ(cut.ended, Ended::POWER_CUT);
    EXPECT_EQ(cut.code, 1u);
    EXPECT_EQ(board.boot(report_start_mode).code & 0xFF, u32{'H'});
    EXPECT_EQ(board.boot(program_word).ended, Ended::RETURNED);  // the cut was for one boot
    EXPECT_EQ(board.boot(read_word).code, 0x0000u);
    g_word_addr = WORD_ADDR;
    EXPECT_EQ(board.boot(read_word).code, 0x1234u);
}

// What an earlier program left in a state folder: a temporary image of a start killed while it
// made the images is replaced, an SPI flash file left all zero at its size is an erased chip, and
// a flash whose DSP image is missing (zero) or erased gets it written again.
TEST(Supervisor, AStateFolderLeftByAKilledStartIsTakenAsItShouldBe) {
    namespace fs = std::filesystem;
    struct Row {
        const char *name;
        u8 dsp_fill;  // region 8 before the Board is made again
    };
    for (const Row row : {Row{"zero", 0x00}, Row{"erased", 0xFF}}) {
        SCOPED_TRACE(row.name);
        const StateDir dir;
        sim::BoardOptions options = bare();
        options.state_dir = dir.path;
        {
            Board board(options);
            EXPECT_TRUE(dspimage::region_holds_image(board.flash().image()));
            std::fill_n(board.flash().image().begin() + dspimage::REGION_BASE,
                        dspimage::REGION_BYTES, row.dsp_fill);
        }
        const fs::path spi = fs::path(dir.path) / "spiflash.img";
        const auto spi_bytes = fs::file_size(spi);
        fs::remove(spi);
        {
            std::ofstream zero(spi, std::ios::binary);
            zero.seekp(static_cast<std::streamoff>(spi_bytes - 1));
            zero.put('\0');
        }
        std::ofstream(fs::path(dir.path) / "flash.img.new") << "half made";
        Board board(options);
        EXPECT_TRUE(dspimage::region_holds_image(board.flash().image()));
        EXPECT_EQ(board.spi_flash().read(0, 4), (std::vector<u8>{0xFF, 0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(board.boot(read_word).code, 0xFFFFu);
    }
    // A fresh folder: the images are made whole under temporary names, none of which is left.
    const StateDir dir;
    sim::BoardOptions options = bare();
    options.state_dir = dir.path;
    { Board board(options); }
    for (const auto &entry : fs::directory_iterator(dir.path)) {
        EXPECT_NE(entry.path().extension(), ".new") << entry.path();
    }
}

// ---- the firmware on the board -------------------------------------------------------------

// The whole firmware starts on the board (tick from timer 1, its tasks, its watchdog task) and
// keeps it alive, from power-up and again after a restart with the kept RAM.
TEST(Supervisor, TheFirmwareStartsAndKeepsTheBoardAlive) {
    Board board;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "from power-up" : "after a restart");
        const sim::Boot b = board.boot(wait_five_seconds);
        EXPECT_EQ(b.ended, Ended::RETURNED) << "code 0x" << std::hex << b.code;
        EXPECT_EQ(b.code, 5u);
        if (i == 0) {
            ASSERT_EQ(board.boot(put_marker_and_restart).ended, Ended::RESET);
        }
    }
}

// ---- ends the supervisor makes -------------------------------------------------------------

TEST(Supervisor, AChildSpinningOnTheHostEndsHungAtTheWallLimit) {
    sim::BoardOptions options = bare();
    options.wall_limit_ms = 2000;  // the only test that spends wall time
    Board board(options);
    const sim::Boot b = board.boot(spin_on_the_host);
    EXPECT_EQ(b.ended, Ended::HUNG);
    EXPECT_EQ(b.code, 0u);
    EXPECT_EQ(board.boot(return_seven).code, 7u);  // the board boots again
}

// The radio program's Ctrl-C: a signal handler calls stop(), the boot in progress ends as a power
// cut, and later boots end at once.
Board *g_stop_board = nullptr;
void stop_on_signal(int) { g_stop_board->stop(); }

int ask_the_supervisor_to_stop() {
    kill(getppid(), SIGUSR1);
    for (;;) {  // runs on, watchdog fed, until the supervisor ends it
        reg_write32(LEON2_WATCHDOG, LEON2_WATCHDOG_RELOAD);
        kthread_delay(10);
    }
}

TEST(Supervisor, StopFromASignalHandlerCutsTheBootInProgress) {
    Board board(bare());
    g_stop_board = &board;
    struct sigaction sa {};
    sa.sa_handler = stop_on_signal;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &sa, nullptr), 0);
    const sim::Boot b = board.boot(ask_the_supervisor_to_stop);
    EXPECT_EQ(b.ended, Ended::POWER_CUT);
    EXPECT_TRUE(board.stopped());
    EXPECT_EQ(board.run().ended, Ended::POWER_CUT);
    EXPECT_EQ(board.boots(), 1u);
    signal(SIGUSR1, SIG_DFL);
}

}  // namespace
