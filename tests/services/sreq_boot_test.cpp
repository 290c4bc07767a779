// tests/services/sreq_boot_test.cpp: service requests in the booted radio, on the real data
// request queue and machine, over a programmed database 1 (tests/storage/config_test_plug.h:
// entries 0 to 2 on channels 0 to 2). The test plays call control: the CP task's handler keeps
// what it is sent, and PERS hands call control's notifications to their handlers. Shown here: a
// kind-4 request on another channel than the active home channel gets a data request that loads
// its channel, starts when the channel is loaded, and, once ended, gives the channel back to the
// home entry before the next queued request is started; an unknown kind and a duplicate of the
// exclusive kind are answered at once. A channel change asked for by a radio service is a
// selection request (kind 44): while it lasts the active selection is its entry, its home entry
// request loads the entry's channel, and the base request's start ends it; an entry the
// configuration does not hold fails at once. The data mode's posted scan selection becomes the
// selected entry.
#include "services/sreq.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/chan_notify.h"
#include "services/dreq_client.h"
#include "services/home_sel.h"
#include "services/sreq_change.h"
#include "services/sreq_dmode.h"
#include "radio_hw/plat_sel.h"
#include "storage/config_db.h"
#include "storage/nv_store.h"
#include "tests/storage/config_test_plug.h"
#include "tests/storage/nv_session.h"

