// tests/services/scan_glue_boot_test.cpp: the scan list glue in the booted radio over a programmed
// database 1 of its own: entries 0 to 2 on channels 0 to 2 (networks 0 and 2 conventional, network
// 1 trunked) and seven scan lists:
//   0: a conventional list of mode 0 with members entry 0 and entry 2;
//   1: a list of type 2, which this radio does not serve;
//   2: a conventional list with one member (entry 2) whose field 12 is clear;
//   3, 4, 5: lists of modes 1, 2 and 3 with the conventional members of list 0;
//   6: a list of mode 2 whose members are entry 1 (trunked) and entry 0.
// The test plays call control: the CP task's handler keeps what it is sent, and PERS keeps the UI
// answers and the PERS announcements and hands call control's notifications to their handlers.
#include "services/scan_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/chan_notify.h"
#include "services/home_sel.h"
#include "services/sreq.h"
#include "services/uimsg_notice.h"
#include "storage/config_db.h"
#include "storage/nv_store.h"
#include "tests/storage/config_test_plug.h"
#include "tests/storage/nv_session.h"
#include "tests/support/evlog_seen.h"

namespace {

// The test configuration of the getters' tests (tests/storage/config_test_plug.h) with its
// scan lists (record 16) and list items (record 18) replaced by these.
const char *kLists = R"(record 16
  fields 0-1 bits 1
  field 2 bits 8
  fields 3-5 bits 1
  field 6 bits 8
  fields 7-8 bits 8
  field 9 bits 1
  field 10 bits 8
  fields 11-21 bits 1
  fields 22-25 bits 16
  fields 26-31 bits 1
  fields 32-33 bits 16
  fields 34-53 bits 1
  instance 0
    25 = 1
    32 = 5
  instance 1
    2 = 2
    25 = 1
  instance 2
    25 = 5
  instance 3
    6 = 1
    25 = 1
  instance 4
    6 = 2
    25 = 1
  instance 5
    6 = 3
    25 = 1
  instance 6
    6 = 2
    25 = 3

)";
const char *kItems = R"(record 18
  field 0 bits 1
  fields 1-3 bits 16
  field 4 bits 1
  field 5 bits 8
  instance 0
  instance 1
    1 = 0
    2 = 2
  instance 2
    1 = 2
    2 = 0
  instance 3
    1 = 1
    2 = 4
  instance 4
    1 = 0
    2 = 0
  instance 5
    1 = 2
    2 = 0

)";

std::string replace_record(std::string plug, const char *record, const char *next,
                           const char *with) {
    const size_t from = plug.find(record);
    const size_t to = plug.find(next, from);
    return plug.replace(from, to - from, with);
}

std::string plug_text(void) {
    std::string plug = replace_record(plugtest::kPlug, "record 16\n", "record 17\n", kLists);
    return replace_record(plug, "record 18\n", "record 21\n", kItems);
}


void program(sim::Board &board) {
    codeplug::Description d;
    std::string error;
    ASSERT_TRUE(codeplug::parse(plug_text(), &d, &error)) << error;
    codeplug::Images images;
    ASSERT_TRUE(codeplug::build_all(d, &images, &error)) << error;
    ASSERT_EQ(codeplug::program(board, images).ended, sim::Ended::RETURNED);
}

// ---- in the booted child ----------------------------------------------------------------------

struct Kept {
    MessageId id;
    u8 bytes[32];
};
Kept g_cp[64];
volatile u32 g_cp_count;
Kept g_pers[64];
volatile u32 g_pers_count;

void keep(Kept *list, volatile u32 *count, TaskMessage *m) {
    if (*count < 64) {
        Kept &k = list[*count];
        k.id = m->id;
        std::memset(k.bytes, 0, sizeof k.bytes);
        std::memcpy(k.bytes, m, m->length < sizeof k.bytes ? m->length : sizeof k.bytes);
        *count = *count + 1;
    }
}

const Kept *last(const Kept *list, u32 count, MessageId id) {
    for (u32 i = count; i > 0; --i) {
        if (list[i - 1].id == id) return &list[i - 1];
    }
    return nullptr;
}
const Kept *last_cp(MessageId id) { return last(g_cp, g_cp_count, id); }
const Kept *last_pers(MessageId id) { return last(g_pers, g_pers_count, id); }

