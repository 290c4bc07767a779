// tests/callctl/chan_subaud_boot_test.cpp: a radio booted with subaudible programming: the
// analogue channel's block is built from its fields, the tone table and the settings record;
// a preset applied on a network in override mode becomes the channel's override (and the next
// build takes its values), and on a network in the persistent mode it is written into the
// channel's fields in one database update.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "callctl/chan_record.h"
#include "callctl/chan_subaud.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "storage/config_read.h"

namespace {

struct Shared {
    SubaudChannelBlock before;
    SubaudChannelBlock after;
    u8 override_found;
    u8 override_entry[CHAN_SUBAUD_ENTRY_BYTES];
    u32 written[4];
    bool done;
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_at_start = shared();

template <typename Done>
bool wait_for(Done done, u32 ms) {
    for (u32 t = 0; t < ms && !done(); t += KCLOCK_TICK_MS) {
        kthread_delay(1);
    }
    return done();
}

void insert_after(std::string *text, const std::string &after, const std::string &anchor,
                  const std::string &what) {
    const size_t from = text->find(after);
    ASSERT_NE(from, std::string::npos) << after;
    const size_t at = text->find(anchor, from);
    ASSERT_NE(at, std::string::npos) << anchor;
    text->insert(at, what);
}

// The default configuration (its tone and code tables, settings and presets) with channel 0 on
// a transmit tone (index 2) and a receive tone (index 3), and network 0 in the override mode
// (field 0x1153D = 1).
std::string description() {
    std::ifstream in(codeplug::default_path());
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    insert_after(&text, "record 5 ", "    24 = 0\n",
                 "    20 = 1\n    21 = 1\n    22 = 2\n    23 = 3\n");
    insert_after(&text, "record 21 ", "    71 = 1\n", "    61 = 1\n");
    return text;
}

SubaudChannelBlock fill_in_cp(void) {
    static SubaudChannelBlock block;
    static volatile bool ready;
    ready = false;
    msg_post_call(TASK_CP, [](void *) {
        chan_subaud_fill(0, 0, &block);
        ready = true;
    });
    wait_for([] { return ready; }, 2'000);
    return block;
}

void send_preset(u16 preset, u16 entry) {
    alignas(8) u8 m[12] = {};
    const TaskMessage head{sizeof m, CHAN_MSG_SUBAUD_PRESET, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    std::memcpy(m + 8, &preset, 2);
    std::memcpy(m + 10, &entry, 2);
    msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(m));
}

int scenario() {
    Shared &s = *shared();
    wait_for([] { return chan_manager_view_for_tests().settled != 0; }, 20'000);
    kthread_delay(50);
    s.before = fill_in_cp();
    send_preset(2, 0);  // entry 0: channel 0 on network 0, the override mode
    kthread_delay(200);
    s.override_found = chan_subaud_ovr_find(0, s.override_entry);
    s.after = fill_in_cp();
    send_preset(1, 1);  // entry 1: channel 1 on network 1, the persistent mode
    constexpr u32 kFields[4] = {0x10514, 0x10515, 0x10516, 0x10517};
    wait_for([] { return db_read_field(nullptr, 0x10514, 1, 0, 32, false, false) == 1; }, 5'000);
    for (u32 i = 0; i < 4; ++i) {
        s.written[i] = db_read_field(nullptr, kFields[i], 1, 0, 32, false, false);
    }
    s.done = true;
    return 0;
}

u16 h16(const u8 *body, u32 at) {
    u16 v;
    std::memcpy(&v, body + at, sizeof v);
    return v;
}

}  // namespace

TEST(ChanSubaudBoot, PresetsBecomeOverridesOrProgrammingByTheNetworksEditMode) {
    std::memset(shared(), 0, sizeof(Shared));
    codeplug::Description d;
    std::string error;
    ASSERT_TRUE(codeplug::parse(description(), &d, &error)) << error;
    codeplug::Images images;
    ASSERT_TRUE(codeplug::build_all(d, &images, &error)) << error;
    sim::Board board{sim::BoardOptions{}};
    ASSERT_EQ(codeplug::program(board, images).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED);
    const Shared s = *shared();
    ASSERT_TRUE(s.done);
    // The programmed block: receive tone 3, transmit tone 2, the settings of network 0.
    EXPECT_EQ(s.before.reserved, 1u);
    EXPECT_EQ(s.before.rx.type, SUBAUD_TONE);
    EXPECT_EQ(h16(s.before.rx.body, 8), 770);
    EXPECT_EQ(s.before.tx.type, SUBAUD_TONE);
    EXPECT_EQ(h16(s.before.tx.body, 0), 744);
    EXPECT_EQ(h16(s.before.tx.body, 4), 130) << "T3";
    u32 tail;
    std::memcpy(&tail, s.before.tx.body + 12, sizeof tail);
    EXPECT_EQ(tail, 200u) << "four 50 ms units";
    // Preset 2 (code 023 both ways) as channel 0's override: transmit type and index, receive
    // type and index.
    ASSERT_EQ(s.override_found, 1);
    const u8 want[CHAN_SUBAUD_ENTRY_BYTES] = {0, 0, 0, 2, 0, 0, 0, 2, 0, 0};
    EXPECT_EQ(std::memcmp(s.override_entry, want, sizeof want), 0);
    EXPECT_EQ(s.after.tx.type, SUBAUD_CODE) << "the next build takes the override";
    EXPECT_EQ(s.after.rx.type, SUBAUD_CODE);
    u32 code;
    std::memcpy(&code, s.after.rx.body + 4, sizeof code);
    EXPECT_EQ(code, 19u);
    // Preset 1 (tone 67.0 both ways) written into channel 1's fields 0x10514 to 0x10517.
    EXPECT_EQ(s.written[0], 1u);
    EXPECT_EQ(s.written[1], 1u);
    EXPECT_EQ(s.written[2], 0u);
    EXPECT_EQ(s.written[3], 0u);
}
