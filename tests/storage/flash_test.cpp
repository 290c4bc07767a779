// tests/storage/flash_test.cpp: the parallel flash driver in one process, in simulated time,
// against the CFI flash model: region bounds, reads and programs while an erase is under way,
// the order of the commit bits, odd edges, the protection area, and the checks of the queueing
// operations.
#include "storage/flash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hw/cfi_flash_model.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "tests/runtime/fatal_text.h"
#include "tests/support/boot_ladder.h"

namespace {

constexpr u64 UNIQUE_ID = 0x1122334455667788ull;
constexpr u32 R7 = FLASH_REGION_LBM;  // 48 blocks of 64 KB at 0x60000
constexpr u32 R7_BASE = 0x60000;
constexpr u32 BLOCK_64K = 0x10000;

u8 pattern(u32 address) { return static_cast<u8>(address * 37 + (address >> 8) * 11 + 5); }

// A kernel thread on a stack of its own; the fixture keeps it past kernel_shutdown.
struct TestThread {
    KThread thread{};
    std::vector<u8> stack = std::vector<u8>(KSTACK_BYTES(8192));
    void start(u32 priority, KThreadEntry entry, uintptr_t arg, const char *name) {
        kthread_create(&thread, priority, entry, arg, name, stack.data(), stack.size());
        kthread_resume(&thread);
    }
};

std::vector<std::string> g_events;

class FlashTest : public testing::Test {
  protected:
    std::vector<u8> backing = std::vector<u8>(CFI_FLASH_BACKING_BYTES, 0);
    TestThread first, second;

    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        g_events.clear();
        boot_ladder_up(BootRung::TASKS);
        cfi_flash_model_format(backing.data(), backing.size(), UNIQUE_ID);
        cfi_flash_model_attach(backing.data(), backing.size());
        flash_init();
    }
    void TearDown() override {
        cfi_flash_model_detach();
        regbus_detach_all();
        kernel_shutdown();
    }

    // The array as the chip holds it (board byte order); the chip reads it from here.
    u8 *array(u32 address) { return backing.data() + address; }
    void fill_pattern(u32 address, u32 bytes) {
        for (u32 i = 0; i < bytes; ++i) {
            *array(address + i) = pattern(address + i);
        }
    }
    bool holds_pattern(u32 address, u32 bytes) {
        for (u32 i = 0; i < bytes; ++i) {
            if (*array(address + i) != pattern(address + i)) {
                return false;
            }
        }
        return true;
    }
    bool erased(u32 address, u32 bytes) {
        for (u32 i = 0; i < bytes; ++i) {
            if (*array(address + i) != 0xFF) {
                return false;
            }
        }
        return true;
    }
};

// ---- the region table ----------------------------------------------------------------------

struct AddressCase {
    u32 region, block, offset, address;  // address 0: refused
};
const AddressCase kAddressCases[] = {
    {0, 0, 0, 0},                   // the first byte of the device is address 0 as well
    {4, 3, 0x1FFF, 0xFFFF},         // the event log's last byte
    {5, 1, 0x1100, 0x21100},
    {R7, 0, 0, R7_BASE},
    {R7, 47, 0xFFFF, 0x35FFFF},     // the block manager's last byte
    {9, 4, 0xFFFF, 0x3FFFFF},       // the device's last byte
    {R7, 0, BLOCK_64K, 0},          // an offset equal to the block size
    {R7, 48, 0, 0},                 // a block past the region
    {3, 1, 0, 0},
    {10, 0, 0, 0},                  // no region 10
};

TEST_F(FlashTest, AddressesAndTheirBounds) {
    for (const AddressCase &c : kAddressCases) {
        EXPECT_EQ(flash_address(c.region, c.block, c.offset), c.address)
            << "region " << c.region << " block " << c.block << " offset " << c.offset;
    }
    EXPECT_EQ(flash_region_block_count(R7), 48u);
    EXPECT_EQ(flash_region_block_shift(4), 13u);
    EXPECT_EQ(flash_region_block_count(10), 0u);
    EXPECT_EQ(flash_region_block_shift(10), 0u);
}

