// tests/runtime/bootargs_test.cpp: the boot loader's argument vector: every parse path of the
// loader's vector and of the legacy vector as a table, malformed blocks that must count as no
// vector, the block the system writes for the loader, the boot flags, and (under the
// supervisor) the restart into the loader and what the next start reads from it.
#include "runtime/bootargs.h"
#include "storage/loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "platform/hw/board.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "runtime/crash.h"
#include "storage/evlog.h"
#include "hooks/heap.h"
#include "sim/supervisor.h"

void PrintTo(BootEnd e, std::ostream *os) { *os << boot_end_name(e); }

namespace {

// Writes a vector into ram as a loader would: texts packed upward from the string area, null for
// a null argument. Returns the offset of each text (0 for null).
std::vector<u32> write_vector(u8 *ram, const std::vector<const char *> &argv) {
    std::memset(ram, 0, BOOTARGS_STRINGS_END);
    be32_put(ram + BOOTARGS_VECTOR, BOARD_RAM_BASE + BOOTARGS_SLOTS);
    be32_put(ram + BOOTARGS_SECOND_VECTOR, BOARD_RAM_BASE + BOOTARGS_EMPTY_VECTOR);
    u32 at = BOOTARGS_STRINGS;
    std::vector<u32> where;
    for (size_t i = 0; i < argv.size(); ++i) {
        if (argv[i] == nullptr) {
            where.push_back(0);
            continue;
        }
        const size_t len = std::strlen(argv[i]) + 1;
        std::memcpy(ram + at, argv[i], len);
        be32_put(ram + BOOTARGS_SLOTS + 4 * i, BOARD_RAM_BASE + at);
        where.push_back(at);
        at += static_cast<u32>(len);
    }
    be32_put(ram + BOOTARGS_COUNT, static_cast<u32>(argv.size()));
    return where;
}

// The argument texts of the block in ram, followed through its board pointers.
std::vector<std::string> read_vector(const u8 *ram) {
    std::vector<std::string> out;
    const u32 count = be32_get(ram + BOOTARGS_COUNT);
    const u32 vector = be32_get(ram + BOOTARGS_VECTOR) - BOARD_RAM_BASE;
    for (u32 i = 0; i < count && i < BOOTARGS_MAX_COUNT; ++i) {
        const u32 p = be32_get(ram + vector + 4 * i);
        out.emplace_back(p == 0 ? "(null)"
                                : reinterpret_cast<const char *>(ram + (p - BOARD_RAM_BASE)));
    }
    return out;
}

class BootArgsTest : public testing::Test {
  protected:
    void SetUp() override {
        kernel_init(KConfig{});
        libc_heap_init();
        mem_heap_init();
        evlog_test_clear();
        bootargs_test_reset_flags();
        std::memset(board_ram(), 0, CRASH_BLOCK_ADDR + CRASH_BLOCK_BYTES - BOARD_RAM_BASE);
    }
    void TearDown() override { kernel_shutdown(); }
};

// What the parse leaves in the start-up flags.
struct Flags {
    char start_mode;
    char mode_char;
    bool warm;
    bool maintenance;
    char command;
    char port;
    bool loader_check;
    u8 option_f;
    u8 option_s;
};
constexpr Flags kDefaults = {0, 0, false, false, 0, 'A', true, 0, 0};

Flags current_flags() {
    const BootOptions o = sys_boot_options();
    return Flags{sys_boot_start_mode(), sys_boot_mode_char(),   sys_boot_warm(),
                 sys_boot_maintenance(), sys_boot_command_char(), sys_boot_port_char(),
                 sys_boot_loader_check(), o.f,                    o.s};
}

void expect_flags(const Flags &want) {
    const Flags got = current_flags();
    EXPECT_EQ(got.start_mode, want.start_mode);
    EXPECT_EQ(got.mode_char, want.mode_char);
    EXPECT_EQ(got.warm, want.warm);
    EXPECT_EQ(got.maintenance, want.maintenance);
    EXPECT_EQ(got.command, want.command);
    EXPECT_EQ(got.port, want.port);
    EXPECT_EQ(got.loader_check, want.loader_check);
    EXPECT_EQ(got.option_f, want.option_f);
    EXPECT_EQ(got.option_s, want.option_s);
}

// ---- the parse paths ---------------------------------------------------------------------------

struct ParseCase {
    const char *name;
    std::vector<const char *> argv;
    int result;
    Flags flags;
};

const ParseCase kParseCases[] = {
    // name                     argv                                              result
    //   start, boot mode, warm, maint, command, port, check, F, S
    {"no_vector", {}, 0, kDefaults},
    {"loader_cold_H", {"QxxxB", "HN!", "-", "-", "-A"}, 1,
     {'H', '-', false, false, 0, 'A', true, 0, 0}},
    {"loader_S_reads_no_flag_or_command", {"QxxxB", "SN!", "-", "-", "-B"}, 1,
     {'S', '-', true, false, 0, 'B', true, 0, 0}},
    {"loader_maintenance_m", {"QxxxB", "m-c", "-", "-", "-A"}, 1,
     {'m', '-', true, true, 'c', 'A', true, 0, 0}},
    {"loader_normal_n_flag_N", {"QxxxB", "nN-", "-", "-", "-C"}, 1,
     {'n', '-', true, false, 0, 'C', false, 0, 0}},
    {"loader_q_with_command", {"QxxxB", "q-x", "-", "-", "-A"}, 1,
     {'q', '-', true, false, 'x', 'A', true, 0, 0}},
    {"loader_unknown_mode_is_cold", {"QxxxB", "xN!", "-", "-", "-A"}, 1,
     {'H', '-', false, false, 0, 'A', true, 0, 0}},
    {"loader_boot_mode_caret", {"QxxxB", "n--", "^", "-", "-A"}, 1,
     {'n', '^', true, false, 0, 'A', true, 0, 0}},
    {"loader_maintenance_P", {"QxxxB", "n--", "-", "P", "-A"}, 1,
     {'n', '-', true, true, 0, 'A', true, 0, 0}},
    {"loader_P_with_cold_start", {"QxxxB", "H--", "-", "Px", "-D"}, 1,
     {'H', '-', false, true, 0, 'D', true, 0, 0}},
    {"loader_options_F_and_S", {"QxxxB", "n--", "-", "-", "-A", "", "", "xSyF"}, 1,
     {'n', '-', true, false, 0, 'A', true, 1, 1}},
    {"loader_options_only_F", {"QxxxB", "n--", "-", "-", "-A", "", "", "FF"}, 1,
     {'n', '-', true, false, 0, 'A', true, 1, 0}},
    {"loader_count_3_sets_nothing", {"QxxxB", "m-c", "^"}, 1, kDefaults},
    {"loader_count_1_sets_nothing", {"QxxxB"}, 1, kDefaults},
    {"legacy_null_argv0", {nullptr, "mNcB^"}, 0, {'m', '^', true, true, 'c', 'B', false, 0, 0}},
    {"legacy_without_B_marker", {"QxxxF", "n-xA-"}, 0,
     {'n', '-', true, false, 'x', 'A', true, 0, 0}},
    {"legacy_cold", {nullptr, "H-zC-"}, 0, {'H', '-', false, false, 'z', 'C', true, 0, 0}},
    {"legacy_count_1", {nullptr}, 0, kDefaults},
    // Texts too short for what the parse reads: a loader's vector that sets nothing.
    {"loader_mode_text_short", {"QxxxB", "n", "-", "-", "-A"}, 1, kDefaults},
    {"loader_port_text_short", {"QxxxB", "n--", "-", "-", "-"}, 1, kDefaults},
    {"loader_empty_boot_mode", {"QxxxB", "n--", "", "-", "-A"}, 1, kDefaults},
    {"loader_null_argument", {"QxxxB", "n--", nullptr, "-", "-A"}, 0, kDefaults},
    {"legacy_text_short", {nullptr, "mN"}, 0, kDefaults},
    {"system_vector_is_no_loader_vector", {"QxxxF", "nE~", "A", "C-#"}, 0, kDefaults},
};

class BootArgsParse : public BootArgsTest, public testing::WithParamInterface<ParseCase> {};

TEST_P(BootArgsParse, SetsTheStartUpFlags) {
    const ParseCase &c = GetParam();
    write_vector(board_ram(), c.argv);
    EXPECT_EQ(sys_parse_boot_args(), c.result);
    expect_flags(c.flags);
}

INSTANTIATE_TEST_SUITE_P(Vectors, BootArgsParse, testing::ValuesIn(kParseCases),
                         [](const auto &row) { return std::string(row.param.name); });

// ---- malformed blocks ----------------------------------------------------------------------------

struct Damage {
    const char *name;
    void (*apply)(u8 *ram, const std::vector<u32> &where);
};

const Damage kDamages[] = {
    {"count_above_ten", [](u8 *ram, const std::vector<u32> &) { be32_put(ram, 11); }},
    {"count_huge", [](u8 *ram, const std::vector<u32> &) { be32_put(ram, 0xFFFFFFFF); }},
    {"vector_outside_ram",
     [](u8 *ram, const std::vector<u32> &) { be32_put(ram + BOOTARGS_VECTOR, 0x00000010); }},
    {"vector_in_string_area",
     [](u8 *ram, const std::vector<u32> &) {
         be32_put(ram + BOOTARGS_VECTOR, BOARD_RAM_BASE + BOOTARGS_STRINGS);
     }},
    {"vector_misaligned",
     [](u8 *ram, const std::vector<u32> &) {
         be32_put(ram + BOOTARGS_VECTOR, BOARD_RAM_BASE + BOOTARGS_SLOTS + 2);
     }},
    {"vector_slots_pass_the_area",
     [](u8 *ram, const std::vector<u32> &) {
         be32_put(ram + BOOTARGS_VECTOR, BOARD_RAM_BASE + BOOTARGS_EMPTY_VECTOR - 8);
     }},
    {"pointer_into_slots",
     [](u8 *ram, const std::vector<u32> &) {
         be32_put(ram + BOOTARGS_SLOTS + 4, BOARD_RAM_BASE + BOOTARGS_SLOTS);
     }},
    {"pointer_at_area_end",
     [](u8 *ram, const std::vector<u32> &) {
         be32_put(ram + BOOTARGS_SLOTS + 8, BOARD_RAM_BASE + BOOTARGS_STRINGS_END);
     }},
    {"pointer_beyond_ram",
     [](u8 *ram, const std::vector<u32> &) { be32_put(ram + BOOTARGS_SLOTS + 4, 0xFFFFFFF0); }},
    {"pointer_null_after_argv0",
     [](u8 *ram, const std::vector<u32> &) { be32_put(ram + BOOTARGS_SLOTS + 12, 0); }},
    {"text_unterminated",
     [](u8 *ram, const std::vector<u32> &where) {
         // The last text runs to the end of the string area without its NUL.
         std::memset(ram + where[4], 'x', BOOTARGS_STRINGS_END - where[4]);
     }},
};

class BootArgsDamaged : public BootArgsTest, public testing::WithParamInterface<Damage> {};

TEST_P(BootArgsDamaged, CountsAsNoVector) {
    const std::vector<u32> where =
        write_vector(board_ram(), {"QxxxB", "mNc", "^", "P", "-B", "", "", "FS"});
    ASSERT_EQ(sys_parse_boot_args(), 1);  // whole, it is a good vector
    bootargs_test_reset_flags();
    GetParam().apply(board_ram(), where);
    EXPECT_EQ(sys_parse_boot_args(), 0);
    expect_flags(kDefaults);
}

INSTANTIATE_TEST_SUITE_P(Blocks, BootArgsDamaged, testing::ValuesIn(kDamages),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(BootArgsTest, LongOptionTextIsScannedToItsEndAndRecordsTheExcess) {
    std::string options(300, 'x');
    options[280] = 'S';
    write_vector(board_ram(), {"QxxxB", "n--", "-", "-", "-A", "", "", options.c_str()});
    EXPECT_EQ(sys_parse_boot_args(), 1);
    EXPECT_EQ(sys_boot_options().s, 1);
    EXPECT_EQ(sys_boot_options().f, 0);
    EXPECT_EQ(evlog_test_count(), 300u - BOOTARGS_OPTIONS_SCAN);
    ASSERT_NE(evlog_test_last(0), nullptr);
    EXPECT_EQ(evlog_test_last(0)->line, BOOTARGS_EVLOG_OPTION_LONG);
    EXPECT_EQ(evlog_test_last(0)->aux1, 299u);
}

TEST_F(BootArgsTest, MaintenanceFlagPIsOredIn) {
    write_vector(board_ram(), {"QxxxB", "n--", "-", "-", "-A"});
    sys_parse_boot_args();
    EXPECT_FALSE(sys_boot_maintenance());
    sys_set_boot_flag_p(0);
    EXPECT_FALSE(sys_boot_maintenance());
    sys_set_boot_flag_p(1);
    EXPECT_TRUE(sys_boot_maintenance());
}

// ---- the system's own vector ---------------------------------------------------------------------

TEST_F(BootArgsTest, ResetLeavesOnlyTheSystemMarker) {
    write_vector(board_ram(), {"QxxxB", "mNc", "^", "P", "-B"});
    board_ram()[0x204] = 1;  // the RAM-initialised byte lies past the block: untouched
    bootargs_reset();
    const u8 *ram = board_ram();
    EXPECT_EQ(read_vector(ram), (std::vector<std::string>{"QxxxF"}));
    EXPECT_EQ(be32_get(ram + BOOTARGS_VECTOR), BOARD_RAM_BASE + BOOTARGS_SLOTS);
    EXPECT_EQ(be32_get(ram + BOOTARGS_SECOND_VECTOR), BOARD_RAM_BASE + BOOTARGS_EMPTY_VECTOR);
    EXPECT_EQ(be32_get(ram + BOOTARGS_SLOTS + 4), 0u);       // the slot after the last argument
    EXPECT_EQ(be32_get(ram + BOOTARGS_EMPTY_VECTOR), 0u);
    EXPECT_EQ(ram[BOOTARGS_STRINGS + 6], 0);              // the old texts are gone
    EXPECT_EQ(ram[0x204], 1);
}

TEST_F(BootArgsTest, AppendStopsAtTenArgumentsAndAtTheEndOfTheStringArea) {
    bootargs_reset();
    for (int i = 1; i < 12; ++i) {
        bootargs_append(std::to_string(i).c_str());
    }
    std::vector<std::string> want = {"QxxxF"};
    for (int i = 1; i < 10; ++i) {
        want.push_back(std::to_string(i));
    }
    EXPECT_EQ(read_vector(board_ram()), want);
    EXPECT_EQ(be32_get(board_ram() + BOOTARGS_COUNT), 10u);

    // "QxxxF" takes 6 bytes; a text ending exactly at the area's end fits, one byte more not.
    bootargs_reset();
    const u32 room = BOOTARGS_STRINGS_END - BOOTARGS_STRINGS - 6;
    const std::string too_long(room, 'y');
    bootargs_append(too_long.c_str());
    EXPECT_EQ(be32_get(board_ram() + BOOTARGS_COUNT), 1u);
    const std::string fits(room - 1, 'z');
    bootargs_append(fits.c_str());
    EXPECT_EQ(read_vector(board_ram()), (std::vector<std::string>{"QxxxF", fits}));
    bootargs_append("");
    EXPECT_EQ(be32_get(board_ram() + BOOTARGS_COUNT), 2u);
}

// ---- boot flags --------------------------------------------------------------------------------

TEST_F(BootArgsTest, FlagBIsTakenOnceFlagAStays) {
    sys_set_boot_flags();
    EXPECT_TRUE(sys_boot_flag_a());
    EXPECT_FALSE(sys_boot_flag_b_taken());
    sys_take_boot_flag();
    EXPECT_TRUE(sys_boot_flag_b_taken());
    EXPECT_EQ(crash_block()->boot_flag_b, 0);
    EXPECT_TRUE(sys_boot_flag_a());
    sys_take_boot_flag();  // the next start finds B cleared
    EXPECT_FALSE(sys_boot_flag_b_taken());
    sys_clear_boot_flags();
    EXPECT_FALSE(sys_boot_flag_a());
}

// ---- under the supervisor ------------------------------------------------------------------------

int restart_reason_2() {
    sys_set_restart_reason(RESTART_REASON_2);
    sys_restart_to_loader();
}

int restart_maintenance_flag_n() {
    sys_set_maintenance_restart();
    sys_set_restart_flag_n();
    sys_restart_to_loader();
}

// What the next start read from the loader: start mode, loader check, warm.
int report_start() {
    return sys_boot_start_mode() | (sys_boot_loader_check() ? 1 : 0) << 8 |
           (sys_boot_warm() ? 1 : 0) << 9 | (sys_boot_maintenance() ? 1 : 0) << 10;
}

struct LoaderCase {
    const char *name;
    sim::Scenario restart;
    std::vector<std::string> vector;
    int next_start;
};

const LoaderCase kLoaderCases[] = {
    {"reason_2", restart_reason_2, {"QxxxF", "nE~", "A", "C-#"}, 'n' | 1 << 8 | 1 << 9},
    {"maintenance_without_check",
     restart_maintenance_flag_n,
     {"QxxxF", "mN-", "U", "F"},
     'm' | 0 << 8 | 1 << 9 | 1 << 10},
};

class BootArgsLoader : public testing::TestWithParam<LoaderCase> {};

TEST_P(BootArgsLoader, TheLoaderReadsTheVectorAndTheNextStartItsAnswer) {
    const LoaderCase &c = GetParam();
    sim::Board board;
    ASSERT_EQ(board.boot(report_start).ended, sim::Ended::RETURNED);  // power-up: cold
    const sim::Boot restart = board.boot(c.restart);
    ASSERT_EQ(restart.ended, sim::Ended::LOADER);
    EXPECT_EQ(restart.code, BOARD_LOADER_ENTRY);
    EXPECT_EQ(read_vector(board.kept_ram().data()), c.vector);
    const sim::Boot next = board.boot(report_start);
    ASSERT_EQ(next.ended, sim::Ended::RETURNED);
    EXPECT_EQ(static_cast<int>(next.code), c.next_start);
}

INSTANTIATE_TEST_SUITE_P(Restarts, BootArgsLoader, testing::ValuesIn(kLoaderCases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(BootArgsBoard, PowerUpIsColdAndARestartWarm) {
    sim::Board board;
    const sim::Boot first = board.boot(report_start);
    ASSERT_EQ(first.ended, sim::Ended::RETURNED);
    EXPECT_EQ(static_cast<int>(first.code), 'H' | 1 << 8);
    EXPECT_EQ(board.boot([]() -> int { sys_jump_reset(BOARD_RESET_ENTRY); }).ended,
              sim::Ended::RESET);
    const sim::Boot second = board.boot(report_start);
    EXPECT_EQ(static_cast<int>(second.code), 'n' | 1 << 8 | 1 << 9);
}

}  // namespace
