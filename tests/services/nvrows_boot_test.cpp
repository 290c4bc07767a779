// tests/services/nvrows_boot_test.cpp: the sixteen-row store on the booted radio's flash. A first
// change goes to NV item 73 at once; a second one within the minute is held (rows read it at
// once) and the power-down's flush of the deferred writers writes it. The host flash inspector
// reads the item back: row 6 in the last slot, row 7 in slot 6, the rest at their default.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "runtime/task.h"
#include "services/rxhold.h"
#include "sim/codeplug/program.h"
#include "tests/support/nv_inspect.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "tests/storage/nv_session.h"
#include "tests/support/booted.h"

namespace {

struct Shared {
    u32 step;
    u16 unwritten_value;  // a row of a store never written
    u8 unwritten_flag;
    u16 held_read;        // row 7 as the store answers while its change is held
    u32 held_on_flash;    // NV 73's row 7 before the flush (value)
    u16 out_of_range;     // row 16
    u16 after_restart[2];  // rows 6 and 7 in the next boot
    u8 flags_after_restart[2];
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

u32 nv_slot_value(u32 slot) {
    u8 b[NVROWS_BYTES];
    return nv_read(NVROWS_ITEM, b, sizeof b) == 1 ? be16_get(b + 4 * slot) : 0x10000;
}

int scenario(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    in_task(TASK_PERS, [] {
        nvrows_get(3, &shared()->unwritten_value, &shared()->unwritten_flag);
        nvrows_set(6, 0x1234, 1);  // written at once
    });
    if (!wait_for([] { return nv_slot_value(15) == 0x1234; }, 2'000)) {
        return 2;
    }
    in_task(TASK_PERS, [] {
        nvrows_set(7, 0xBEEF, 2);  // inside the minute: held
        nvrows_set(16, 0x5555, 1);  // out of range: nothing
        u8 flag = 0;
        nvrows_get(7, &shared()->held_read, &flag);
        nvrows_get(16, &shared()->out_of_range, &flag);
    });
    s.held_on_flash = nv_slot_value(6);
    s.step = 1;
    in_task(TASK_CP, [] { return nvdefer_flush_all(); });
    if (!wait_for([] { return nv_slot_value(6) == 0xBEEF; }, 2'000)) {
        return 3;
    }
    nvsession::session_when_loaded();
    nvsession::end_and_wait_for_flash();
    s.step = 2;
    return 0;
}

int read_rows(void) {
    if (!boot_settled()) {
        return 1;
    }
    in_task(TASK_PERS, [] {
        Shared &s = *shared();
        nvrows_get(6, &s.after_restart[0], &s.flags_after_restart[0]);
        nvrows_get(7, &s.after_restart[1], &s.flags_after_restart[1]);
    });
    return 0;
}

}  // namespace

TEST(NvRowsBoot, RowsRoundTripThroughItem73WithTheFlushForTheHeldChange) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << boot_end_name(b.ended) << " " << b.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 2u);
    EXPECT_EQ(s.unwritten_value, 0xFFFF);
    EXPECT_EQ(s.unwritten_flag, 0);
    EXPECT_EQ(s.held_read, 0xBEEF) << "the store answers its held change";
    EXPECT_EQ(s.held_on_flash, 0xFFFFu) << "the second change within the minute is held";
    EXPECT_EQ(s.out_of_range, 0xFFFF);

    std::vector<u8> expect(NVROWS_BYTES);
    for (u32 slot = 0; slot < NVROWS_ROWS; ++slot) {
        expect[4 * slot] = 0xFF;
        expect[4 * slot + 1] = 0xFF;
    }
    expect[4 * 15] = 0x12, expect[4 * 15 + 1] = 0x34, expect[4 * 15 + 2] = 1;
    expect[4 * 6] = 0xBE, expect[4 * 6 + 1] = 0xEF, expect[4 * 6 + 2] = 2;
    EXPECT_EQ(inspector_nv(board, "73"), expect);

    ASSERT_EQ(board.boot(read_rows).ended, sim::Ended::RETURNED);
    EXPECT_EQ(s.after_restart[0], 0x1234);
    EXPECT_EQ(s.flags_after_restart[0], 1);
    EXPECT_EQ(s.after_restart[1], 0xBEEF);
    EXPECT_EQ(s.flags_after_restart[1], 2);
}
