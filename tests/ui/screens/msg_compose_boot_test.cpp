// tests/ui/screens/msg_compose_boot_test.cpp: the message composer's status request in a radio
// booted with the default configuration: 0x1D7D reaches the PERS task as the bare 12-byte UI
// message head from this unit's own node to itself.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstring>

#include "board/platform_table.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/msg_compose.h"

namespace {

struct Shared {
    u32 settled;
    u32 seen, length;
    u8 head[UIMSG_HEAD_BYTES];
    u8 own;
};
Shared &shared() { return *shared_page<Shared>(); }
Shared *const g_shared_at_start = shared_page<Shared>();

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = shared();
    if (message->id == MSG_STATUS_REQUEST && s.seen == 0) {
        s.length = message->length;
        std::memcpy(s.head, message, UIMSG_HEAD_BYTES);
    }
    s.seen += message->id == MSG_STATUS_REQUEST ? 1 : 0;
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    s.settled = 1;
    s.own = board_local_platform();
    const u32 before = s.seen;
    in_task(TASK_UIMMI_ENGINE, [] { msg_status_request(); });
    wait_for([before] { return shared().seen > before; }, 1'000);
    return 0;
}

TEST(MsgComposeBoot, StatusRequestIsTheBareHeadToThisUnit) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();
    ASSERT_EQ(s.settled, 1u);
    ASSERT_GE(s.seen, 1u);
    EXPECT_EQ(s.length, UIMSG_HEAD_BYTES);
    const auto *m = reinterpret_cast<const TaskMessage *>(s.head);
    EXPECT_EQ(uimsg_src_node(m), s.own);
}

}  // namespace