struct LocateCase {
    u32 region, address;
    int found;
    u32 block, offset;
};
const LocateCase kLocateCases[] = {
    {4, 0x8000, 1, 0, 0},
    {4, 0x9234, 1, 0, 0x1234},
    {4, 0xA000, 1, 1, 0},
    {4, 0xFFFF, 1, 3, 0x1FFF},
    {4, 0x10000, 0, 0, 0},          // the end of the region
    {4, 0x7FFF, 0, 0, 0},           // before it
    {R7, 0x35FFFF, 1, 47, 0xFFFF},
    {R7, 0x360000, 0, 0, 0},
    {10, 0x8000, 0, 0, 0},
};

TEST_F(FlashTest, LocateFindsBlockAndOffsetInsideTheRegionOnly) {
    for (const LocateCase &c : kLocateCases) {
        u32 block = 99;
        u32 offset = 99;
        EXPECT_EQ(flash_locate(c.region, c.address, &block, &offset), c.found)
            << "region " << c.region << " address 0x" << std::hex << c.address;
        EXPECT_EQ(block, c.block);
        EXPECT_EQ(offset, c.offset);
    }
}

TEST_F(FlashTest, ReadsRangesThatEndAtTheBlockEndAndNoFurther) {
    fill_pattern(R7_BASE + 5 * BLOCK_64K + BLOCK_64K - 16, 16);
    u8 buf[17] = {};
    ASSERT_EQ(flash_read(R7, 5, BLOCK_64K - 16, 16, buf), 1);
    EXPECT_TRUE(std::memcmp(buf, array(R7_BASE + 5 * BLOCK_64K + BLOCK_64K - 16), 16) == 0);
    EXPECT_EQ(flash_read(R7, 5, BLOCK_64K - 16, 17, buf), 0);
    EXPECT_EQ(flash_read(R7, 5, 0xFFFFFFF0u, 32, buf), 0);  // no wrap of offset + length
    EXPECT_EQ(flash_read(R7, 48, 0, 1, buf), 0);
    EXPECT_EQ(flash_read(10, 0, 0, 1, buf), 0);
    EXPECT_EQ(flash_unique_id(), UNIQUE_ID);
}

// ---- concurrency with an erase -------------------------------------------------------------

constexpr u32 ERASED_BLOCK = 3;  // region 7
constexpr u32 OTHER_BLOCK = 5;
u8 g_read[256];
int g_result_erase;
int g_result_other;

void erase_block_3(uintptr_t) {
    g_result_erase = flash_erase_block(R7, ERASED_BLOCK);
    g_events.push_back("erase done");
}

// 100 ms into the erase, at a higher priority.
void read_block_5(uintptr_t) {
    kthread_delay(10);
    g_result_other = flash_read(R7, OTHER_BLOCK, 0x100, sizeof g_read, g_read);
    g_events.push_back("read done");
}

