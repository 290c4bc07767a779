// tests/system/nv_powerdown_boot_test.cpp: what the booted radio holds back from the flash is
// written at power-down. Call control's power-down message (0x184D, as the power-down sequence
// sends it) comes within a second of the change; the boot then ends as the power goes once the
// storage is flushed, and the next boot finds the change:
// - the site table (NV item 79): two sites the serving site announces as its neighbours, learned
//   while the table's coalesced write waits, are in the table after the restart, and the current
//   site (NV item 78) names an entry of it;
// - the current site (NV item 78): a site taken within a minute of the last one's write, its
//   index still waiting for the write, is the current site after the restart;
// - the call statistics (NV items 26 to 29): a second received call, counted while the counters'
//   write waits, is still counted after the restart.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "callctl/cp_task.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "p25sig/trunking/site_table.h"
#include "p25sig/trunking/trunk_site.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/air/air.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_session.h"
#include "tests/support/booted.h"
#include "tests/support/trunk_boot.h"

namespace {

constexpr u16 kSystem = 0x123;
constexpr u32 kWacn = 0xBEE00;

struct Shared {
    u32 step;
    // The power-down.
    u32 pending;         // the change still waited for its write when 0x184D went
    u32 writes_before;   // the owner's NV writes then
    u32 writes_after;    // and once call control was down
    u64 learned_ms;      // when the change was made
    u64 down_ms;         // when call control was down
    // The next boot.
    u32 sites;
    u16 site4;
    u16 site5;
    u16 stored_current;  // NV item 78
    u16 stored_count;    // the count NV item 79 holds
    u32 counter[4];      // items 26..29
    u16 taken_site;      // the site taken just before the power-down
    u16 stored_site;     // the site id of the entry NV item 78 names after it
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

// Call control's power-down, as the power-down sequence asks for it; then the storage flushed (the
// sequence's next step) and the power goes when the scenario returns.
bool power_down(void) {
    u8 raw[12] = {};
    const TaskMessage head{12, CP_MSG_POWER_DOWN, MSG_KIND_INLINE};
    std::memcpy(raw, &head, sizeof head);
    msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(raw));
    if (!wait_for([] { return cp_get_state() == CP_STATE_DOWN; }, 1000)) {
        return false;
    }
    shared()->down_ms = sys_time_ms();
    nvsession::session_when_loaded();
    nvsession::end_and_wait_for_flash();  // after every save queued before it
    return true;
}

// The power-down with the writes of the item under test counted in the CP task before and after
// it (the scenario's step 3 once it is done). False when call control did not go down.
template <class F>
bool power_down_counting(F writes) {
    Shared &s = *shared();
    s.writes_before = in_task(TASK_CP, writes);
    if (!power_down()) {
        return false;
    }
    s.writes_after = in_task(TASK_CP, writes);
    s.step = 3;
    return true;
}

bool site_pending(void) {
    return in_task(TASK_CP, [] { return u32{site_nv_pending()}; }) != 0;
}

bool on_a_site(void) {
    return in_task(TASK_CP, [] { return trunk_site_known(); }) != 0;
}

u32 sites(void) {
    return in_task(TASK_CP, [] { return trunk_site_count(); });
}

int learn_sites_then_power_down(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    select_trunked_channel();
    if (!wait_for(on_a_site, 30'000) || !wait_for([] { return sites() >= 3; }, 10'000)) {
        return 2;
    }
    s.step = 1;
    // Two new neighbours, weak enough to be left alone: the serving site announces them.
    for (const char *ch : {"13", "17"}) {
        const std::string site = ch[1] == '3' ? "4" : "5";
        if (!air("site add sys 0x123 wacn 0xBEE00 rfss 1 site " + site +
                 " nac 0x123 iden 1 base 851.00625 spacing 12500 ch " + ch + " rssi -1100")) {
            return 3;
        }
    }
    // The second of them cannot be written at once: the first was, or waits itself.
    if (!wait_for([] { return sites() == 5 && site_pending(); }, 10'000)) {
        return 4;
    }
    s.learned_ms = sys_time_ms();
    s.step = 2;
    s.pending = 1;
    if (!power_down_counting([] { return site_nv_writes(); })) {
        return 5;
    }
    return 0;
}

int read_the_site_table(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    select_trunked_channel();  // the trunking layer loads the table when the network does
    if (!wait_for([] { return sites() >= 5; }, 10'000)) {
        s.sites = sites();
        return 2;
    }
    s.sites = sites();
    s.site4 = static_cast<u16>(in_task(TASK_CP, [] { return u32{site_find(4, 1, kSystem, kWacn)}; }));
    s.site5 = static_cast<u16>(in_task(TASK_CP, [] { return u32{site_find(5, 1, kSystem, kWacn)}; }));
    u8 image[SITE_IMAGE_BYTES];
    u8 current[2];
    nv_read(SITE_NV_ITEM, image, sizeof image);
    nv_read(SITE_CURRENT_NV_ITEM, current, sizeof current);
    s.stored_count = be16_get(image);
    s.stored_current = be16_get(current);
    s.step = 4;
    return 0;
}

u32 current_site_id(void) {
    return in_task(TASK_CP, [] { return trunk_site_known() != 0 ? u32{trunk_get_site_id()} : 0u; });
}

bool current_pending(void) {
    return in_task(TASK_CP, [] { return u32{site_current_nv_pending()}; }) != 0;
}

// The radio takes a site, then, its serving site falling silent, the next one within a minute of
// the first one's write: that index waits for its minute when the power-down comes.
int roam_then_power_down(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    select_trunked_channel();
    if (!wait_for([] { return current_site_id() != 0 && !current_pending(); }, 30'000)) {
        return 2;
    }
    const u32 first = current_site_id();
    s.step = 1;
    if (!air("site silence " + std::to_string(first - 1) + " on")) {
        return 3;
    }
    // One reading: the site the radio leaves can go between two (its id, then none).
    if (!wait_for([first] {
            const u32 id = current_site_id();
            return id != 0 && id != first;
        }, 30'000)) {
        return 4;
    }
    // The trunking layer takes the site it confirms as the current one.
    if (!wait_for(current_pending, 5'000)) {
        return 5;
    }
    s.taken_site = static_cast<u16>(current_site_id());
    s.learned_ms = sys_time_ms();
    s.step = 2;
    s.pending = 1;
    if (!power_down_counting([] { return site_current_nv_writes(); })) {
        return 6;
    }
    return 0;
}

int read_the_current_site(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    u8 image[SITE_IMAGE_BYTES];
    u8 current[2];
    nv_read(SITE_NV_ITEM, image, sizeof image);
    nv_read(SITE_CURRENT_NV_ITEM, current, sizeof current);
    s.stored_count = be16_get(image);
    s.stored_current = be16_get(current);
    if (s.stored_current < s.stored_count && s.stored_current < SITE_MAX) {
        s.stored_site = be16_get(image + 4 + SITE_ENTRY_BYTES * s.stored_current + 4);
    }
    s.step = 4;
    return 0;
}

// A received call on the home channel's repeater, to its end.
bool call(void) {
    if (!air("play call tg=1 src=1234 for 2 s")) {
        return false;
    }
    kthread_delay(250);  // past the terminator and the loss of sync
    return true;
}

u32 counter(u32 item) {
    static u32 which;
    which = item;
    return in_task(TASK_CP, [] { return p25rx_stats_counter(which); });
}

int count_calls_then_power_down(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    in_task(TASK_CP, [] { p25rx_stats_enable(1); });
    if (!call() || counter(29) != 1) {
        return 2;
    }
    s.step = 1;
    // The second call is counted within the counters' interval: its write waits.
    if (!call() || counter(29) != 2) {
        return 3;
    }
    s.learned_ms = sys_time_ms();
    s.step = 2;
    s.pending = in_task(TASK_CP, [] { return u32{p25rx_stats_pending()}; });
    if (!power_down_counting([] { return p25rx_stats_nv_writes(); })) {
        return 4;
    }
    return 0;
}

int read_the_counters(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    for (u32 item = 26; item <= 29; ++item) {
        s.counter[item - 26] = counter(item);
    }
    s.step = 4;
    return 0;
}

class NvPowerDownBoot : public testing::Test {
  protected:
    std::optional<sim::Board> board;

    void SetUp() override { std::memset(shared(), 0, sizeof(Shared)); }

    void boot(sim::Scenario scenario, u32 step) {
        const sim::Boot r = board->boot(scenario);
        ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
        ASSERT_EQ(shared()->step, step);
    }
    void expect_written_at_power_down() {
        const Shared &s = *shared();
        EXPECT_EQ(s.pending, 1u) << "the change waited for its write";
        EXPECT_EQ(s.writes_after, s.writes_before + 1) << "written at power-down";
        EXPECT_LT(s.down_ms - s.learned_ms, 1000u) << "within a second of the change";
    }
};

}  // namespace

TEST_F(NvPowerDownBoot, SitesLearnedJustBeforePowerDownAreThereAfterTheRestart) {
    ASSERT_NO_FATAL_FAILURE(trunk_sites_board(board));
    ASSERT_NO_FATAL_FAILURE(boot(learn_sites_then_power_down, 3));
    expect_written_at_power_down();

    std::memset(shared(), 0, sizeof(Shared));
    ASSERT_NO_FATAL_FAILURE(boot(read_the_site_table, 4));
    const Shared &s = *shared();
    EXPECT_EQ(s.sites, 5u);
    EXPECT_NE(s.site4, SITE_NONE);
    EXPECT_NE(s.site5, SITE_NONE);
    EXPECT_EQ(s.stored_count, 5u);
    EXPECT_TRUE(s.stored_current == SITE_NONE || s.stored_current < s.stored_count)
        << "item 78 names an entry of item 79: " << s.stored_current;
}

TEST_F(NvPowerDownBoot, ASiteTakenJustBeforePowerDownIsTheCurrentSiteAfterTheRestart) {
    ASSERT_NO_FATAL_FAILURE(trunk_sites_board(board));
    ASSERT_NO_FATAL_FAILURE(boot(roam_then_power_down, 3));
    expect_written_at_power_down();

    const u16 taken = shared()->taken_site;
    std::memset(shared(), 0, sizeof(Shared));
    ASSERT_NO_FATAL_FAILURE(boot(read_the_current_site, 4));
    const Shared &s = *shared();
    ASSERT_LT(s.stored_current, s.stored_count) << "item 78 names an entry of item 79";
    EXPECT_EQ(s.stored_site, taken);
}

TEST_F(NvPowerDownBoot, ACallCountedJustBeforePowerDownIsCountedAfterTheRestart) {
    sim::BoardOptions o;
    o.air_scenario = sim::air::scenario_dir() + "/default.air";
    board.emplace(o);
    ASSERT_EQ(codeplug::program(*board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    ASSERT_NO_FATAL_FAILURE(boot(count_calls_then_power_down, 3));
    expect_written_at_power_down();

    std::memset(shared(), 0, sizeof(Shared));
    ASSERT_NO_FATAL_FAILURE(boot(read_the_counters, 4));
    const Shared &s = *shared();
    // Item 29 counts every call, 28 those without a voice header (the air's calls have one), 27
    // the first call of each start, 26 that without a header.
    EXPECT_EQ(s.counter[29 - 26], 2u);
    EXPECT_EQ(s.counter[28 - 26], 0u);
    EXPECT_EQ(s.counter[27 - 26], 1u);
    EXPECT_EQ(s.counter[26 - 26], 0u);
}
