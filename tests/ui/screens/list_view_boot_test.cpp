// tests/ui/screens/list_view_boot_test.cpp: the list-view service in a radio booted with the
// default configuration, reached the way the application interface reaches it: an open of the
// time-of-day entries (list kind 56) and a read of them through the PERS task's dispatcher, and
// a read naming a slot the client does not own. The PERS task's handler is wrapped (the test
// defines the wrapper and calls the real handler) to see the replies it routes.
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

constexpr u32 KEEP = 4;

struct Shared {
    u32 opens;
    u8 open_result[KEEP][uimsg_1c51::BYTES];
    u32 reads;
    u8 entries[KEEP][uimsg_1c53::BYTES];
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_shared_at_start = shared();

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

// A request of the application interface (sub-address 6 in both address pairs).
void request(MessageId id, u32 length, void (*fill)(u8 *)) {
    alignas(8) u8 m[uimsg_1c52::BYTES] = {};
    const u8 node = board_local_platform();
    uimsg_set_head(m, id, length, UIMSG_KIND_STACK, node, kClient, node, kClient);
    fill(m);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
}

int open_and_read() {
    delay_ms(3'000);  // the radio has settled into its normal operation
    request(uimsg_1c50::ID, uimsg_1c50::BYTES, [](u8 *b) {
        be32_put(b + uimsg_1c50::KIND, 56);
        be16_put(b + uimsg_1c50::KEY, LIST_KEY_NONE);
    });
    delay_ms(500);
    if (shared()->opens == 0) {
        return 1;
    }
    static u8 slot;
    slot = shared()->open_result[0][uimsg_1c51::SLOT];
    request(uimsg_1c52::ID, uimsg_1c52::BYTES, [](u8 *b) {
        b[uimsg_1c52::SLOT] = slot;
        be32_put(b + uimsg_1c52::ORIGIN, LIST_ORIGIN_FIRST);
        be16_put(b + uimsg_1c52::COUNT, 300);  // more than a reply carries
    });
    delay_ms(500);
    // The same slot named by the UI engine's sub-address: not its view.
    request(uimsg_1c52::ID, uimsg_1c52::BYTES, [](u8 *b) {
        b[uimsg_1c52::SLOT] = slot;
        b[9] = LIST_SUB_ENGINE;
        b[11] = LIST_SUB_ENGINE;
        be16_put(b + uimsg_1c52::COUNT, 5);
    });
    delay_ms(500);
    return 0;
}

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = *shared();
    if (message->id == uimsg_1c51::ID && mine(message) && s.opens < KEEP) {
        uimsg_copy_out(message, 0, s.open_result[s.opens++], uimsg_1c51::BYTES);
    } else if (message->id == uimsg_1c53::ID && mine(message) && s.reads < KEEP) {
        uimsg_copy_out(message, 0, s.entries[s.reads++], uimsg_1c53::BYTES);
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

TEST(ListViewBoot, TheTimeOfDayEntriesOpenAndReadThroughThePersTask) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(open_and_read);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(r.code, 0u);
    ASSERT_EQ(shared()->opens, 1u);
    const u8 *open = shared()->open_result[0];
    EXPECT_EQ(open[uimsg_1c51::OK], 1);
    EXPECT_LT(open[uimsg_1c51::SLOT], LIST_VIEW_SLOTS);
    EXPECT_EQ(be32_get(open + uimsg_1c51::KIND), 56u);
    EXPECT_EQ(open[9], kClient);  // to the requester
    // One entries reply: the refused read of another client's slot is not answered.
    ASSERT_EQ(shared()->reads, 1u);
    const u8 *e = shared()->entries[0];
    ASSERT_EQ(be16_get(e + uimsg_1c53::COUNT), 2);
    const u8 *day = e + uimsg_1c53::ITEMS;
    const u8 *night = day + uimsg_1c53::ITEM_BYTES;
    EXPECT_STREQ(reinterpret_cast<const char *>(day + list_item_rec::TEXT), "Day");
    EXPECT_STREQ(reinterpret_cast<const char *>(night + list_item_rec::TEXT), "Night");
    EXPECT_EQ(day[list_item_rec::FLAGS], LIST_ITEM_FIRST_BOUND);
    EXPECT_EQ(night[list_item_rec::FLAGS], LIST_ITEM_LAST_BOUND);
}