namespace {

// ---- in the booted child ----------------------------------------------------------------------

struct CpCommand {
    MessageId id;
    u16 channel;
};
CpCommand g_cp[64];
volatile u32 g_cp_count;

void keep_cp(TaskMessage *m) {
    if (g_cp_count < std::size(g_cp)) {
        CpCommand &c = g_cp[g_cp_count];
        c.id = m->id;
        std::memcpy(&c.channel, msg_body(m), sizeof c.channel);
        g_cp_count = g_cp_count + 1;
    }
}

u32 loads(void) {
    u32 n = 0;
    for (u32 i = 0; i < g_cp_count; ++i) n += g_cp[i].id == CP_MSG_LOAD_CHANNEL;
    return n;
}

const CpCommand *nth_load(u32 k) {
    for (u32 i = 0; i < g_cp_count; ++i) {
        if (g_cp[i].id == CP_MSG_LOAD_CHANNEL && k-- == 0) return &g_cp[i];
    }
    return nullptr;
}

bool wait_loads(u32 n) {
    for (u32 t = 0; t < 200 && loads() < n; ++t) kthread_delay(1);
    return loads() >= n;
}

// Databases open, NV items loaded; the test plays call control from here on.
void take_over_call_control() {
    while (!db_initialised()) kthread_delay(1);
    nvsession::session_when_loaded();
    nv_end(nullptr);
    kthread_delay(100);  // the radio's own start settles
    KSchedGuard guard;
    task_entry(TASK_CP)->thread->handler = keep_cp;
    task_entry(TASK_PERS)->thread->handler = [](TaskMessage *m) { chan_notify_handle(m); };
    g_cp_count = 0;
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

void notify(MessageId id) {
    alignas(8) u8 m[12] = {};
    const TaskMessage head{12, id, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
    kthread_delay(5);
}

// What the clients heard: starts, completions and releases by client number (1, 2).
volatile u32 g_started[3];
volatile u32 g_completed[3];
volatile u32 g_result[3];
volatile u32 g_released[3];

void count(volatile u32 *counters, void *client) {
    const uintptr_t n = reinterpret_cast<uintptr_t>(client);
    counters[n] = counters[n] + 1;
}

// The client record is the client's number, not a heap block: the release answers 0, so the
// manager leaves it alone.
ServiceOps ops_for_client() {
    ServiceOps ops{};
    ops.start = [](void *c, u32) { count(g_started, c); };
    ops.complete = [](u32, u32, void *c, u32 result) {
        count(g_completed, c);
        g_result[reinterpret_cast<uintptr_t>(c)] = result;
    };
    ops.release = [](void *c) -> u32 {
        count(g_released, c);
        return 0;
    };
    return ops;
}

constexpr u16 HOME_ENTRY = 2;  // on channel 2
constexpr u16 SERVICE_CHANNEL = 1;

// One bit per step that held.
int service_on_its_data_request() {
    take_over_call_control();
    in_pers([] {
        sreq_init_home_state();
        u32 slot = DREQ_NONE;
        dreq_request_home_entry_plain(1, 0, 0, 0, &slot, nullptr, HOME_ENTRY);
    });
    if (!wait_loads(1)) return -1;
    notify(PERS_MSG_CHANNEL_LOADED);  // the home entry is active

    static u8 answers[4];
    in_pers([] {
        const ServiceOps ops = ops_for_client();
        answers[0] = sreq_submit(SERVICE_CHANNEL, 4, 0x11, 0x22, reinterpret_cast<void *>(1), &ops);
        answers[1] = sreq_submit(SERVICE_CHANNEL, 4, 0x33, 0x44, reinterpret_cast<void *>(2), &ops);
        answers[2] = sreq_submit(SERVICE_CHANNEL, 48, 0, 0, nullptr, nullptr);
    });
    u32 bits = 0;
    if (answers[0] == 1 && answers[1] == 1 && answers[2] == 0) bits |= 1;
    // The first request's data request loads its channel; it starts once the load is done.
    if (wait_loads(2) && nth_load(1)->channel == SERVICE_CHANNEL && g_started[1] == 0) bits |= 2;
    notify(PERS_MSG_CHANNEL_LOADED);
    if (g_started[1] == 1 && g_started[2] == 0) bits |= 4;

    // Its client ends it: the data request goes, the home channel comes back, and only then is
    // the first request released and the second one started on a new data request.
    in_pers([] { sreq_end_active(0); });
    if (wait_loads(3) && nth_load(2)->channel == 2) bits |= 8;
    notify(PERS_MSG_CHANNEL_LOADED);
    kthread_delay(20);
    if (g_released[1] == 1 && g_completed[1] == 0) bits |= 16;
    if (wait_loads(4) && nth_load(3)->channel == SERVICE_CHANNEL) bits |= 32;
    notify(PERS_MSG_CHANNEL_LOADED);
    if (g_started[2] == 1) bits |= 64;
    return static_cast<int>(bits);
}

// What the requester of a channel change heard: (code << 8) | its argument, in order.
volatile u32 g_done[4];
volatile u32 g_done_count;
void change_done(u32 code, uintptr_t arg) {
    if (g_done_count < std::size(g_done)) {
        g_done[g_done_count] = code << 8 | static_cast<u32>(arg);
        g_done_count = g_done_count + 1;
    }
}

constexpr u16 NOT_AN_ENTRY = 9;

int channel_change_through_a_selection_request() {
    take_over_call_control();
    in_pers([] {
        sreq_init_home_state();
        u32 slot = DREQ_NONE;
        dreq_request_home_entry_plain(1, 0, 0, 0, &slot, nullptr, HOME_ENTRY);
    });
    if (!wait_loads(1)) return -1;
    notify(PERS_MSG_CHANNEL_LOADED);

    static u32 kind;
    static u16 selection;
    in_pers([] {
        sreq_request_channel_change(1, 4, 2, 0, change_done, 0x5A, SERVICE_CHANNEL, 0, 0, 0xFFFF, 0);
        kind = sreq_get_active_kind();
        selection = plat_get_active_sel_id();
    });
    u32 bits = 0;
    if (kind == SREQ_SELECTION_KIND && selection == SERVICE_CHANNEL) bits |= 1;
    if (g_done_count == 1 && g_done[0] == 0x005A) bits |= 2;  // queued at the head
    // The home entry request loads the entry's channel; once it is loaded the base request is
    // active and the selection request is done with.
    if (wait_loads(2) && nth_load(1)->channel == SERVICE_CHANNEL) bits |= 4;
    notify(PERS_MSG_CHANNEL_LOADED);
    kthread_delay(5);
    in_pers([] { kind = sreq_get_active_kind(); });
    if (kind == 0 && g_done_count == 1) bits |= 8;

    // An entry the configuration does not hold: failed at once, nothing submitted, no load.
    in_pers([] {
        sreq_request_channel_change(1, 4, 2, 0, change_done, 0x5B, NOT_AN_ENTRY, 0, 0, 0xFFFF, 0);
        kind = sreq_get_active_kind();
    });
    if (kind == 0 && g_done_count == 2 && g_done[1] == 0x025B) bits |= 16;
    kthread_delay(20);
    if (loads() == 2) bits |= 32;

    // The data mode's scan selection becomes the selected entry; an entry without a network
    // leaves it.
    static u16 selected[2];
    in_pers([] {
        sreq_post_selection(HOME_ENTRY, 1, 1, 1);
        selected[0] = sreq_get_selected_value();
        sreq_post_selection(NOT_AN_ENTRY + 0xFF00, 1, 1, 1);
        selected[1] = sreq_get_selected_value();
    });
    if (selected[0] == HOME_ENTRY && selected[1] == HOME_ENTRY) bits |= 64;
    return static_cast<int>(bits);
}

TEST(SreqBoot, AChannelChangeIsASelectionRequestThatEndsWhenItsEntryIsServed) {
    sim::Board board;
    plugtest::program_plug(board);
    const sim::Boot b = board.boot(channel_change_through_a_selection_request);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code, 0x7Fu);
}

TEST(SreqBoot, AServiceRunsOnItsDataRequestAndGivesTheChannelBack) {
    sim::Board board;
    plugtest::program_plug(board);
    const sim::Boot b = board.boot(service_on_its_data_request);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code, 0x7Fu);
}

}  // namespace
