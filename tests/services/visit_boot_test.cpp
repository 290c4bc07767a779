// tests/services/visit_boot_test.cpp: a visit and the idle request on the booted radio (default
// configuration; home: entry 1, 851.025 MHz). A control head asks for a visit of channel-list
// entry 0 (0x283F): it hears 0x1C80 "active" with the visit's slot and the radio loads entry 0's
// channel (851.0125 MHz in the RF tuning log). Ending the visit (0x2840 with that slot) answers
// 0x1C80 "stopped". The idle request (0x1C7E) asks the line module for output line 43 at 0 while
// the radio is idle, and at 1 when it ends (the default configuration wires no line to it, so the
// requests are what the test sees).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "callctl/chan_record.h"
#include "runtime/task.h"
#include "services/sglue.h"
#include "services/sreq_answer.h"
#include "services/visit.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/uimsg_head.h"

namespace {

struct Answer {
    u8 node, sub;
    u32 result, kind;
    u8 index;
};
struct Shared {
    u32 step;
    u32 answers;
    Answer answer[8];
    u32 lines;
    u32 line[8][2];  // the output line changes asked for (line, level)
    u32 idle_slot;   // the idle request's slot while it runs
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

constexpr u8 kNode = 7;
constexpr u8 kSub = 1;

}  // namespace

extern "C" {
void __real__Z18uimsg_send_1c80_tohhjjhj(u8 node, u8 sub, u32 a, u32 b, u8 c, u32 d);
void __wrap__Z18uimsg_send_1c80_tohhjjhj(u8 node, u8 sub, u32 a, u32 b, u8 c, u32 d) {
    Shared &s = *shared();
    if (s.step >= 1 && node == kNode && s.answers < 8) {
        s.answer[s.answers++] = Answer{node, sub, a, b, c};
    }
    __real__Z18uimsg_send_1c80_tohhjjhj(node, sub, a, b, c, d);
}
void __real__Z23ioline_post_line_changejj(u32 id, u32 level);
void __wrap__Z23ioline_post_line_changejj(u32 id, u32 level) {
    Shared &s = *shared();
    if (s.step >= 3 && s.lines < 8) {
        s.line[s.lines][0] = id;
        s.line[s.lines][1] = level;
        s.lines += 1;
    }
    __real__Z23ioline_post_line_changejj(id, level);
}
}

namespace {

// A PERS request as a head sends it (big-endian): node and sub-address at 8 and 9, then put.
template <typename Put>
void to_pers(MessageId id, u32 length, Put put) {
    alignas(8) u8 m[32] = {};
    const TaskMessage head{static_cast<u16>(length), id, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    m[8] = kNode;
    m[9] = kSub;
    put(m);
    in_task(TASK_PERS, [&m] { msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m)); });
}

bool answered(u32 kind) {
    for (u32 i = 0; i < shared()->answers; ++i) {
        if (shared()->answer[i].kind == kind) {
            return true;
        }
    }
    return false;
}

int scenario(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    s.step = 1;
    const u32 settled = chan_manager_view_for_tests().settled;
    to_pers(VISIT_MSG_REQUEST, 16, [](u8 *m) { uimsg_put16(m + 14, 0); });
    if (!wait_for([] { return answered(SREQ_ANSWER_ACTIVE); }, 2'000)) {
        return 2;
    }
    if (!wait_for([settled] { return chan_get_current_channel() == 0 &&
                                     chan_manager_view_for_tests().settled > settled; },
                  10'000)) {
        return 3;
    }
    s.step = 2;
    u8 slot = 0;
    for (u32 i = 0; i < s.answers; ++i) {
        if (s.answer[i].kind == SREQ_ANSWER_ACTIVE) {
            slot = s.answer[i].index;
        }
    }
    to_pers(VISIT_MSG_RELEASE, 16, [slot](u8 *m) { uimsg_put16(m + 12, slot); });
    if (!wait_for([] { return answered(SREQ_ANSWER_STOPPED); }, 2'000)) {
        return 4;
    }
    s.step = 3;
    to_pers(0x1C7E, 20, [](u8 *m) {
        uimsg_put32(m + 12, 1);
        uimsg_put16(m + 16, 1);
    });
    wait_for([] { return shared()->lines >= 1; }, 1'000);
    s.idle_slot = in_task(TASK_PERS, [] { return sglue_idle_slot(); });
    to_pers(0x1C7E, 20, [](u8 *m) { uimsg_put32(m + 12, 1); });
    wait_for([] { return shared()->lines >= 2; }, 1'000);
    return 0;
}

}  // namespace

TEST(VisitBoot, AVisitLoadsItsEntryAndEndsStoppedAndTheIdleRequestIsMirroredOnLine43) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << boot_end_name(b.ended);
    const Shared &s = *shared();
    ASSERT_EQ(b.code, 0) << "step " << s.step << ", answers " << s.answers;
    ASSERT_GE(s.answers, 2u);
    // The first answer is the visit's "active", the last its "stopped", both to the head.
    EXPECT_EQ(s.answer[0].kind, u32{SREQ_ANSWER_ACTIVE});
    EXPECT_EQ(s.answer[0].result, 0u);
    EXPECT_EQ(s.answer[s.answers - 1].kind, u32{SREQ_ANSWER_STOPPED});
    EXPECT_EQ(s.answer[s.answers - 1].index, s.answer[0].index);
    for (u32 i = 0; i < s.answers; ++i) {
        EXPECT_EQ(s.answer[i].node, kNode);
        EXPECT_EQ(s.answer[i].sub, kSub);
    }
    EXPECT_NE(s.idle_slot, u32{SGLUE_NO_SLOT});
    ASSERT_EQ(s.lines, 2u) << "line 43 to 0 while the radio is idle, back to 1 after";
    EXPECT_EQ(s.line[0][0], SGLUE_IDLE_LINE);
    EXPECT_EQ(s.line[0][1], 0u);
    EXPECT_EQ(s.line[1][0], SGLUE_IDLE_LINE);
    EXPECT_EQ(s.line[1][1], 1u);
    std::string log;
    bool home = false;
    bool visited = false;
    for (const std::string &line : board.tuning_log()) {
        log += line + "\n";
        const size_t at = line.find(" rx=");
        if (at == std::string::npos) {
            continue;
        }
        const long long hz = std::stoll(line.substr(at + 4));
        home = home || std::llabs(hz - 851'025'000LL) <= 500;
        visited = visited || (home && std::llabs(hz - 851'012'500LL) <= 500);
    }
    EXPECT_TRUE(visited) << "the visited entry's receive frequency after the home's:\n" << log;
}
