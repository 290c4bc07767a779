// The trunked scan-list group table in a radio booted with the default configuration, whose scan
// list "Zone 1" holds the analogue channel's entry (0) and the conventional P25 channel's entry
// (1), here with entry 2 (the same P25 channel under another list key) as priority-1 channel and
// the selected channel counted: the analogue member stays out of the table, building twice
// leaves one entry per member, one group address of two members answers both their classes, and
// without a loaded list every question answers 0.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>

#include "callctl/chan_ctx.h"
#include "callctl/scan_list.h"
#include "p25sig/services/scanp25.h"
#include "platform/kernel/kernel.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/config_db.h"

namespace {

struct Shared {
    u32 answers[32];
    u32 count;
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_at_start = shared();

void answer(u32 v) {
    Shared &s = *shared();
    s.answers[s.count++] = v;
}

int questions() {
    for (u32 t = 0; t < 2000 && !db_is_open(1); ++t) {
        kthread_delay(1);
    }
    const P25GroupAddress group = cp_read_group_address(1);  // the P25 channel's group
    const P25GroupAddress other{static_cast<u16>(group.talkgroup + 1), group.system_id, group.wacn};
    // No list loaded.
    answer(scanp25_count());
    answer(scanp25_group_priority(group));
    answer(scanp25_member_priority(group));
    // Selected: entry 1. Built twice.
    answer(scanp25_build(0, 1));
    answer(scanp25_build(0, 1));
    answer(scanp25_count());  // entries 2 and 1; the analogue entry 0 and the repeated 1 not
    answer(scanp25_group_priority(group));   // priority-1 (entry 2) and current (entry 1)
    answer(scanp25_member_priority(group));  // the first member in list order: entry 2
    answer(scanp25_group_priority(other));
    answer(scanp25_has_group(u32{group.talkgroup} << 16 | group.system_id, group.wacn));
    answer(scanp25_current_is_trunked());
    // Entry 2 leaves the list: only the current class remains.
    scanp25_remove(2);
    answer(scanp25_count());
    answer(scanp25_group_priority(group));
    scanp25_destroy();
    answer(scanp25_count());
    answer(scanp25_group_priority(group));
    return 0;
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "not in the default configuration: " << from;
        return text;
    }
    return text.replace(at, from.size(), to);
}

}  // namespace

TEST(ScanP25Boot, TheTableHoldsTheP25MembersAndAnswersTheirPriorityClasses) {
    std::string cfg = codeplug::default_text();
    cfg = replaced(cfg, R"(  instance 0                    # "Zone 1": the two channel-list entries
    2 = 1
)",
                   R"(  instance 0                    # "Zone 1": the two channel-list entries
    2 = 1
    7 = 1
    12 = 1
    22 = 2
)");
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board{sim::BoardOptions{}};
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(questions);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const u32 expected[] = {0, 0, 0,                               // no list
                            4, 4, 2,                               // built twice: two entries
                            SCAN_PRIORITY_1 | SCAN_PRIORITY_CURRENT, SCAN_PRIORITY_1, 0, 1, 0,
                            1, SCAN_PRIORITY_CURRENT,              // entry 2 removed
                            0, 0};                                 // destroyed
    ASSERT_EQ(shared()->count, std::size(expected));
    for (u32 i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(shared()->answers[i], expected[i]) << "answer " << i;
    }
}