const u8 kProgrammed[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
void program_block_5(uintptr_t) {
    kthread_delay(10);
    g_result_other = flash_program(R7, OTHER_BLOCK, 0x101, sizeof kProgrammed, kProgrammed);
    g_events.push_back("program done");
}

TEST_F(FlashTest, AReadDuringAnEraseSeesArrayDataAndTheEraseCompletesAfterwards) {
    fill_pattern(R7_BASE + ERASED_BLOCK * BLOCK_64K, BLOCK_64K);
    fill_pattern(R7_BASE + OTHER_BLOCK * BLOCK_64K, BLOCK_64K);
    first.start(20, erase_block_3, 0, "eraser");
    second.start(10, read_block_5, 0, "reader");
    kernel_advance_ms(2000);
    EXPECT_EQ(g_events, (std::vector<std::string>{"read done", "erase done"}));
    EXPECT_EQ(g_result_other, 1);
    EXPECT_EQ(std::memcmp(g_read, array(R7_BASE + OTHER_BLOCK * BLOCK_64K + 0x100), sizeof g_read),
              0)
        << "the read saw array data, not the status word";
    EXPECT_EQ(g_result_erase, 1);
    EXPECT_TRUE(erased(R7_BASE + ERASED_BLOCK * BLOCK_64K, BLOCK_64K));
}

TEST_F(FlashTest, AProgramDuringAnEraseSuspendsItAndBothComplete) {
    fill_pattern(R7_BASE + ERASED_BLOCK * BLOCK_64K, BLOCK_64K);
    first.start(20, erase_block_3, 0, "eraser");
    second.start(10, program_block_5, 0, "programmer");
    kernel_advance_ms(2000);
    EXPECT_EQ(g_events, (std::vector<std::string>{"program done", "erase done"}));
    EXPECT_EQ(g_result_other, 1);
    const u32 at = R7_BASE + OTHER_BLOCK * BLOCK_64K + 0x100;
    EXPECT_EQ(*array(at), 0xFF) << "the byte before an odd start";
    EXPECT_EQ(std::memcmp(array(at + 1), kProgrammed, sizeof kProgrammed), 0);
    EXPECT_EQ(*array(at + 1 + sizeof kProgrammed), 0xFF) << "the byte after an even end";
    EXPECT_EQ(g_result_erase, 1);
    EXPECT_TRUE(erased(R7_BASE + ERASED_BLOCK * BLOCK_64K, BLOCK_64K));
}

// A restart stops every thread before the loader reads the flash. A thread stopped while it
// waited for its erase leaves the operation running on the device and its record on a stack that
// is no longer its own (scribbled here): the wait before the jump goes by the device.
TEST_F(FlashTest, TheWaitBeforeARestartFinishesAnEraseWhoseThreadWasStopped) {
    fill_pattern(R7_BASE + ERASED_BLOCK * BLOCK_64K, BLOCK_64K);
    fill_pattern(R7_BASE + OTHER_BLOCK * BLOCK_64K, BLOCK_64K);
    first.start(20, erase_block_3, 0, "eraser");
    kernel_advance_ms(20);
    ASSERT_TRUE(g_events.empty()) << "the erase is still running";
    kthread_kill(&first.thread);
    kernel_advance_ms(1);
    ASSERT_TRUE(kthread_delete(&first.thread));
    std::fill(first.stack.begin(), first.stack.end(), 0xA5);

    flash_finish_pending();

    EXPECT_TRUE(erased(R7_BASE + ERASED_BLOCK * BLOCK_64K, BLOCK_64K));
    u8 read[64] = {};
    ASSERT_EQ(flash_read(R7, OTHER_BLOCK, 0x100, sizeof read, read), 1);
    EXPECT_EQ(std::memcmp(read, array(R7_BASE + OTHER_BLOCK * BLOCK_64K + 0x100), sizeof read), 0)
        << "the device is back in read-array mode";
}

// ---- the order of a write with commit bits -------------------------------------------------

// A reader that samples the header at every poll of the writer: a hardware event raises line 5
// every 4 us, its DSR wakes the sampler (priority 5), which runs in the writer's interrupt
// window and reads while the writer's word is in progress.
constexpr u32 SAMPLE_VECTOR = 5;
constexpr u64 SAMPLE_PERIOD_NS = 4'000;
constexpr u32 HEADER_OFFSET = 0x40;  // region 7 block 2
const std::array<u8, 4> kHeader = {0x12, 0xFC, 0x34, 0x56};
KHwEvent g_sample_event;
KInterrupt g_sample_intr;
KSem g_sample_sem;
bool g_writer_done;
int g_write_result;
std::vector<std::array<u8, 4>> g_samples;

void sample_tick(uintptr_t) {
    kirq_raise(SAMPLE_VECTOR);
    if (!g_writer_done) {
        khw_event_at(&g_sample_event, khw_now_ns() + SAMPLE_PERIOD_NS);
    }
}
u32 sample_isr(u32 vector, uintptr_t) {
    kintr_acknowledge(vector);
    return KINTR_HANDLED | KINTR_CALL_DSR;
}
void sample_dsr(u32, u32, uintptr_t) { ksem_post(&g_sample_sem); }

void sampler(uintptr_t) {
    for (;;) {
        ksem_wait(&g_sample_sem);
        if (g_writer_done) {
            return;
        }
        std::array<u8, 4> s{};
        ASSERT_EQ(flash_read(R7, 2, HEADER_OFFSET, 4, s.data()), 1);
        if (g_samples.empty() || g_samples.back() != s) {
            g_samples.push_back(s);
        }
    }
}

void write_header(uintptr_t) {
    g_write_result = flash_program_ordered(R7, 2, HEADER_OFFSET, 4, 8, 9, kHeader.data());
    g_writer_done = true;
}

TEST_F(FlashTest, CommitBitsClearTheFirstBeforeAnyByteAndTheLastAfterAll) {
    ksem_init(&g_sample_sem, 0);
    kintr_create(SAMPLE_VECTOR, 0, 0, sample_isr, sample_dsr, &g_sample_intr);
    kintr_attach(&g_sample_intr);
    kintr_unmask(SAMPLE_VECTOR);
    khw_event_init(&g_sample_event, "sampler", sample_tick, 0);
    khw_event_at(&g_sample_event, khw_now_ns() + SAMPLE_PERIOD_NS);
    first.start(20, write_header, 0, "writer");
    second.start(5, sampler, 0, "sampler");
    kernel_advance_ms(100);
    ksem_post(&g_sample_sem);
    kernel_run_until_blocked();

    ASSERT_EQ(g_write_result, 1);
    using H = std::array<u8, 4>;
    const std::vector<H> expected = {
        {0xFF, 0xFE, 0xFF, 0xFF},  // the first commit bit, before anything else
        {0x12, 0xFE, 0xFF, 0xFF},  // the first word, its last commit bit still 1
        {0x12, 0xFE, 0x34, 0x56},  // every byte in
        {0x12, 0xFC, 0x34, 0x56},  // the last commit bit
    };
    EXPECT_EQ(g_samples, expected);
    EXPECT_EQ(std::memcmp(array(R7_BASE + 2 * BLOCK_64K + HEADER_OFFSET), kHeader.data(), 4), 0);
}

struct CommitRefusal {
    const char *name;
    u32 length, first, last;
    u8 byte0;
};
const CommitRefusal kCommitRefusals[] = {
    {"first_bit_outside", 2, 16, 9, 0x00},
    {"last_bit_outside", 2, 8, 16, 0x00},
    {"first_bit_set_in_data", 2, 0, 9, 0x01},
    {"last_bit_set_in_data", 2, 9, 0, 0x01},
};

TEST_F(FlashTest, CommitBitsOutsideTheDataOrSetInItAreRefused) {
    for (const CommitRefusal &c : kCommitRefusals) {
        const u8 data[2] = {c.byte0, 0x00};
        EXPECT_EQ(flash_program_ordered(R7, 2, 0, c.length, c.first, c.last, data), 0) << c.name;
    }
    EXPECT_TRUE(erased(R7_BASE + 2 * BLOCK_64K, 16)) << "nothing was programmed";
    EXPECT_EQ(flash_program_ordered(R7, 2, 0, 0, 0, 0, nullptr), 1) << "length 0";
    EXPECT_EQ(flash_program(R7, 2, BLOCK_64K - 1, 2, kProgrammed), 0) << "past the block's end";
    EXPECT_EQ(cfi_flash_model_programs(), 0u);
}

// ---- odd edges -----------------------------------------------------------------------------

struct EdgeCase {
    u32 offset, length;
};
const EdgeCase kEdgeCases[] = {
    {0x101, 1}, {0x101, 2}, {0x101, 3}, {0x100, 1}, {0x100, 3}, {0x103, 6}, {0x100, 4},
};

void run_edge_programs(uintptr_t) {
    u32 block = 0;
    for (const EdgeCase &c : kEdgeCases) {
        u8 data[8];
        for (u32 i = 0; i < c.length; ++i) {
            data[i] = static_cast<u8>(0x0F ^ (i * 0x21));
        }
        g_events.push_back(std::to_string(flash_program(3, 0, 0x400 * ++block + c.offset % 0x100,
                                                        c.length, data)));
    }
}

TEST_F(FlashTest, OddOffsetsAndLengthsLeaveTheNeighbouringBytes) {
    constexpr u32 R3_BASE = 0x6000;
    fill_pattern(R3_BASE, 0x2000);
    first.start(20, run_edge_programs, 0, "edges");
    kernel_advance_ms(100);
    ASSERT_EQ(g_events.size(), std::size(kEdgeCases));
    u32 block = 0;
    for (const EdgeCase &c : kEdgeCases) {
        const u32 at = R3_BASE + 0x400 * ++block + c.offset % 0x100;
        SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << c.offset << " length "
                                        << std::dec << c.length);
        EXPECT_EQ(g_events[block - 1], "1");
        EXPECT_TRUE(holds_pattern(at - 2, 2)) << "bytes before";
        for (u32 i = 0; i < c.length; ++i) {
            EXPECT_EQ(*array(at + i), pattern(at + i) & static_cast<u8>(0x0F ^ (i * 0x21)));
        }
        EXPECT_TRUE(holds_pattern(at + c.length, 2)) << "bytes after";
    }
}

