// tests/system/group_key_boot_test.cpp: in the booted radio on the default configuration with a
// second talkgroup (record 202 instance 1: talkgroup 2), a group selected by its record takes the
// secure mode and key selection of that record at once (the selection the radio computes names
// the record and its talkgroup), and the talkgroup list opens on it; selecting the first record
// again moves both back.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "callctl/chan_record.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/ids_group.h"
#include "services/ids_secure.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/config_record.h"
#include "tests/support/booted.h"
#include "ui/screens/talkgroup_list.h"

namespace {

// What the booted radio saw, per selected record.
struct Seen {
    u32 entry;
    u32 group;
    u32 list_record;
};
struct Shared {
    u32 step;
    Seen second;
    Seen first;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

// Selects the record in the PERS task and reads back what the radio computed for it.
Seen select_record(u16 record) {
    static Seen seen;
    static u16 wanted;
    static volatile bool done;
    wanted = record;
    done = false;
    msg_post_call(TASK_PERS, [](void *) {
        ids_select_group_record(wanted);
        const GroupSelection &s = ids_current_selection();
        seen = Seen{s.entry, s.group, talkgroup_sources_record()};
        done = true;
    });
    wait_for([] { return done; }, 1000);
    return seen;
}

int select_both_records(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    s.second = select_record(1);
    s.first = select_record(0);
    s.step = 1;
    return 0;
}

std::string two_groups_configuration() {
    return config_with_record(codeplug::default_text(), 1, 202, R"(record 202                      # talkgroups, sorted by list, then talkgroup
  fields 5
  field 0 bits 32               # WACN (trunked only; 0: the network's)
  field 1 bits 16               # system id (trunked only; 0: the network's)
  field 2 bits 16               # talkgroup
  field 3 bits 16               # talkgroup list (a network's field 0x1154F)
  field 4 bits 16               # its name node (record 73)
  instance 0
    2 = 1
    4 = 100
  instance 1
    2 = 2
)");
}

TEST(GroupKeyBoot, AGroupSelectedByItsRecordTakesThatRecordsKeySelectionAtOnce) {
    std::memset(shared(), 0, sizeof(Shared));
    std::optional<sim::Board> board;
    board.emplace(sim::BoardOptions{});
    const std::string cfg = two_groups_configuration();
    ASSERT_FALSE(cfg.empty()) << "the default configuration's record 202 moved";
    ASSERT_EQ(codeplug::program(*board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    const sim::Boot r = board->boot(select_both_records);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 1u);
    EXPECT_EQ(s.second.entry, 1u);
    EXPECT_EQ(s.second.group, 2u);
    EXPECT_EQ(s.second.list_record, 1u);
    EXPECT_EQ(s.first.entry, 0u);
    EXPECT_EQ(s.first.group, 1u);
    EXPECT_EQ(s.first.list_record, 0u);
}

}  // namespace