void take_over_call_control() {
    while (!db_initialised()) kthread_delay(1);
    nvsession::session_when_loaded();
    nv_end(nullptr);
    kthread_delay(100);  // the radio's own start settles
    KSchedGuard guard;
    task_entry(TASK_CP)->thread->handler = [](TaskMessage *m) { keep(g_cp, &g_cp_count, m); };
    task_entry(TASK_PERS)->thread->handler = [](TaskMessage *m) {
        if (!chan_notify_handle(m)) {
            keep(g_pers, &g_pers_count, m);
        }
    };
    g_cp_count = 0;
    g_pers_count = 0;
}

void in_pers(void (*fn)(void)) {
    void *p = msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            void (*f)(void);
            std::memcpy(&f, payload, sizeof f);
            f();
        },
        sizeof fn);
    std::memcpy(p, &fn, sizeof fn);
    msg_post(TASK_PERS);
    kthread_delay(5);
}

// The failure code (fourth value) of the last 0x1CAA, or 0xFF without one.
u32 last_failure_code(void) {
    const Kept *k = last_pers(uimsg_1caa::ID);
    return k == nullptr ? 0xFF : be32_get(k->bytes + uimsg_1caa::FOURTH);
}

constexpr u8 NODE = 0x21;
constexpr u8 SUB = 0x02;

// A kind-45 selection of list 0 starts it through a type 1 base request: the list start goes to
// call control, and once call control reports it started the requester hears 0x1CAA, 0x2C16
// announces the list and NV items 68 and 70 hold the scan and the list. One bit per step that
// held.
int selection_starts_the_list() {
    take_over_call_control();
    in_pers([] {
        sreq_init_home_state();
        scan_submit_selection(NODE, SUB, 0, nullptr, 0);
    });
    kthread_delay(20);
    u32 bits = 0;
    const Kept *start = last_cp(CP_MSG_START_LIST_FLAGGED);
    if (start == nullptr) start = last_cp(0x1823);
    u16 list = 0xFFFF;
    if (start != nullptr) std::memcpy(&list, start->bytes + 8, 2);
    if (list == 0) bits |= 1;
    const Kept *answer = last_pers(uimsg_1caa::ID);
    if (answer != nullptr && answer->bytes[8] == NODE && answer->bytes[9] == SUB &&
        be16_get(answer->bytes + uimsg_1caa::FIRST) == 0 &&
        be32_get(answer->bytes + uimsg_1caa::SECOND) == 1 &&
        be32_get(answer->bytes + uimsg_1caa::THIRD) == 0) {
        bits |= 2;
    }

    // Call control started the list on entry 2.
    alignas(8) u8 note[16] = {};
    const TaskMessage head{16, PERS_MSG_LIST_STARTED, MSG_KIND_INLINE};
    std::memcpy(note, &head, sizeof head);
    const u16 entry = 2;
    std::memcpy(note + 10, &entry, 2);
    std::memcpy(note + 12, &entry, 2);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(note));
    kthread_delay(20);
    static int on;
    static u8 flag;
    static u16 stored;
    static int read_flag, read_list;
    in_pers([] {
        on = sreq_notified_state_on();
        read_flag = scan_read_scan_flag(&flag);
        read_list = scan_read_scan_list(&stored);
    });
    if (on == 1) bits |= 4;
    if (read_flag == 1 && flag == 1 && read_list == 1 && stored == 0) bits |= 8;
    const Kept *active = last_pers(SCANST_MSG_LIST_ACTIVE);
    if (active != nullptr && active->bytes[8] == NODE && active->bytes[9] == SUB) bits |= 16;
    return static_cast<int>(bits);
}

