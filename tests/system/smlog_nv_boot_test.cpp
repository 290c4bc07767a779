// tests/system/smlog_nv_boot_test.cpp: the system-management log's settings on flash. The
// category mask (NV item 37) and the auto-start (NV item 38) are written only on a change and at
// most once a minute each: a change inside the minute waits for the minute's end, and a change
// still waiting when call control's power-down (0x184D, as the power-down sequence sends it)
// comes is written by its flush, so the next boot finds it.
#include <gtest/gtest.h>

#include <cstring>

#include "callctl/cp_task.h"
#include "instrumentation/smlog.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_session.h"
#include "tests/support/booted.h"

namespace {

struct Shared {
    u32 step;
    u32 mask_writes[5];  // item 37's writes after each step of the first boot
    u32 auto_writes[5];  // item 38's
    u32 waiting[5];      // item 37 waits (bit 0), item 38 waits (bit 1)
    u32 bit;             // the category bit the first boot left before the power-down
    u32 autostart_left;  // and the auto-start
    u32 mask;            // the next boot: item 37
    u8 autostart;        // and item 38
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

void note(u32 at) {
    Shared &s = *shared();
    s.mask_writes[at] = smlog_setting_writes(SMLOG_NV_MASK);
    s.auto_writes[at] = smlog_setting_writes(SMLOG_NV_AUTOSTART);
    s.waiting[at] = u32{smlog_setting_waiting(SMLOG_NV_MASK)} |
                    u32{smlog_setting_waiting(SMLOG_NV_AUTOSTART)} << 1;
}

void set_category(bool on) {
    static bool value;
    value = on;
    in_task(TASK_PERS, [] { smlog_set_category_enabled(5, value); });
}
void set_autostart(u8 on) {
    static u8 value;
    value = on;
    in_task(TASK_PERS, [] { smlog_write_autostart(value); });
}

int change_then_power_down(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    kthread_delay(SMLOG_SETTING_SPACING_MS);  // the start's own writes are a minute old
    const bool a = in_task(TASK_PERS, [] { return smlog_category_enabled(5); }) == 0;
    const u8 au = in_task(TASK_PERS, [] { return smlog_read_autostart(); }) == 0 ? 1 : 0;
    note(0);
    set_category(a);   // written at once
    set_autostart(au); // the other item: at once too
    note(1);
    set_category(!a);  // inside the minute: waits
    set_category(a);
    set_category(!a);
    set_autostart(au);  // no change: nothing
    note(2);
    kthread_delay(SMLOG_SETTING_SPACING_MS + 100);  // the minute's end writes what waits
    note(3);
    set_category(a);  // the next minute is running: waits for the power-down
    set_autostart(au == 0 ? 1 : 0);
    s.bit = a ? 1 : 0;
    s.autostart_left = au == 0 ? 1 : 0;
    s.step = 1;
    u8 raw[12] = {};
    const TaskMessage head{12, CP_MSG_POWER_DOWN, MSG_KIND_INLINE};
    std::memcpy(raw, &head, sizeof head);
    msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(raw));
    if (!wait_for([] { return cp_get_state() == CP_STATE_DOWN; }, 1000)) {
        return 2;
    }
    nvsession::session_when_loaded();
    nvsession::end_and_wait_for_flash();
    note(4);
    s.step = 2;
    return 0;
}

int read_the_settings(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    u8 image[4] = {};
    nv_read(SMLOG_NV_MASK, image, sizeof image);
    s.mask = be32_get(image);
    nv_read(SMLOG_NV_AUTOSTART, &s.autostart, 1);
    s.step = 3;
    return 0;
}

}  // namespace

TEST(SmlogSettings, WrittenOnAChangeAtMostOnceAMinuteAndAtPowerDown) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(shared(), 0, sizeof(Shared));
    const sim::Boot first = board.boot(change_then_power_down);
    ASSERT_EQ(first.ended, sim::Ended::RETURNED) << boot_end_name(first.ended) << " " << first.code;
    ASSERT_EQ(shared()->step, 2u);
    const Shared &s = *shared();
    struct Step {
        u32 mask, autostart, waiting;
    } const expected[] = {
        {0, 0, 0},  // (relative to step 0)
        {1, 1, 0},  // each item's first change at once
        {1, 1, 1},  // three changes of the mask inside the minute wait; an equal value is none
        {2, 1, 0},  // the minute's end writes the mask's last value
        {3, 2, 0},  // the power-down writes both
    };
    for (u32 i = 1; i < 5; ++i) {
        EXPECT_EQ(s.mask_writes[i] - s.mask_writes[0], expected[i].mask) << "step " << i;
        EXPECT_EQ(s.auto_writes[i] - s.auto_writes[0], expected[i].autostart) << "step " << i;
        EXPECT_EQ(s.waiting[i], expected[i].waiting) << "step " << i;
    }

    const u32 bit = shared()->bit;
    const u32 autostart = shared()->autostart_left;
    std::memset(shared(), 0, sizeof(Shared));
    const sim::Boot next = board.boot(read_the_settings);
    ASSERT_EQ(next.ended, sim::Ended::RETURNED) << boot_end_name(next.ended);
    ASSERT_EQ(shared()->step, 3u);
    EXPECT_EQ(shared()->mask >> 5 & 1, bit) << "the mask's change made before the power-down";
    EXPECT_EQ(shared()->autostart, autostart) << "the auto-start's change made before it";
}
