// tests/p25sig/p25rx_rig.h: the data-unit dispatcher in the CP task without a DSP, for the fuzz
// target and the benchmark: the rig plays the DSP (it notes what the dispatcher asks for and
// hands it units and blocks), and receive-result event 5 takes the signalling registry's road
// (a copy posted to the CP task, dispatched to a subscriber of every key). Built once per
// process on the TASKS rung.
#pragma once
#include <cstring>

#include "callctl/cp_chanstate.h"
#include "callctl/sess_mode.h"
#include "p25sig/rx/p25rx.h"
#include "p25sig/rx/sig_msg.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "tests/support/boot_ladder.h"

namespace p25rx_rig {

struct Seen {
    u32 starts;       // units asked for
    u32 blocks;       // blocks asked for
    u16 last_class;   // the class of the last block asked for
    u32 dispatched;   // messages the subscriber received
};
inline Seen &seen() {
    static Seen s;
    return s;
}

inline void on_start(u16, u8) { ++seen().starts; }
inline void on_block(u16 block_class, u16, u16) {
    ++seen().blocks;
    seen().last_class = block_class;
}
inline void on_result(u32 mode, u32 event, uintptr_t argument) {
    if (mode == P25RX_MODE && event == P25RX_EV_MESSAGE) {
        sig_post_message(reinterpret_cast<const SignallingMessage *>(argument));
    }
}
inline void subscriber(const SignallingMessage *) { ++seen().dispatched; }
inline void ignore(TaskMessage *) {}

inline void up_once() {
    static bool up = false;
    if (up) {
        return;
    }
    up = true;
    boot_ladder_up(BootRung::TASKS);
    db_init(true);
    for (u32 task : {TASK_CP, TASK_PERS}) {
        task_create(task, ignore);
        task_resume(task);
        kernel_run_until_blocked();
        task_release(task);
        kernel_run_until_blocked();
    }
    p25rx_set_request_ops({on_start, on_block});
    sess_set_mode_event_hook(on_result);
    msg_post_call(TASK_CP, [](void *) {
        sig_register_handler(subscriber, SIG_KEY_ALL, sig_alloc_user());
        P25ChannelState *s = cp_chanstate_modify();
        s->receive_nac = 0x293;
        s->nac_override = P25_NAC_NONE;
    });
    kernel_run_until_blocked();
}

// Runs fn(arg) in the CP task, then every call it posted.
inline void in_cp(void (*fn)(const void *), const void *arg) {
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        void (*f)(const void *);
        const void *a;
        std::memcpy(&f, payload, sizeof f);
        std::memcpy(&a, static_cast<u8 *>(payload) + sizeof f, sizeof a);
        f(a);
    }, sizeof fn + sizeof arg);
    std::memcpy(p, &fn, sizeof fn);
    std::memcpy(static_cast<u8 *>(p) + sizeof fn, &arg, sizeof arg);
    msg_post(TASK_CP);
    kernel_run_until_blocked();
}

// A block record of the class last asked for.
inline RxBlockRecord block_of(const u8 *octets, u32 status = 0) {
    RxBlockRecord r{};
    r.status = status;
    r.block = seen().last_class;
    std::memcpy(r.data, octets, sizeof r.data);
    return r;
}

}  // namespace p25rx_rig