// The list starts that fail answer 0x1CAA with their code and end the active request.
int failed_starts_answer_their_codes() {
    take_over_call_control();
    static u32 codes[4];
    in_pers([] { scan_start_list(NODE, SUB, 1, 0xFFFF, nullptr, 0); });
    codes[0] = last_failure_code();
    in_pers([] { scan_start_list(NODE, SUB, 2, 0xFFFF, nullptr, 0); });
    codes[1] = last_failure_code();
    // A second start while the first one is pending.
    in_pers([] {
        scan_start_list(NODE, SUB, 0, 0xFFFF, nullptr, 0);
        scan_start_list(NODE, SUB, 3, 0xFFFF, nullptr, 0);
    });
    codes[2] = last_failure_code();
    // A scan stop without a current target.
    in_pers([] { scan_call_conflict(NODE, SUB, 0xFFFF); });
    codes[3] = last_failure_code();
    u32 bits = 0;
    if (codes[0] == 8 && evlog_test_seen(SCANST_EVLOG_LIST_TYPE)) bits |= 1;
    if (codes[1] == 11) bits |= 2;
    if (codes[2] == 8) bits |= 4;
    if (codes[3] == 5) bits |= 8;
    return static_cast<int>(bits);
}

// The list admission over the lists' modes and members: bit i set when case i answered as
// expected.
int admission_by_mode_and_members() {
    take_over_call_control();
    struct Case {
        u16 list;
        u16 entry;
        u8 allowed;
    };
    static constexpr Case kCases[] = {
        {0, 1, 1},  // mode 0: every entry
        {3, 1, 0},  // mode 1: a trunked entry is refused
        {3, 2, 1},  //         a conventional one allowed
        {4, 1, 0},  // mode 2 without trunked members: a trunked entry is refused
        {4, 0, 1},
        {5, 1, 1},  // mode 3 without trunked members: a trunked entry is allowed
        {6, 1, 1},  // mode 2 with a trunked member on the entry's network
        {6, 2, 1},  //         weighted members: a conventional entry is allowed
        {1, 1, 1},  // a list of another type admits everything
    };
    static u32 bits;
    bits = 0;
    in_pers([] {
        for (u32 i = 0; i < std::size(kCases); ++i) {
            if (scan_entry_allowed(kCases[i].list, kCases[i].entry) == kCases[i].allowed) {
                bits |= 1u << i;
            }
        }
    });
    return static_cast<int>(bits);
}

// The saved selection: NV item 67 keeps the list and 0x2C1D tells it to the requester.
int saved_selection_is_kept() {
    take_over_call_control();
    static u16 before, after;
    in_pers([] {
        before = scan_saved_list(0xFFFF);
        scan_store_selection(4, NODE, SUB);
        after = scan_saved_list(0xFFFF);
    });
    u32 bits = 0;
    if (before == 0xFFFF && after == 4) bits |= 1;
    const Kept *k = last_pers(SCANST_MSG_SAVED_SELECTION);
    u16 told = 0;
    if (k != nullptr) std::memcpy(&told, k->bytes + 12, 2);
    if (k != nullptr && k->bytes[8] == NODE && k->bytes[9] == SUB && told == 4) bits |= 2;
    return static_cast<int>(bits);
}

int saved_selection_read_back() {
    take_over_call_control();
    static u16 saved;
    in_pers([] { saved = scan_saved_list(0xFFFF); });
    return saved;
}

TEST(ScanGlueBoot, ASelectionStartsTheListAndKeepsItInNv) {
    sim::Board board;
    program(board);
    const sim::Boot b = board.boot(selection_starts_the_list);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code, 0x1Fu);
}

TEST(ScanGlueBoot, FailedStartsAnswerTheirCodes) {
    sim::Board board;
    program(board);
    const sim::Boot b = board.boot(failed_starts_answer_their_codes);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code, 0xFu);
}

TEST(ScanGlueBoot, TheAdmissionFollowsTheListModeAndItsMembers) {
    sim::Board board;
    program(board);
    const sim::Boot b = board.boot(admission_by_mode_and_members);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code, 0x1FFu);
}

TEST(ScanGlueBoot, TheSavedSelectionSurvivesAPowerCycle) {
    sim::Board board;
    program(board);
    const sim::Boot first = board.boot(saved_selection_is_kept);
    ASSERT_EQ(first.ended, sim::Ended::RETURNED);
    EXPECT_EQ(first.code, 3u);
    const sim::Boot second = board.boot(saved_selection_read_back);
    ASSERT_EQ(second.ended, sim::Ended::RETURNED);
    EXPECT_EQ(second.code, 4u);
}

}  // namespace
