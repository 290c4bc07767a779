// tests/serial/sdi_rig.h: the serial data interface in the PERS task without the command
// interface: frames are handed to its frame handler, its bytes go to a sink, the CP and PERS
// tasks note the ids of the messages it sends, and the neighbours' operations are small fakes.
// Used by the tests, the harness the terminal script talks to, and the fuzz target.
#pragma once
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/kernel.h"
#include "radio_hw/rf_band.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "serial/sci_calls.h"
#include "serial/sci_frame.h"
#include "serial/sdi.h"

namespace sdi_rig {

constexpr u32 MHz = 1'000'000;

struct Seen {
    std::string out;                 // every byte the interface wrote
    std::vector<u16> cp;             // ids of the messages to the CP task
    std::vector<std::vector<u8>> cp_bodies;
    std::vector<u16> pers;           // ids of the messages to the PERS task
    std::vector<size_t> sleeps;      // the output length at each pause of the key list
    std::vector<SdiChanParams> chan_params;
    u32 mfr_payloads = 0;
    u32 retunes = 0;
    u32 data_events = 0;
    std::vector<std::pair<u32, u32>> status_records;  // (kind, on) of each switch
};
inline Seen &seen() {
    static Seen s;
    return s;
}

inline void on_cp(TaskMessage *m) {
    seen().cp.push_back(m->id);
    const u8 *b = reinterpret_cast<const u8 *>(m);
    seen().cp_bodies.emplace_back(b + sizeof(TaskMessage), b + m->length);
}
inline void on_pers(TaskMessage *m) { seen().pers.push_back(m->id); }

inline void writer(const u8 *bytes, u32 count) { seen().out.append(reinterpret_cast<const char *>(bytes), count); }

// Keys in the even slots: keyset 1, algorithm 0x84, storage location slot + 1, key id 0x100 + slot.
inline const SdiOps &ops() {
    static const SdiOps o = {
        .post_data_event = [](u32, u32, u32, u32) { ++seen().data_events; },
        .key_slot =
            [](u32 slot, SdiKeySlot *out) {
                if (slot % 2 != 0) {
                    return 0u;
                }
                *out = {1, 0x84, static_cast<u16>(slot + 1), static_cast<u16>(0x100 + slot)};
                return 1u;
            },
        .key_index_of =
            [](u32 reference, u16 *index) {
                if (reference != 0x12) {
                    return 0u;
                }
                *index = 7;
                return 1u;
            },
        .selected_group_index = [] { return 3u; },
        .mfr_payload = [](const u8 *) { ++seen().mfr_payloads; },
        .rssi_raw = [] { return 0x1234u; },
        .sleep_ms = [](u32) { seen().sleeps.push_back(seen().out.size()); },
        .unit_identity_word = [] { return 0x00ABCDEFu; },
        .retune = [](u32, u32) { ++seen().retunes; },
        .narrowband_only = [](u32 f) { return f == 851'012'500u ? 1u : 0u; },
        .send_chan_params = [](const SdiChanParams *p) { seen().chan_params.push_back(*p); },
        .read_chan_params =
            [](const TaskMessage *m, SdiChanParams *out) {
                std::memcpy(out, reinterpret_cast<const u8 *>(m) + sizeof(TaskMessage), sizeof *out);
                return 1u;
            },
        .status_records = [](u32 kind, u32 on) { seen().status_records.emplace_back(kind, on); },
    };
    return o;
}

// One band, 764 to 870 MHz, enabled.
inline void install_band(void) {
    static const RfBandSpec band = {8, 764 * MHz, 870 * MHz, 0};
    static const RfFreqSegment segment = {1000 * MHz, 1, 0, 0, 0};
    rf_band_table_install_for_tests(&band, 1, &segment, 1);
    rf_band_set_enabled(0, 1);
}

inline void run_in_pers(void (*fn)(void *), void *arg) {
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        void (*f)(void *);
        void *a;
        std::memcpy(&f, payload, sizeof f);
        std::memcpy(&a, static_cast<u8 *>(payload) + sizeof f, sizeof a);
        f(a);
    }, sizeof fn + sizeof arg);
    std::memcpy(p, &fn, sizeof fn);
    std::memcpy(static_cast<u8 *>(p) + sizeof fn, &arg, sizeof arg);
    msg_post(TASK_PERS);
    kernel_run_until_blocked();
}

// The interface started on a context, the sink and the fakes in place, the notes cleared.
inline void start(void) {
    seen() = Seen{};
    run_in_pers([](void *) {
        static SciPortContext context{};
        sdi_reset_for_tests();
        sdi_set_ops(&ops());
        sdi_set_writer_for_tests(writer);
        sdi_start(&context);
    }, nullptr);
    seen() = Seen{};
}

// One frame (without its CR) handed to the frame handler; returns what the interface wrote.
inline std::string feed(const std::string &frame) {
    const size_t before = seen().out.size();
    std::string copy = frame;
    run_in_pers([](void *arg) {
        const auto *s = static_cast<const std::string *>(arg);
        (void)sdi_dispatch_frame(static_cast<u16>(s->size()), s->data());
    }, &copy);
    return seen().out.substr(before);
}

// A task message to the interface's radio-event handler (PERS task).
inline void radio_event(MessageId id, u32 value) {
    struct Ev {
        MessageId id;
        u32 value;
    } ev{id, value};
    run_in_pers([](void *arg) {
        const auto *e = static_cast<const Ev *>(arg);
        struct {
            TaskMessage head;
            u32 value;
        } m{{12, e->id, MSG_KIND_INLINE}, e->value};
        sdi_radio_event(&m.head);
    }, &ev);
}

// The CP and PERS tasks bound with the noting handlers (after the task rung is up).
inline void bind_tasks(void) {
    for (u32 task : {TASK_CP, TASK_PERS}) {
        task_create(task, task == TASK_CP ? on_cp : on_pers);
        task_resume(task);
        kernel_run_until_blocked();
        task_release(task);
        kernel_run_until_blocked();
    }
}

}  // namespace sdi_rig