// ---- the protection area -------------------------------------------------------------------

int g_otp[8];
u8 g_otp_read[16];

void otp_sequence(uintptr_t) {
    const u8 serial[6] = {'S', 'N', '0', '0', '4', '2'};
    g_otp[0] = flash_otp_is_locked(0, 16);
    g_otp[1] = flash_otp_write(4, sizeof serial, serial);
    g_otp[2] = flash_otp_read(0, 16, g_otp_read);
    g_otp[3] = flash_otp_lock();
    g_otp[4] = flash_otp_is_locked(0, 16);
    g_otp[5] = flash_otp_write(0, 2, serial);  // refused by the locked part
    g_otp[6] = flash_otp_read(15, 2, g_otp_read);
    g_otp[7] = flash_otp_is_locked(8, 9);
}

TEST_F(FlashTest, ProtectionBytesAreWrittenReadAndLocked) {
    first.start(20, otp_sequence, 0, "otp");
    kernel_advance_ms(100);
    EXPECT_EQ(g_otp[0], 0) << "delivered unlocked";
    EXPECT_EQ(g_otp[1], 1);
    EXPECT_EQ(g_otp[2], 1);
    const u8 expected[16] = {0xFF, 0xFF, 0xFF, 0xFF, 'S', 'N', '0', '0',
                             '4', '2', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(g_otp_read, expected, 16), 0);
    EXPECT_EQ(g_otp[3], 1);
    EXPECT_EQ(g_otp[4], 1);
    EXPECT_EQ(g_otp[5], 0) << "a locked part takes no writes";
    EXPECT_EQ(g_otp[6], 0) << "beyond the 16 bytes";
    EXPECT_EQ(g_otp[7], 0) << "beyond the 16 bytes";
    EXPECT_EQ(flash_unique_id(), UNIQUE_ID) << "the factory part is untouched";
}

// ---- the queueing checks ------------------------------------------------------------------
// (the queues' order and the DATABASE task's worker: flash_boot_test.cpp)

const u8 kRecord[4] = {0xA0, 0xA1, 0xA2, 0xA3};

TEST_F(FlashTest, AQueuedRequestOutsideItsRegionIsFatal) {
    static FlashProgramRequest past_end{nullptr, 0, R7, 0, BLOCK_64K - 2, 4, 0, 0, kRecord,
                                        nullptr};
    EXPECT_EXIT(flash_program_async(&past_end), testing::ExitedWithCode(EXIT_FATAL), "");
    static FlashEraseRequest no_block{nullptr, 0, R7, 48, nullptr};
    EXPECT_EXIT(flash_erase_async(&no_block), testing::ExitedWithCode(EXIT_FATAL), "");
}

}  // namespace
