// tests/ui/screens/list_folders_boot_test.cpp: the folder lists of a channel entry in a radio
// booted with the default configuration, opened (0x1C50) and read (0x1C52) by the application
// interface through the PERS task: channel-list entry 1 (channel 1 on network 1, whose system is
// not of kind 1 or 2) has a channel folder, a network folder and a dial list; entry 0 (network 0,
// system kind 1) has a system folder.
// The PERS task's handler is wrapped to see the replies it routes.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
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
#include "tests/support/config_record.h"
#include "ui/screens/list_view_nav.h"

namespace {

// The requests' sub-address: a list client of its own, beside the views the application
// interface (sub-address 6) keeps open in the booted radio.
constexpr u8 kClient = 7;
// A reply to this test's client.
bool mine(const TaskMessage *m) { return uimsg_u8(m, 9) == kClient; }

struct Open {
    u32 kind;
    u16 entry;
};
constexpr Open OPENS[] = {{3, 1}, {4, 1}, {6, 1}, {39, 1}, {4, 0}};
constexpr u32 KEEP = 5;
// The lists the scenario opens (set before the boot).
const Open *g_opens = OPENS;
u32 g_open_count = KEEP;

struct Shared {
    u32 opens;
    u8 open_result[KEEP][uimsg_1c51::BYTES];
    u32 reads;
    u8 entries[KEEP][uimsg_1c53::BYTES];
    u32 details;
    u8 detail[36];  // kind 6's detail answer
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_shared_at_start = shared();

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

template <class Fill>
void request(MessageId id, u32 length, Fill fill) {
    alignas(8) u8 m[uimsg_1c52::BYTES] = {};
    const u8 node = board_local_platform();
    uimsg_set_head(m, id, length, UIMSG_KIND_STACK, node, kClient, node, kClient);
    fill(m);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
}

int open_and_read() {
    delay_ms(3'000);  // the radio has settled into its normal operation
    for (u32 i = 0; i < g_open_count; ++i) {
        const Open o = g_opens[i];
        request(uimsg_1c50::ID, uimsg_1c50::BYTES, [o](u8 *b) {
            be32_put(b + uimsg_1c50::KIND, o.kind);
            be16_put(b + uimsg_1c50::KEY, o.entry);
        });
        delay_ms(500);
        if (shared()->opens != i + 1) {
            return static_cast<int>(10 + i);
        }
        const u8 slot = shared()->open_result[i][uimsg_1c51::SLOT];
        request(uimsg_1c52::ID, uimsg_1c52::BYTES, [slot](u8 *b) {
            b[uimsg_1c52::SLOT] = slot;
            be32_put(b + uimsg_1c52::ORIGIN, LIST_ORIGIN_FIRST);
            be16_put(b + uimsg_1c52::COUNT, 5);
        });
        delay_ms(500);
        if (o.kind == 6) {  // the detail of the entry at the cursor (the channel folder's item)
            request(uimsg_1c57::ID, uimsg_1c57::BYTES, [slot](u8 *b) {
                b[uimsg_1c57::SLOT] = slot;
                be32_put(b + uimsg_1c57::PARAM, 0x80000123u);
            });
            delay_ms(500);
        }
    }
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
    } else if (message->id == 0x1C29 && s.details++ == 0) {
        uimsg_copy_out(message, 0, s.detail, sizeof s.detail);
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

std::vector<std::string> rows_of(u32 i) {
    const u8 *e = shared()->entries[i];
    std::vector<std::string> got;
    const u16 count = be16_get(e + uimsg_1c53::COUNT);
    for (u16 k = 0; k < count && k < 5; ++k) {
        const u8 *item = e + uimsg_1c53::ITEMS + k * uimsg_1c53::ITEM_BYTES;
        got.emplace_back(reinterpret_cast<const char *>(item + list_item_rec::TEXT));
    }
    return got;
}

TEST(ListFoldersBoot, TheFolderListsOfAChannelEntryOpenAndReadThroughThePersTask) {
    std::memset(shared(), 0, sizeof(Shared));
    g_opens = OPENS;
    g_open_count = KEEP;
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(open_and_read);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(r.code, 0u);
    const std::vector<std::vector<std::string>> want = {
        {"Fire Tac"},                            // kind 3: channel 1's folder
        {},                                      // kind 4: no system folder
        {"Fire Tac", "Net Help", "Net Status"},  // kind 6: the channel, then the network folder
        {"Dispatch Line", "Gate"},               // kind 39: network 1's dial strings
        {"Sys Info"},                            // kind 4 of entry 0: system 0's folder
    };
    ASSERT_EQ(shared()->opens, KEEP);
    ASSERT_EQ(shared()->reads, KEEP);
    for (u32 i = 0; i < KEEP; ++i) {
        const u8 *open = shared()->open_result[i];
        EXPECT_EQ(open[uimsg_1c51::OK], 1) << OPENS[i].kind;
        EXPECT_EQ(be32_get(open + uimsg_1c51::KIND), OPENS[i].kind);
        EXPECT_EQ(rows_of(i), want[i]) << "kind " << OPENS[i].kind << " entry " << OPENS[i].entry;
    }
    // "Fire Tac" is a channel item (type 2): class 4, value 0, byte 100, the request value as it
    // came, not ok; to the requester, for the view's key and slot.
    ASSERT_EQ(shared()->details, 1u);
    const u8 *d = shared()->detail;
    TaskMessage head{};
    std::memcpy(&head, d, sizeof head);  // the task message head is the host's
    EXPECT_EQ(head.length, 36);
    EXPECT_EQ(head.id, 0x1C29);
    EXPECT_EQ(d[9], kClient);
    EXPECT_EQ(be16_get(d + 12), 1);
    EXPECT_EQ(d[15], shared()->open_result[2][uimsg_1c51::SLOT]);
    EXPECT_EQ(be32_get(d + 16), 4u);
    EXPECT_EQ(d[20], 1);
    EXPECT_EQ(d[21], 1);
    EXPECT_EQ(be16_get(d + 22), 0);
    EXPECT_EQ(d[25], 100);
    EXPECT_EQ(be32_get(d + 28), 0x80000123u);
    EXPECT_EQ(d[32], 0);
}

// Kind 59 lists the folder of a network's system when the network is of system kind 5 with the
// raw kind 3: here network 2 (P25 trunked, so kind 5) is given raw kind 3 and its system 0 the
// folder node 60 (network 1's folder items); network 1 keeps raw kind 1 and lists nothing.
TEST(ListFoldersBoot, TheSystemFolderOfANetworkOfRawKind3) {
    std::memset(shared(), 0, sizeof(Shared));
    static constexpr Open KIND59[] = {{59, 3}, {59, 1}};
    g_opens = KIND59;
    g_open_count = 2;
    std::string cfg = codeplug::default_text();
    const std::string raw = "    38 = 1                      # 0x11526: its roaming list (record 226's key)\n    39 = 1\n";
    const size_t at = cfg.find(raw);
    ASSERT_NE(at, std::string::npos) << "network 2 of the default configuration moved";
    cfg.replace(at + raw.size() - 2, 1, "3");
    cfg = config_with_record(cfg, 1, 37, R"(record 37                       # signalling profiles of the networks' systems
  fields 19
  fields 0-17 bits 8
  field 18 bits 16              # 0x12512: the system's folder node (record 73)
  instance 0
    18 = 60
)");
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(open_and_read);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(r.code, 0u);
    ASSERT_EQ(shared()->reads, 2u);
    EXPECT_EQ(rows_of(0), (std::vector<std::string>{"Net Help", "Net Status"}));
    EXPECT_EQ(rows_of(1), std::vector<std::string>{});
}
