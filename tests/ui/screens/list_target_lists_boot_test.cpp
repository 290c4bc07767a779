// tests/ui/screens/list_target_lists_boot_test.cpp: the talkgroup, unit, pair, option and
// current-network lists, and in the same run the zone's item lists and the zone picker, of a
// radio booted with the default configuration, opened by 0x1C50 and read by 0x1C52 the way the
// application interface reaches them. The PERS task's handler is wrapped (the test defines the
// wrapper and calls the real handler) to see the replies it routes.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_list.h"
#include "ui/screens/list_view.h"
#include "ui/screens/list_view_nav.h"

namespace {

// The requests' sub-address: a list client of its own, beside the views the application
// interface (sub-address 6) keeps open in the booted radio.
constexpr u8 kClient = 7;
// A reply to this test's client.
bool mine(const TaskMessage *m) { return uimsg_u8(m, 9) == kClient; }

struct Open {
    u32 kind;
    u16 key;
    u32 param;
};
constexpr Open OPENS[] = {{30, LIST_KEY_NONE, 0}, {31, 0, 6}, {17, LIST_KEY_NONE, 0},
                          {12, 0, 0},           {13, 0, 0}, {33, LIST_KEY_NONE, 0},
                          {44, LIST_KEY_NONE, 0},
                          // The zone lists in the same run: the current zone's items, by name
                          // and by number, its filtered items, and the zone picker of scan list 0.
                          {1, LIST_KEY_NONE, 0},  {2, LIST_KEY_NONE, 0}, {18, LIST_KEY_NONE, 0},
                          {26, 0, 0}};
constexpr u32 N = sizeof OPENS / sizeof OPENS[0];

struct Shared {
    u32 opens;
    u8 open_result[N][uimsg_1c51::BYTES];
    u32 reads;
    u8 entries[N][uimsg_1c53::BYTES];
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_shared_at_start = shared();

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

void request(MessageId id, u32 length, const std::function<void(u8 *)> &fill) {
    alignas(8) u8 m[uimsg_1c52::BYTES] = {};
    const u8 node = board_local_platform();
    uimsg_set_head(m, id, length, UIMSG_KIND_STACK, node, kClient, node, kClient);
    fill(m);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
}

int open_and_read() {
    delay_ms(3'000);  // the radio has settled into its normal operation
    for (u32 i = 0; i < N; ++i) {
        request(uimsg_1c50::ID, uimsg_1c50::BYTES, [i](u8 *b) {
            be32_put(b + uimsg_1c50::KIND, OPENS[i].kind);
            be32_put(b + uimsg_1c50::PARAM, OPENS[i].param);
            be16_put(b + uimsg_1c50::KEY, OPENS[i].key);
        });
        delay_ms(500);
        if (shared()->opens != i + 1) {
            return static_cast<int>(10 + i);
        }
        const u8 slot = shared()->open_result[i][uimsg_1c51::SLOT];
        request(uimsg_1c52::ID, uimsg_1c52::BYTES, [slot](u8 *b) {
            b[uimsg_1c52::SLOT] = slot;
            be32_put(b + uimsg_1c52::ORIGIN, LIST_ORIGIN_FIRST);
            be16_put(b + uimsg_1c52::COUNT, 300);  // more than a reply carries
        });
        delay_ms(500);
    }
    return 0;
}

std::vector<std::string> texts(const u8 *reply) {
    std::vector<std::string> out;
    const u16 count = be16_get(reply + uimsg_1c53::COUNT);
    for (u32 i = 0; i < count; ++i) {
        out.emplace_back(reinterpret_cast<const char *>(reply + uimsg_1c53::ITEMS +
                                                        i * uimsg_1c53::ITEM_BYTES +
                                                        list_item_rec::TEXT));
    }
    return out;
}

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = *shared();
    if (message->id == uimsg_1c51::ID && mine(message) && s.opens < N) {
        uimsg_copy_out(message, 0, s.open_result[s.opens++], uimsg_1c51::BYTES);
    } else if (message->id == uimsg_1c53::ID && mine(message) && s.reads < N) {
        uimsg_copy_out(message, 0, s.entries[s.reads++], uimsg_1c53::BYTES);
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

TEST(TargetListsBoot, TheListsOpenAndReadFromTheDefaultConfiguration) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(open_and_read);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(r.code, 0u);
    ASSERT_EQ(shared()->opens, N);
    ASSERT_EQ(shared()->reads, N);
    for (u32 i = 0; i < N; ++i) {
        EXPECT_EQ(shared()->open_result[i][uimsg_1c51::OK], 1) << OPENS[i].kind;
        EXPECT_EQ(be32_get(shared()->open_result[i] + uimsg_1c51::KIND), OPENS[i].kind);
        EXPECT_LE(be16_get(shared()->entries[i] + uimsg_1c53::COUNT), 5) << OPENS[i].kind;
    }
    using V = std::vector<std::string>;
    EXPECT_EQ(texts(shared()->entries[0]), (V{"Group 1"}));
    EXPECT_EQ(texts(shared()->entries[1]), (V{"", "Unit 7001", "Unit 7002"}));
    // No pair answer yet: the zero values are pair 0's (the head's own instance), a match that
    // puts the first row past the head.
    EXPECT_EQ(texts(shared()->entries[2]), (V{"Tone 67.0", "Code 023"}));
    // System 0 has no class-1 transmit template (status 0): only the row of code 100 shows. The
    // default configuration programs no code-class templates, so the row's text is list item 0's.
    EXPECT_EQ(texts(shared()->entries[3]), (V{"Fire Main"}));
    EXPECT_EQ(texts(shared()->entries[4]), (V{"Fire Main"}));
    // The current channel's network (0) has neither an item folder nor an entry folder.
    EXPECT_TRUE(texts(shared()->entries[5]).empty());
    EXPECT_TRUE(texts(shared()->entries[6]).empty());
    // Zone 2's folder: entries 1 and 0 and scan list 0's node; by number, the entries' numbers
    // and the list's; filtered, only the entry whose channel carries flag 42 (channel 0).
    EXPECT_EQ(texts(shared()->entries[7]), (V{"Fire Tac", "Fire Main", "North"}));
    EXPECT_EQ(texts(shared()->entries[8]), (V{"2", "1", "1"}));
    EXPECT_EQ(texts(shared()->entries[9]), (V{"Fire Main"}));
    EXPECT_EQ(texts(shared()->entries[10]), (V{"Zone 1", "South"}));
}
