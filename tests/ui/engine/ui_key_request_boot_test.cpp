// tests/ui/engine/ui_key_request_boot_test.cpp: a radio booted with a configuration that offers 70
// radio-assigned key functions for each head type asks a head for the first 64 only: 0x1C76 to the
// PERS task carries 64 entries in the configuration's order and the cut is recorded. The PERS
// task's handler is wrapped (the test defines the wrapper and calls the real handler).
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>

#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"
#include "ui/engine/ui_key_table.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_keys.h"

namespace {

constexpr u32 OFFERED = 70;
constexpr u16 FIRST_ID = 1000;

struct Shared {
    u32 seen_1c76;
    u8 count;
    u16 first_id;
    u16 last_id;
    u8 head_type;
    u32 cut_recorded;
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_shared_at_start = shared();

// The default configuration with record 0x20E replaced: OFFERED radio-assigned ids a head type.
std::string configuration() {
    std::string text = codeplug::default_text();
    const std::string start = "record 14 ";
    const size_t from = text.find(start);
    const size_t to = text.find("\nrecord ", from + 1);
    EXPECT_NE(from, std::string::npos);
    std::string r = "record 14\n  fields 3\n  fields 0-2 bits 16\n";
    u32 n = 0;
    for (u32 type = 1; type <= 2; ++type) {
        for (u32 i = 0; i < OFFERED; ++i) {
            r += "  instance " + std::to_string(n++) + "\n    0 = " + std::to_string(FIRST_ID + i) +
                 "\n    1 = 1\n    2 = " + std::to_string(type) + "\n";
        }
    }
    return text.replace(from, to - from + 1, r + "\n");
}

int request() {
    task_sleep_ms(3000);  // the start settles
    static volatile u32 done = 0;
    post_call_to_task(TASK_UIMMI_ENGINE, [] {
        evlog_test_clear();
        ui_key_functions_request(9);
        shared()->cut_recorded = evlog_test_seen(UI_KEY_EVLOG_REQUEST_CUT) ? 1 : 0;
        done = 1;
    });
    while (done == 0 || shared()->seen_1c76 == 0) {
        kthread_delay(1);
    }
    return 0;
}

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = *shared();
    if (message->id == uimsg_1c76::ID && uimsg_dest_node(message) == 9) {
        const u8 *b = uimsg_bytes(message);
        s.count = b[uimsg_1c76::COUNT];
        s.first_id = be16_get(b + uimsg_1c76::ENTRIES);
        const u32 last = s.count != 0 ? s.count - 1u : 0u;
        s.last_id = be16_get(b + uimsg_1c76::ENTRIES + last * uimsg_1c76::ENTRY_BYTES);
        s.head_type = b[uimsg_1c76::ENTRIES + 2];
        s.seen_1c76 = 1;
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

TEST(UiKeyRequestBoot, MoreThan64OfferedFunctionsSendTheFirst64AndRecordTheCut) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(configuration())).ended,
              sim::Ended::RETURNED);
    *shared() = {};
    const sim::Boot b = board.boot(request);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    const Shared &s = *shared();
    EXPECT_EQ(s.count, uimsg_1c76::ENTRIES_MAX);
    EXPECT_EQ(s.first_id, FIRST_ID);
    EXPECT_EQ(s.last_id, FIRST_ID + uimsg_1c76::ENTRIES_MAX - 1);
    EXPECT_TRUE(s.head_type == 1 || s.head_type == 2);
    EXPECT_EQ(s.cut_recorded, 1u);
}

}  // namespace
