// tests/storage/loader_test.cpp: the restart into the boot loader: the argument vector it leaves
// at the bottom of RAM for every kind of restart, and, under the supervisor, the jump itself,
// which lets an erase in progress finish first.
#include "storage/loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "platform/hw/board.h"
#include "platform/hw/leon2_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/bootargs.h"
#include "sim/supervisor.h"
#include "storage/flash.h"

void PrintTo(BootEnd e, std::ostream *os) { *os << boot_end_name(e); }

namespace {

// The vector in the argument block at the bottom of ram, followed through its board pointers.
std::vector<std::string> vector_in(const u8 *ram) {
    std::vector<std::string> args;
    const u32 count = be32_get(ram);
    const u32 vector = be32_get(ram + 4) - BOARD_RAM_BASE;
    for (u32 i = 0; i < count; ++i) {
        args.emplace_back(reinterpret_cast<const char *>(ram + be32_get(ram + vector + 4 * i) -
                                                         BOARD_RAM_BASE));
    }
    EXPECT_EQ(be32_get(ram + vector + 4 * count), 0u) << "the entry after the last argument";
    return args;
}

struct VectorCase {
    const char *name;
    char mode;
    u32 reason;
    bool flag_n;  // sys_set_restart_flag_n before
    char port;    // sys_set_loader_port before; 0 leaves the default 'A'
    std::vector<std::string> args;
};
const VectorCase kVectorCases[] = {
    {"reason_2", 'n', 2, false, 0, {"QxxxF", "nE~", "A", "C-#"}},
    {"reason_1", 'n', 1, false, 0, {"QxxxF", "nE-", "A", "C-!"}},
    {"reason_3", 'n', 3, false, 0, {"QxxxF", "nE-", "A", "C-%"}},
    {"reason_4_port_b", 'n', 4, false, 'B', {"QxxxF", "nE-", "B", "C-$"}},
    {"reason_5_has_no_mark", 'n', 5, false, 0, {"QxxxF", "nE-", "A", "C-"}},
    {"reason_7_has_no_mark", 'n', 7, false, 0, {"QxxxF", "nE-", "A", "C-"}},
    {"normal_flag_n", 'n', 0, true, 0, {"QxxxF", "nN-", "A", "L"}},
    {"normal_port_c", 'n', 0, false, 'C', {"QxxxF", "nE-", "C", "L"}},
    {"maintenance", 'm', 0, false, 0, {"QxxxF", "mE-", "U", "F"}},
    {"maintenance_with_reason", 'm', 2, false, 0, {"QxxxF", "mE~", "A", "C-#"}},
};

void PrintTo(const VectorCase &c, std::ostream *os) { *os << c.name; }

class LoaderVector : public testing::TestWithParam<VectorCase> {};

TEST_P(LoaderVector, HoldsModeFlagReasonAndPort) {
    const VectorCase &c = GetParam();
    if (c.flag_n) {
        sys_set_restart_flag_n();
    }
    if (c.port != 0) {
        sys_set_loader_port(c.port);
    }
    std::fill_n(board_ram(), 0x200, 0xEE);  // what an earlier vector left
    loader_build_args(c.mode, c.reason);
    const std::vector<std::string> args = vector_in(board_ram());
    EXPECT_EQ(args, c.args);
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[1].size(), 3u) << "the first argument is three characters";
}

INSTANTIATE_TEST_SUITE_P(Storage, LoaderVector, testing::ValuesIn(kVectorCases),
                         [](const auto &row) { return std::string(row.param.name); });

// ---- the jump, under the supervisor --------------------------------------------------------

constexpr u32 REGION = 6;
constexpr u32 BLOCK = 1;
constexpr u32 BLOCK_ADDRESS = 0x40000;
constexpr u32 BLOCK_BYTES = 0x10000;

KThread g_eraser;
KThread g_restarter;
alignas(16) u8 g_eraser_stack[KSTACK_BYTES(8192)];
alignas(16) u8 g_restarter_stack[KSTACK_BYTES(8192)];

void eraser(uintptr_t) { flash_erase_block(REGION, BLOCK); }

// 100 ms into the erase, at a higher priority.
void restarter(uintptr_t) {
    kthread_delay(10);
    loader_restart('n', 2);
}

int restart_during_an_erase() {
    leon2_model_set_watchdog_running(false);
    flash_init();
    const u8 zeros[2] = {0, 0};
    if (flash_program(REGION, BLOCK, 0x100, 2, zeros) != 1) {
        return 1;
    }
    kthread_create(&g_eraser, 20, eraser, 0, "eraser", g_eraser_stack, sizeof g_eraser_stack);
    kthread_create(&g_restarter, 10, restarter, 0, "restarter", g_restarter_stack,
                   sizeof g_restarter_stack);
    kthread_resume(&g_restarter);  // first: it waits, and the eraser runs at once
    kthread_resume(&g_eraser);
    kthread_delay(1000);
    return 2;  // the jump never came
}

TEST(LoaderRestart, JumpsToTheLoaderWithItsVectorOnceTheEraseHasFinished) {
    sim::BoardOptions bare;
    bare.firmware = false;
    sim::Board board(bare);
    const sim::Boot b = board.boot(restart_during_an_erase);
    ASSERT_EQ(b.ended, sim::Ended::LOADER) << "code " << b.code;
    EXPECT_EQ(b.code, BOARD_LOADER_ENTRY);
    const std::vector<std::string> expected = {"QxxxF", "nE~", "A", "C-#"};
    EXPECT_EQ(vector_in(board.kept_ram().data()), expected);
    const u8 *block = board.flash().image().data() + BLOCK_ADDRESS;
    EXPECT_TRUE(std::all_of(block, block + BLOCK_BYTES, [](u8 v) { return v == 0xFF; }))
        << "the erase finished before the jump";
}

}  // namespace
