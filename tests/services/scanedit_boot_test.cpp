// tests/services/scanedit_boot_test.cpp: a scan-list edit on the booted radio (default
// configuration, scan list 0 editable, with no member item to spare). A control head adds a
// channel-list entry to list 0: the addition goes to call control's scan engine, whose answer
// (the list is full) reaches that head (0x1CAD with its own client word). A second addition to the same list while the first waits for the engine is
// answered busy (8) at once and does not disturb the first.
#include <gtest/gtest.h>

#include <cstring>

#include "callctl/scan_edit.h"
#include "runtime/task.h"
#include "services/scanedit.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"

namespace {

struct Answer {
    u16 list;
    u32 result, word, node, sub;
};
struct Shared {
    u32 step;
    u32 answers;
    Answer answer[8];
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

}  // namespace

extern "C" {
void __real__Z15uimsg_send_1cadtjjjj(u16 list, u32 result, u32 word, u32 node, u32 sub);
void __wrap__Z15uimsg_send_1cadtjjjj(u16 list, u32 result, u32 word, u32 node, u32 sub) {
    Shared &s = *shared();
    if (s.answers < 8) {
        s.answer[s.answers++] = Answer{list, result, word, node, sub};
    }
    __real__Z15uimsg_send_1cadtjjjj(list, result, word, node, sub);
}
}

namespace {

constexpr u16 kList = 0;
constexpr u16 kEntry = 2;

int scenario(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    s.step = 1;
    in_task(TASK_PERS, [] {
        scanedit_add_member(kList, kEntry, SCAN_EDIT_ADD, 7, 1, 0);  // the first head
        scanedit_add_member(kList, kEntry + 1, SCAN_EDIT_ADD, 8, 2, 0);  // another, meanwhile
    });
    if (!wait_for([] { return shared()->answers >= 2; }, 3'000)) {
        return 2;
    }
    s.step = 2;
    wait_for([] { return scanedit_view().pending == 0; }, 1'000);
    return 0;
}

}  // namespace

TEST(ScaneditBoot, AnAdditionReachesTheScanEngineAndASecondMeanwhileIsAnsweredBusy) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << boot_end_name(b.ended);
    const Shared &s = *shared();
    ASSERT_EQ(b.code, 0) << "step " << s.step << ", answers " << s.answers;
    ASSERT_EQ(s.answers, 2u);
    // The second head hears busy at once; the first hears the engine's answer.
    EXPECT_EQ(s.answer[0].list, kList);
    EXPECT_EQ(s.answer[0].result, u32{SCANEDIT_BUSY});
    EXPECT_EQ(s.answer[0].node, 8u);
    EXPECT_EQ(s.answer[0].sub, 2u);
    EXPECT_EQ(s.answer[1].list, kList);
    EXPECT_EQ(s.answer[1].result, u32{SCAN_EDIT_FULL}) << "the scan engine's own answer";
    EXPECT_EQ(s.answer[1].word, u32{SCAN_EDIT_ADD});
    EXPECT_EQ(s.answer[1].node, 7u);
    EXPECT_EQ(s.answer[1].sub, 1u);
}
