// tests/ui/screens/list_scan_boot_test.cpp: the scan-list lists, member lists and candidate list
// in a radio booted with the default configuration, reached the way the application interface
// reaches them: each kind opened (0x1C50) and read from its first bound (0x1C52) through the PERS
// task's dispatcher, and the detail of an editable member (0x1C57) answered with 0x1CB0. The
// PERS task's handler is wrapped (the test calls the real handler) to see what it routes.
//
// The default configuration's scan lists: 0 "Zone 1" (type 1, zone 2, members naming entries 0
// "Fire Main" and 1 "Fire Tac"; designated mode 0 names entry 0), 1 "Scan North" (type 2, a
// nested member only), 2 "Scan South" (type 3, no members); one zone table entry, so names carry
// no zone prefix.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>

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
    u32 param;
};
constexpr Open kOpens[] = {{19, 0}, {27, 1}, {28, 0}, {20, 0}, {21, 0},
                           {22, 0}, {23, 0}, {24, 0}, {25, 0}};
constexpr u32 kKinds = sizeof kOpens / sizeof kOpens[0];

struct Read {
    u8 opened;
    u8 slot;
    u16 count;
    char text[5][24];
    u32 id[5];
};
struct Shared {
    u32 reads;
    u32 opens;
    Read read[kKinds];
    u32 choices;
    u8 choice[20];
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_shared_at_start = shared();

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

// A request of the application interface (sub-address 6 in both address pairs).
template <class Fill>
void request(MessageId id, u32 length, Fill fill) {
    alignas(8) u8 m[uimsg_1c52::BYTES] = {};
    const u8 node = board_local_platform();
    uimsg_set_head(m, id, length, UIMSG_KIND_STACK, node, kClient, node, kClient);
    fill(m);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
}

int open_and_read_all() {
    delay_ms(3'000);  // the radio has settled into its normal operation
    for (u32 k = 0; k < kKinds; ++k) {
        const u32 opens = shared()->opens;
        request(uimsg_1c50::ID, uimsg_1c50::BYTES, [k](u8 *b) {
            be32_put(b + uimsg_1c50::KIND, kOpens[k].kind);
            be32_put(b + uimsg_1c50::PARAM, kOpens[k].param);
            be16_put(b + uimsg_1c50::KEY, LIST_KEY_NONE);
        });
        delay_ms(500);
        if (shared()->opens != opens + 1 || shared()->read[k].opened == 0) {
            continue;
        }
        const u8 slot = shared()->read[k].slot;
        request(uimsg_1c52::ID, uimsg_1c52::BYTES, [slot](u8 *b) {
            b[uimsg_1c52::SLOT] = slot;
            be32_put(b + uimsg_1c52::ORIGIN, LIST_ORIGIN_FIRST);
            be16_put(b + uimsg_1c52::COUNT, 50);  // more than a reply carries
        });
        delay_ms(500);
        if (kOpens[k].kind == 21) {
            request(uimsg_1c57::ID, uimsg_1c57::BYTES,
                    [slot](u8 *b) { b[uimsg_1c57::SLOT] = slot; });
            delay_ms(500);
        }
        request(uimsg_1c54::ID, uimsg_1c54::BYTES, [slot](u8 *b) { b[uimsg_1c54::SLOT] = slot; });
        delay_ms(200);
    }
    return 0;
}

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = *shared();
    const u8 *b = uimsg_bytes(message);
    if (message->id == uimsg_1c51::ID && mine(message) && s.opens < kKinds) {
        Read &r = s.read[s.opens++];
        r.opened = b[uimsg_1c51::OK];
        r.slot = b[uimsg_1c51::SLOT];
    } else if (message->id == uimsg_1c53::ID && mine(message) && s.opens != 0 &&
               s.opens <= kKinds) {
        Read &r = s.read[s.opens - 1];
        r.count = be16_get(b + uimsg_1c53::COUNT);
        for (u32 i = 0; i < r.count && i < 5; ++i) {
            const u8 *item = b + uimsg_1c53::ITEMS + i * uimsg_1c53::ITEM_BYTES;
            std::snprintf(r.text[i], sizeof r.text[i], "%s",
                          reinterpret_cast<const char *>(item + list_item_rec::TEXT));
            r.id[i] = be32_get(item + list_item_rec::ENTRY_ID);
        }
    } else if (message->id == 0x1CB0 && message->length == 20 && b[9] == kClient &&
               s.choices++ == 0) {
        std::memcpy(s.choice, b, 20);
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

TEST(ListScanBoot, EveryScanListKindOpensAndReadsInRowsThroughThePersTask) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(open_and_read_all);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(shared()->opens, kKinds);
    struct Expect {
        std::vector<std::string> texts;
        std::vector<u32> ids;
    };
    const Expect expect[kKinds] = {
        {{"Scan North", "Scan South"}, {0, 0}},  // 19: list 0 is of type 1
        {{"Scan North", "Scan South"}, {0, 0}},  // 27
        {{"Scan North", "Scan South"}, {0, 0}},  // 28
        {{}, {}},                                // 20: every entry of zone 2 is a member
        {{"Fire Tac"}, {0}},                     // 21: the designated member is hidden
        {{"Fire Main", "Fire Tac"}, {4, 0}},     // 22 to 25: entry 0 is the designated member
        {{"Fire Main", "Fire Tac"}, {4, 0}},
        {{"Fire Main", "Fire Tac"}, {4, 0}},
        {{"Fire Main", "Fire Tac"}, {4, 0}},
    };
    for (u32 k = 0; k < kKinds; ++k) {
        const Read &got = shared()->read[k];
        SCOPED_TRACE("kind " + std::to_string(kOpens[k].kind));
        ASSERT_EQ(got.opened, 1);
        ASSERT_EQ(got.count, expect[k].texts.size());
        for (u32 i = 0; i < got.count; ++i) {
            EXPECT_EQ(got.text[i], expect[k].texts[i]);
            EXPECT_EQ(got.id[i], expect[k].ids[i]);
        }
    }
    // Kind 21's detail: entry 1 of scan list 0 to the requester, from this node (the first copy
    // to the requester the PERS task sees: it forwards the message).
    ASSERT_GE(shared()->choices, 1u);
    const u8 *c = shared()->choice;
    EXPECT_EQ(c[9], kClient);
    EXPECT_EQ(be16_get(c + 16), 1);
    EXPECT_EQ(be16_get(c + 18), 0);
}
