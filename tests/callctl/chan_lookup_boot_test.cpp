// tests/callctl/chan_lookup_boot_test.cpp: the lookups of programmed talkgroups, units and lists
// that match a received identity, in a radio booted with the default configuration plus a few
// entries: the range of a list and key, the identity inside it (on a trunked network a stored 0
// is the network's own), the conventional fall-back to the first entry of the range, and a record
// the configuration does not carry.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>

#include "tests/support/config_record.h"
#include "callctl/chan_ctx.h"
#include "platform/kernel/kernel.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/config_db.h"

namespace {

constexpr u16 SYS = 0x1A5;    // the system id and WACN of network 0's identity record (230)
constexpr u32 WACN = 0xBEE00;

struct Shared {
    u16 answers[32];
    u32 count;
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_at_start = shared();

void answer(u16 v) {
    Shared &s = *shared();
    s.answers[s.count++] = v;
}

int lookups() {
    for (u32 t = 0; t < 2000 && !db_is_open(1); ++t) {
        kthread_delay(1);
    }
    // Talkgroups of list 2 (network 1's, conventional): instances 1 (0, 0), 2 (the system's), 3
    // (talkgroup 7).
    answer(cp_find_group_for_channel(1, {5, 0, 0}));
    answer(cp_find_group_for_channel(1, {5, SYS, WACN}));
    answer(cp_find_group_for_channel(1, {5, 9, 9}));  // no match: the first of the range
    answer(cp_find_group_for_channel(1, {6, 0, 0}));  // no such talkgroup
    answer(cp_find_group_entry({7, 0, 0}, 2, 0, 0, 0));
    // On a trunked network a stored 0 is the default identity, and no match is none.
    answer(cp_find_group_entry({5, SYS, WACN}, 2, SYS, WACN, 1));
    answer(cp_find_group_entry({5, SYS + 1, WACN}, 2, SYS, WACN, 1));
    // Units of network 0's list (1): keys (0x47, 1) and (0x4A, 1).
    answer(cp_find_unit_entry(0x47, 1, SYS, WACN, 0));
    answer(cp_find_unit_entry(0x4A, 1, SYS, WACN, 0));  // stored 0 off a trunked network
    answer(cp_find_unit_entry(0x47, 2, SYS, WACN, 0));
    answer(cp_find_unit_entry(0x47, 1, SYS + 1, WACN, 0));  // a foreign system nobody lists
    // Lists of network 1's list (3) with key 9.
    answer(cp_find_list_entry({9, 0, 0}, 1));
    answer(cp_find_list_entry({9, 6, 5}, 1));
    answer(cp_find_list_entry({10, 0, 0}, 1));
    // Network 0 has no list record of its own list number: nothing, and no stop.
    answer(cp_find_list_entry({9, 0, 0}, 0));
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

TEST(ChanLookupBoot, ProgrammedEntriesAreFoundByListKeyAndIdentity) {
    // This test brings its own records 202 and 204.
    std::string cfg = config_with_record(codeplug::default_text(), 1, 202,
                                         R"(record 202                      # talkgroups, sorted by list, then talkgroup
  fields 4
  field 0 bits 32               # WACN (trunked only; 0: the network's)
  field 1 bits 16               # system id (trunked only; 0: the network's)
  field 2 bits 16               # talkgroup
  field 3 bits 16               # talkgroup list (a network's field 0x1154F)
  instance 0
    2 = 1
  instance 1
    2 = 5
    3 = 2
  instance 2
    0 = 0xBEE00
    1 = 0x1A5
    2 = 5
    3 = 2
  instance 3
    2 = 7
    3 = 2
)");
    cfg = config_with_record(cfg, 1, 204, R"(record 204                      # lists, sorted by list, then key
  fields 4
  field 0 bits 32
  field 1 bits 16
  field 2 bits 16
  field 3 bits 16
  instance 0
    2 = 9
    3 = 3
  instance 1
    0 = 5
    1 = 6
    2 = 9
    3 = 3
)");
    cfg = replaced(cfg, "    119 = 3                     # data messages (kind 3)\n",
                   "    119 = 3                     # data messages (kind 3)\n    79 = 2\n    81 = 3\n");
    cfg = replaced(cfg, "    0 = 0x1A5\n    1 = 0xBEE00\n", "    0 = 0x1A5\n    1 = 0xBEE00\n    2 = 1\n");
    // The sites of this test replace the default's site list.
    cfg = replaced(cfg, R"(  field 6 bits 8                # 0x1D606: class 0..4 (2: not added when unknown)
  instance 0                    # list 1 (network 2): sites 1 to 3 of RFSS 1 of the home system
    2 = 1
    3 = 1
    5 = 1
    6 = 1
  instance 1
    2 = 2
    3 = 1
    5 = 1
    6 = 1
  instance 2
    2 = 3
    3 = 1
    5 = 1
    6 = 1
)",
                   R"(  field 6 bits 8                # 0x1D606: class 0..4 (2: not added when unknown)
  instance 0
    0 = 0xBEE00
    1 = 0x1A5
    2 = 0x47
    3 = 1
    5 = 1
  instance 1
    2 = 0x4A
    3 = 1
    5 = 1
)");
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board{sim::BoardOptions{}};
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(lookups);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const u16 NONE = CP_ENTRY_NONE;
    const u16 expected[] = {1, 2, 1, NONE, 3, 1, NONE, 0, NONE, NONE, NONE, 0, 1, NONE, NONE};
    ASSERT_EQ(shared()->count, std::size(expected));
    for (u32 i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(shared()->answers[i], expected[i]) << "lookup " << i;
    }
}
