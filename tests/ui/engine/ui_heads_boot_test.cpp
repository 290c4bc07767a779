// tests/ui/engine/ui_heads_boot_test.cpp: control heads in a radio booted with the default
// configuration. The radio side's start-up report from node 8 gives the state report, the head's
// name question (item 11) and the product code to the PERS task; a second head from node 7,
// announced while the first settles, becomes current, and 1,500 ms after the first head attached
// the other head hears 0x1C7E {1, 1}; after a switch back to node 8, node 7 hears {1, 1}. The
// switch, an arrangement step and the head count leave NV items 96, 98 and 101 on flash, as the
// next boot reads them. The PERS task's handler is wrapped (the test defines the
// wrapper and calls the real handler).
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/kernel/kernel.h"
#include "board/platform_table.h"
#include "runtime/timer.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/uimsg_head.h"

namespace {

// A UI message the PERS task received: id, destination node, the body words at 12 and 16 and
// when (ms).
struct PersRecord {
    u16 id;
    u8 dest;
    u32 word12;
    u32 word16;
    u64 at_ms;
};
constexpr u32 MAX_PERS = 256;

struct Shared {
    PersRecord pers[MAX_PERS];
    u32 pers_count;
    u32 heads_after_boot;
    u64 second_head_ms;
    u32 switch_from;
    u32 nv96_valid;
    u8 nv96;
    u32 nv98_valid;
    u32 nv98;
    u32 nv101_valid;
    u32 nv101;
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_shared_at_start = shared();

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

template <typename F>
void in_engine(F) {
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { F{}(); });
}

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = *shared();
    if (uimsg_is_ui_id(message->id) && uimsg_has_head(message) && s.pers_count < MAX_PERS) {
        s.pers[s.pers_count++] = {message->id, uimsg_dest_node(message), uimsg_u32(message, 12),
                                  uimsg_u32(message, 16), sys_time_ms()};
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

int two_heads_and_a_switch() {
    // The first head registers at start; the second is announced before it has settled.
    while (ui_head_count_get() == 0) {
        delay_ms(1);
    }
    shared()->heads_after_boot = ui_head_count_get();
    in_engine([] {
        UiMessageBuf<36> m(0x1C6A);
        m.address(board_local_platform(), 0, 7, 0);
        m.put32(16, 2);  // no emergency
        m.put32(28, 1);
        m.put8(32, 1);
        ui_engine_handle_message(m.msg());
        shared()->second_head_ms = sys_time_ms();
    });
    delay_ms(3'000);
    shared()->switch_from = shared()->pers_count;
    in_engine([] {
        ui_switch_head();
        ui_head_arrangement_step();
        ui_store_head_count(1);
    });
    delay_ms(3'000);  // the NV store's save reaches the flash
    return 0;
}

int read_back() {
    delay_ms(2'000);
    Shared &s = *shared();
    s.nv96_valid = static_cast<u32>(nv_read(UI_HEAD_NV_SLOT, &s.nv96, sizeof s.nv96));
    s.nv98_valid = static_cast<u32>(nv_read(UI_HEAD_NV_ARRANGEMENT, &s.nv98, sizeof s.nv98));
    s.nv101_valid = static_cast<u32>(nv_read(UI_HEAD_NV_COUNT, &s.nv101, sizeof s.nv101));
    return 0;
}

std::vector<PersRecord> received(u16 id) {
    std::vector<PersRecord> out;
    for (u32 i = 0; i < shared()->pers_count; ++i) {
        if (shared()->pers[i].id == id) {
            out.push_back(shared()->pers[i]);
        }
    }
    return out;
}

TEST(UiHeadsBoot, StartUpTraceSettleMessageAndTheHeadNvItemsOnFlash) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    ASSERT_EQ(board.boot(two_heads_and_a_switch).ended, sim::Ended::RETURNED);
    EXPECT_EQ(shared()->heads_after_boot, 1u);

    // Node 8's start-up report.
    const auto report = received(0x1C6D);
    ASSERT_FALSE(report.empty());
    const auto name = received(0x1C7C);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name[0].dest, 8);
    EXPECT_EQ(name[0].word12, 11u);
    const auto code = received(0x1CEB);
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(code[0].dest, 8);
    // Node 7's report: its name question and product code.
    const auto to7 = [](const std::vector<PersRecord> &v) {
        return std::count_if(v.begin(), v.end(), [](const PersRecord &r) { return r.dest == 7; });
    };
    EXPECT_EQ(to7(name), 1);
    EXPECT_EQ(to7(code), 1);

    // The settle timer: 1,500 ms after node 8 attached, the head that is not current (node 8:
    // node 7 came last and was selected) hears {1, 1}; after the switch, node 7 does.
    // (The selectors' start report shares the id with kind 3; only kind 1 speaks to the heads.)
    std::vector<PersRecord> states = received(UIMSG_HEAD_STATE);
    std::erase_if(states, [](const PersRecord &r) { return r.word12 != 1; });
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states[0].dest, 8);
    EXPECT_EQ(states[0].word12, 1u);
    EXPECT_EQ(states[0].word16 >> 16, 1u);
    // Node 8 attached before the scenario began, node 7 at second_head_ms: the timer started at
    // node 8's attach ends between the two, within 1,500 ms of node 7's.
    EXPECT_GE(states[0].at_ms, shared()->second_head_ms);
    EXPECT_LE(states[0].at_ms, shared()->second_head_ms + 1'500);
    std::vector<std::pair<u8, u32>> after;
    for (u32 i = shared()->switch_from; i < shared()->pers_count; ++i) {
        const PersRecord &r = shared()->pers[i];
        if (r.id == UIMSG_HEAD_STATE && r.word12 == 1) {
            after.emplace_back(r.dest, r.word16 >> 16);
        }
    }
    // The switch tells node 7 {1, 1} and node 8 {1, 0}; the arrangement step then tells node 7
    // {1, 0}.
    EXPECT_EQ(after, (std::vector<std::pair<u8, u32>>{{7, 1}, {8, 0}, {7, 0}}));

    ASSERT_EQ(board.boot(read_back).ended, sim::Ended::RETURNED);
    EXPECT_EQ(shared()->nv96_valid, 1u);
    EXPECT_EQ(shared()->nv96, board_platform_slot(8)) << "the switch from node 7 to node 8";
    EXPECT_EQ(shared()->nv98_valid, 1u);
    EXPECT_EQ(shared()->nv98, 1u);
    EXPECT_EQ(shared()->nv101_valid, 1u);
    EXPECT_EQ(shared()->nv101, 2u);
}

}  // namespace
