// radio_hw/vann_pb.cpp
//
// MINIMAL BODY until the voice playback and recording services are built: the playback queue has
// no nine-state machine and borrows no audio path; tone step lists play step by step through DSP
// commands 11/12 with the DSP's step report (opcode 13), pauses run a timer, slot and empty items
// end at once with 0, the tone setting and the indication volume are only stored.
#include "radio_hw/vann_pb.h"

#include <atomic>
#include <cstring>

#include "platform/byteorder.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/dsp_opcodes.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

constexpr u32 kQueueItems = 16;

struct State {
    VannPlaybackItem queue[kQueueItems];
    u32 head = 0;
    u32 count = 0;
    VannPlaybackItem current{};
    bool busy = false;
    u32 step = 0;
    u16 sequence = 0;
    Timer *pause_timer = nullptr;
    VannToneSetting setting{};
};
State g;
std::atomic<bool> g_started{false};
std::atomic<u8> g_volume{0};

void start_next(void);

void end_current(u32 result) {
    if (!g.busy) {
        return;
    }
    const VannPlaybackItem item = g.current;
    g.busy = false;
    g.current = VannPlaybackItem{};
    if (g.pause_timer != nullptr) {
        tmr_stop(g.pause_timer);
    }
    if (item.done != nullptr) {
        item.done(result);
    }
}

void play_step(void) {
    const VannToneStep &s = g.current.steps[g.step];
    u8 block[16] = {};
    const u32 tenths = static_cast<u32>(s.time_1 > 0 ? s.time_1 : 0) +
                       static_cast<u32>(s.time_2 > 0 ? s.time_2 : 0);
    ++g.sequence;
    be16_put(block + 0, 0);  // source: tone
    be16_put(block + 2, s.value_a);
    be16_put(block + 4, s.value_c);
    be16_put(block + 6, 50);
    be16_put(block + 8, static_cast<u16>(static_cast<u16>(g_volume.load()) << 7));
    be16_put(block + 10, static_cast<u16>((tenths + 9) / 10));  // ms
    be16_put(block + 12, g.sequence);
    dsp_send_cmd11(block);
    dsp_send_cmd12();
}

void on_pause_end(void *) {
    if (g.busy && g.current.kind == VANN_ITEM_PAUSE) {
        end_current(VANN_PB_DONE);
        start_next();
    }
}

void start_next(void) {
    while (!g.busy && g.count != 0) {
        g.current = g.queue[g.head];
        g.head = (g.head + 1) % kQueueItems;
        --g.count;
        g.busy = true;
        switch (g.current.kind) {
        case VANN_ITEM_TONE:
            if (g.current.steps == nullptr || g.current.step_count == 0) {
                end_current(VANN_PB_REJECTED);
                break;
            }
            g.step = 0;
            play_step();
            return;
        case VANN_ITEM_PAUSE:
            if (g.pause_timer == nullptr) {
                g.pause_timer = tmr_create_callback([] { msg_post_call(TASK_CP, on_pause_end); });
            }
            tmr_start(g.pause_timer, g.current.number);
            return;
        default: end_current(VANN_PB_DONE); break;
        }
    }
}

void on_step_report(void *payload) {
    u16 sequence;
    std::memcpy(&sequence, payload, sizeof sequence);
    if (!g.busy || g.current.kind != VANN_ITEM_TONE || sequence != g.sequence) {
        return;  // a report of a step that was stopped
    }
    if (++g.step < g.current.step_count) {
        play_step();
        return;
    }
    end_current(VANN_PB_DONE);
    start_next();
}

void step_report(u16, const u8 *record, u32 size) {
    if (size < 2) {
        return;
    }
    const u16 sequence = be16_get(record);
    void *p = msg_alloc_call(TASK_CP, on_step_report, sizeof sequence);
    std::memcpy(p, &sequence, sizeof sequence);
    msg_post(TASK_CP);
}

void queue_item(void *payload) {
    VannPlaybackItem item;
    std::memcpy(&item, payload, sizeof item);
    if (g.count == kQueueItems) {
        if (item.done != nullptr) {
            item.done(VANN_PB_QUEUE_FULL);
        }
        return;
    }
    g.queue[(g.head + g.count) % kQueueItems] = item;
    ++g.count;
    start_next();
}

void stop_now(void *payload) {
    VannDoneFn done;
    std::memcpy(&done, payload, sizeof done);
    while (g.count != 0) {
        const VannPlaybackItem item = g.queue[g.head];
        g.head = (g.head + 1) % kQueueItems;
        --g.count;
        if (item.done != nullptr) {
            item.done(VANN_PB_KILLED);
        }
    }
    if (g.busy) {
        if (g.current.kind == VANN_ITEM_TONE) {
            ++g.sequence;  // the report of the step that was playing is no longer awaited
            dsp_send_cmd13();
        }
        end_current(VANN_PB_KILLED);
    }
    if (done != nullptr) {
        done(VANN_PB_KILLED);
    }
}

void store_setting(void *payload) { std::memcpy(&g.setting, payload, sizeof g.setting); }

}  // namespace

u32 vann_queue_playback(u32 count, const VannPlaybackItem *items) {
    if (count == 0 || items == nullptr) {
        return 5;
    }
    for (u32 i = 0; i < count; ++i) {
        if (items[i].kind > VANN_ITEM_NONE) {
            return 5;
        }
    }
    if (!g_started.load()) {
        return 2;
    }
    for (u32 i = 0; i < count; ++i) {
        void *p = msg_alloc_call(TASK_CP, queue_item, sizeof(VannPlaybackItem));
        std::memcpy(p, &items[i], sizeof(VannPlaybackItem));
        msg_post(TASK_CP);
    }
    return 0;
}

void vann_post_playback_stop(VannDoneFn done) {
    void *p = msg_alloc_call(TASK_CP, stop_now, sizeof done);
    std::memcpy(p, &done, sizeof done);
    msg_post(TASK_CP);
}

void vann_post_tone_setting(const VannToneSetting &setting) {
    void *p = msg_alloc_call(TASK_CP, store_setting, sizeof setting);
    std::memcpy(p, &setting, sizeof setting);
    msg_post(TASK_CP);
}

void vann_set_indication_volume(u8 volume) { g_volume.store(volume); }

void vann_pb_init(void) {
    dsp_opcode_set_handler(VANN_DSP_TONE_STEP_REPORT, step_report);
    g_started.store(true);
}

void vann_pb_deinit(void) {
    g_started.store(false);
    dsp_opcode_set_handler(VANN_DSP_TONE_STEP_REPORT, nullptr);
    g.head = 0;
    g.count = 0;
    g.busy = false;
    if (g.pause_timer != nullptr) {
        tmr_delete(&g.pause_timer);
    }
}

VannToneSetting vann_pb_last_tone_setting(void) { return g.setting; }
u8 vann_pb_indication_volume(void) { return g_volume.load(); }
bool vann_pb_busy(void) { return g.busy; }
