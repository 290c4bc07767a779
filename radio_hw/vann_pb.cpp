// radio_hw/vann_pb.cpp
//
// The playback is a nine-state machine in the CP task. Events raised while an entry action runs
// wait in a small FIFO and are taken in order once the action has finished, so an entry action
// never runs inside another.
#include "radio_hw/vann_pb.h"

#include <cstring>
#include <initializer_list>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/audio_client.h"
#include "radio_hw/audio_mode.h"
#include "radio_hw/audio_out.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/dsp_opcodes.h"
#include "radio_hw/vann.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

// ---- playback machine -------------------------------------------------------------------------

enum : u8 { S_IDLE, S_REQUEST, S_GRANTED, S_WAIT_READY, S_NEXT, S_STOP_ITEM, S_LINGER, S_FLUSH,
            S_RELEASE };
enum : u8 { E_QUEUED, E_GRANTED, E_PREEMPTED, E_ITEM_END, E_EMPTY, E_SETTLED, E_RELEASED, E_READY,
            E_STOP, E_GRANT_TIMEOUT, E_LINGER_END, E_COUNT };
constexpr u8 X = 0xFE;  // invalid: recorded
constexpr u8 I = 0xFF;  // ignored
constexpr u8 kTable[9][E_COUNT] = {
    /* 0 idle    */ {1, X, X, X, X, I, X, 8, I, I, X},
    /* 1 request */ {I, 2, X, X, X, I, I, I, 8, 7, X},
    /* 2 granted */ {I, X, 7, X, X, 3, I, I, 8, I, X},
    /* 3 ready?  */ {I, X, 7, X, X, I, X, 4, 8, I, X},
    /* 4 next    */ {I, X, I, 4, 6, I, 7, I, 5, I, I},
    /* 5 stop    */ {I, X, I, 4, X, I, X, I, I, I, X},
    /* 6 linger  */ {4, X, I, I, X, I, X, I, I, I, 8},
    /* 7 flush   */ {I, I, X, I, I, I, 8, I, I, I, I},
    /* 8 release */ {I, X, I, I, X, I, 0, I, I, I, X},
};

constexpr u32 kGrantMs = 100;
constexpr u32 kSettleMs = 10;
constexpr u32 kReleaseMs = 100;
constexpr u32 kShortReleaseMs = 60;
constexpr u32 kNoItem = 5;

struct Queue {
    VannPlaybackItem items[VANN_PB_QUEUE_MAX];
    u32 head = 0;
    u32 count = 0;
    bool open = false;
};

struct Playback {
    Queue queue;
    VannPlaybackItem current{};
    u32 current_kind = kNoItem;
    u32 result = 0;
    u8 granted = 0;
    u8 preempted = 0;
    void (*hook)(u32) = nullptr;
    Timer *grant = nullptr;
    Timer *settle = nullptr;
    Timer *release = nullptr;
    Timer *linger = nullptr;
    Timer *pause = nullptr;  // a pause item's own time
    u8 state = S_IDLE;
    u8 previous = S_IDLE;
    u8 raised[8] = {};
    u8 raised_count = 0;
    bool dispatching = false;
};
Playback g;

// Tone pattern player.
struct TonePlayer {
    bool enabled = true;
    const VannTonePattern *table = nullptr;
    u32 index = 0;
    u32 bit = 0;
    bool abort = false;
    bool sounding = false;
    u16 level = VANN_TONE_LEVEL_DEFAULT;
    u8 block[16] = {};
};
TonePlayer g_tone;

// Slot player.
struct SlotPlayer {
    bool events = false;  // the slot events are ours
    u16 level = 0x7FFF;
};
SlotPlayer g_slot;

void raise(u8 event);

// The queue is shared with the callers' tasks: taken under the scheduler lock.
bool queue_pop(VannPlaybackItem *out) {
    KSchedGuard lock;
    if (g.queue.count == 0) {
        return false;
    }
    *out = g.queue.items[g.queue.head];
    g.queue.head = (g.queue.head + 1) % VANN_PB_QUEUE_MAX;
    --g.queue.count;
    return true;
}
bool queue_empty(void) {
    KSchedGuard lock;
    return g.queue.count == 0;
}
void flush_queue(void) {
    VannPlaybackItem item{};
    while (queue_pop(&item)) {
        if (item.done != nullptr) {
            item.done(VANN_PB_KILLED);
        }
    }
}

void stop_timers(void) {
    for (Timer *t : {g.grant, g.settle, g.release, g.linger, g.pause}) {
        if (t != nullptr) {
            tmr_stop(t);
        }
    }
}
void delete_timers(void) {
    for (Timer **t : {&g.grant, &g.settle, &g.release, &g.linger, &g.pause}) {
        if (*t != nullptr) {
            tmr_delete(t);
        }
    }
}

void post_event(u8 event) {
    void *p = msg_alloc_call(TASK_CP, [](void *payload) { raise(*static_cast<u8 *>(payload)); }, 1);
    *static_cast<u8 *>(p) = event;
    msg_post(TASK_CP);
}

// Ends the current item: its result stays, the gain skip goes, event 3 follows.
bool g_item_ended = false;
void end_item(void) {
    if (g_item_ended) {
        return;  // a late timer or report of an item already ended
    }
    g_item_ended = true;
    audio_out_set_gain_skip(0);
    raise(E_ITEM_END);
}
void abort_item(void) {
    g.result = VANN_PB_ABORTED;
    end_item();
}

// ---- item kinds -------------------------------------------------------------------------------

void send_silent_block(void) {
    u8 block[16] = {};
    be16_put(block + 2, 15000);
    be16_put(block + 4, 15000);
    be16_put(block + 6, 50);
    dsp_send_cmd11(block);
}

// Pause.
u32 pause_start(void) {
    send_silent_block();
    tmr_start(g.pause, g.current.number);
    return 1;
}
void pause_stop(void) {
    tmr_stop(g.pause);
    end_item();
}

// Tone pattern.
void tone_finish(void) {
    g_tone.index = 0;
    g_tone.bit = 0;
    g_tone.abort = false;
    g_tone.sounding = false;
    g_tone.table = nullptr;
    dsp_send_cmd13();
    end_item();
}

void tone_segment(void) {
    const VannTonePattern &e = g_tone.table[g_tone.index];
    const u32 bits = e.bits < 16 ? e.bits : 16;
    const bool on = ((e.mask >> (15 - g_tone.bit)) & 1) != 0;
    u32 run = 0;
    while (g_tone.bit + run < bits && (((e.mask >> (15 - (g_tone.bit + run))) & 1) != 0) == on) {
        ++run;
    }
    g_tone.bit += run;
    std::memset(g_tone.block, 0, sizeof g_tone.block);
    be16_put(g_tone.block + 2, on ? e.freq_a : 15000);
    be16_put(g_tone.block + 4, on ? e.freq_b : 15000);
    be16_put(g_tone.block + 6, 50);
    be16_put(g_tone.block + 8, on ? g_tone.level : 0);
    be16_put(g_tone.block + 10, static_cast<u16>(run * e.bit_time));
}

void tone_next(void) {
    if (g.current_kind != VANN_ITEM_TONE || g_tone.table == nullptr) {
        return;  // a report of a pattern already ended
    }
    g_tone.sounding = false;
    for (;;) {
        const VannTonePattern &e = g_tone.table[g_tone.index];
        const u32 bits = e.bits < 16 ? e.bits : 16;
        if (g_tone.bit >= bits) {
            if (g_tone.bit == bits && g_tone.index < g_tone.table[0].last && !g_tone.abort) {
                ++g_tone.index;
                g_tone.bit = 0;
                continue;
            }
            tone_finish();
            return;
        }
        if (g_tone.abort) {
            tone_finish();
            return;
        }
        break;
    }
    tone_segment();
    dsp_send_cmd11(g_tone.block);
    audio_out_set_gain_skip(1);
    dsp_send_cmd12();
    g_tone.sounding = true;
}

u32 tone_start(void) {
    if (!g_tone.enabled || g.current.pattern == nullptr) {
        return 0;
    }
    g_tone.table = g.current.pattern;
    g_tone.index = 0;
    g_tone.bit = 0;
    g_tone.abort = false;
    tone_next();
    return 1;
}
// A sounding segment plays out; its end report then finds the abort and ends the pattern.
void tone_stop(void) {
    g_tone.abort = true;
    if (!g_tone.sounding) {
        tone_finish();
    }
}

void segment_end_call(void *) { tone_next(); }
void segment_end(u16, const u8 *, u32) { msg_post_call(TASK_CP, segment_end_call); }

// Voice-announcement slot.
void slot_release_events(void) {
    if (g_slot.events) {
        g_slot.events = false;
        vann_release_slot_events();
    }
}
void slot_event(u16, u16) {
    // Any slot event while a slot plays ends it as aborted.
    if (g.current_kind == VANN_ITEM_SLOT) {
        dsp_send_cmd13();
        slot_release_events();
        abort_item();
    }
}
u32 slot_start(void) {
    if (g.current.number >= vann_get_slot_count() || vann_take_slot_events(slot_event) == 0) {
        return 0;
    }
    g_slot.events = true;
    u8 block[16] = {};
    be16_put(block + 0, 1);
    be16_put(block + 6, 50);
    be16_put(block + 12, g.current.number);
    be16_put(block + 14, g_slot.level);
    dsp_send_cmd11(block);
    dsp_send_cmd12();
    return 1;
}
void slot_stop(void) {
    dsp_send_cmd13();
    slot_release_events();
    end_item();
}
void slot_end_call(void *) {
    if (g.current_kind == VANN_ITEM_SLOT && g_slot.events) {
        slot_release_events();
        end_item();
    }
}
void slot_end(u16, const u8 *, u32) { msg_post_call(TASK_CP, slot_end_call); }

u32 kind_start(void) {
    switch (g.current_kind) {
    case VANN_ITEM_PAUSE: return pause_start();
    case VANN_ITEM_TONE: return tone_start();
    case VANN_ITEM_SLOT: return slot_start();
    case VANN_ITEM_NONE: return 0;
    default: fatal(g.current_kind, 0, SYS_HERE());
    }
}
void kind_stop(void) {
    switch (g.current_kind) {
    case VANN_ITEM_PAUSE: pause_stop(); break;
    case VANN_ITEM_TONE: tone_stop(); break;
    case VANN_ITEM_SLOT: slot_stop(); break;
    default: break;  // nothing plays
    }
}

// ---- entry actions ----------------------------------------------------------------------------

// The arbiter asks for the audio back: while the playback gives it up itself (release, idle) the
// release is answered at once; otherwise another client takes the audio over.
void client_stop(void) {
    if (g.state == S_RELEASE || g.state == S_IDLE) {
        audio_post_client_event(VANN_PB_CLIENT);
    } else {
        post_event(E_PREEMPTED);
    }
}
void client_start(void) { post_event(E_GRANTED); }
void client_active(void) { post_event(E_READY); }

void enter_idle(void) {
    audio_update_route_requests(1, 8);
    audio_vann_route_off();
    audio_apply_routes_full();
    if (g.granted != 0 && g.hook != nullptr) {
        g.hook(0);
    }
    g.granted = 0;
    if (!queue_empty()) {
        raise(E_QUEUED);
    } else {
        delete_timers();
    }
}

void enter_request(void) {
    AudioClientCallbacks cb{};
    cb.active = client_active;
    cb.start = client_start;
    cb.stop = client_stop;
    audio_register_client_cb(VANN_PB_CLIENT, cb);
    if (g.grant == nullptr) {
        g.grant = tmr_create_callback([] { post_event(E_GRANT_TIMEOUT); });
    }
    if (g.settle == nullptr) {
        g.settle = tmr_create_callback([] { post_event(E_SETTLED); });
    }
    if (g.release == nullptr) {
        g.release = tmr_create_callback([] { post_event(E_RELEASED); });
    }
    if (g.linger == nullptr) {
        g.linger = tmr_create_callback([] { post_event(E_LINGER_END); });
    }
    if (g.pause == nullptr) {
        g.pause = tmr_create_callback([] {
            msg_post_call(TASK_CP, [](void *) {
                if (g.current_kind == VANN_ITEM_PAUSE) {
                    end_item();
                }
            });
        });
    }
    audio_vact_source_update(VANN_PB_CLIENT, 1);
    tmr_start(g.grant, kGrantMs);
}

void enter_granted(void) {
    if (g.hook != nullptr) {
        g.hook(1);
    }
    stop_timers();
    audio_update_route_requests(0, 8);
    send_silent_block();
    audio_vann_route_on();
    audio_apply_routes_full();
    g.current_kind = kNoItem;
    g.result = 0;
    tmr_start(g.settle, kSettleMs);
}

void enter_wait_ready(void) {
    if (audio_vact_inactive() != 0 || audio_res_is_granted(0) != 0) {
        raise(E_READY);
    }
}

void enter_next(void) {
    stop_timers();
    if (g.current_kind != kNoItem) {
        const VannPlaybackItem done = g.current;
        const u32 result = g.result;
        g.current_kind = kNoItem;
        if (done.done != nullptr) {
            done.done(result);
        }
        g.current = done;  // kept for the linger decision
    }
    if (g.preempted != 0) {
        raise(E_RELEASED);
        return;
    }
    VannPlaybackItem next{};
    if (!queue_pop(&next)) {
        g.current_kind = kNoItem;
        raise(E_EMPTY);
        return;
    }
    g.current = next;
    g.current_kind = next.kind;
    g.result = 0;
    g_item_ended = false;
    if (kind_start() == 0) {
        g.result = VANN_PB_REJECTED;
        raise(E_ITEM_END);
    }
}

void enter_stop_item(void) {
    g.result = VANN_PB_KILLED;
    if (g.current_kind == kNoItem || g_item_ended) {
        raise(E_ITEM_END);
        return;
    }
    kind_stop();
}

void enter_linger(void) {
    if (g.current.short_release == 0 && g.current.linger != 0) {
        tmr_start(g.linger, g.current.linger);
    } else {
        raise(E_LINGER_END);
    }
}

void enter_flush(void) {
    flush_queue();
    raise(E_RELEASED);
}

void enter_release(void) {
    stop_timers();
    if (g.preempted != 0) {
        audio_post_client_event(VANN_PB_CLIENT);
        g.preempted = 0;
    }
    audio_vact_source_update(VANN_PB_CLIENT, 0);
    audio_unregister_client_cb(VANN_PB_CLIENT);
    if (g.release != nullptr && g.granted != 0) {
        tmr_start(g.release, g.current.short_release != 0 ? kShortReleaseMs : kReleaseMs);
    } else {
        raise(E_RELEASED);
    }
}

void enter(u8 state) {
    switch (state) {
    case S_IDLE: enter_idle(); break;
    case S_REQUEST: enter_request(); break;
    case S_GRANTED: enter_granted(); break;
    case S_WAIT_READY: enter_wait_ready(); break;
    case S_NEXT: enter_next(); break;
    case S_STOP_ITEM: enter_stop_item(); break;
    case S_LINGER: enter_linger(); break;
    case S_FLUSH: enter_flush(); break;
    case S_RELEASE: enter_release(); break;
    default: fatal(state, 0, SYS_HERE());
    }
}

void step(u8 event) {
    if (event >= E_COUNT) {
        return;
    }
    if (event == E_GRANTED) {
        g.preempted = 0;
        g.granted = 1;
    } else if (event == E_PREEMPTED) {
        g.preempted = 1;
    }
    const u8 next = kTable[g.state][event];
    if (next == I) {
        return;
    }
    if (next == X) {
        evlog_record(VANN_PB_EVLOG_EVENT, SYS_HERE(), g.state, event);
        return;
    }
    if (next > S_RELEASE) {
        fatal(g.state, event, SYS_HERE());
    }
    g.previous = g.state;
    g.state = next;
    enter(next);
}

void raise(u8 event) {
    if (g.raised_count == sizeof g.raised) {
        fatal(event, g.state, SYS_HERE());  // the machine raises at most a few at once
    }
    g.raised[g.raised_count++] = event;
    if (g.dispatching) {
        return;
    }
    g.dispatching = true;
    while (g.raised_count != 0) {
        const u8 e = g.raised[0];
        std::memmove(g.raised, g.raised + 1, --g.raised_count);
        step(e);
    }
    g.dispatching = false;
}

void stop_call(void *payload) {
    VannDoneFn done;
    std::memcpy(&done, payload, sizeof done);
    flush_queue();
    raise(E_STOP);
    if (done != nullptr) {
        done(VANN_PB_KILLED);
    }
}

u16 step_level(u16 full, u8 step) {
    if (step > VANN_STEP_MAX) {
        step = VANN_STEP_MAX;
    }
    return static_cast<u16>(full >> (VANN_STEP_MAX - step));
}

// ---- recorder ---------------------------------------------------------------------------------

constexpr u32 kRecTokens = 32;
constexpr u32 kRecTickMs = 10;
enum : u8 { R_NONE, R_TO1, R_TO2, R_TO3, R_TO5, R_TO6, R_HALT, R_END, R_BAD };
constexpr u8 kRecTable[7][10] = {
    /* 0 */ {R_TO3, R_BAD, R_NONE, R_BAD, R_TO1, R_BAD, R_TO2, R_BAD, R_BAD, R_BAD},
    /* 1 */ {R_NONE, R_BAD, R_NONE, R_BAD, R_NONE, R_END, R_NONE, R_BAD, R_END, R_BAD},
    /* 2 */ {R_NONE, R_BAD, R_NONE, R_BAD, R_NONE, R_BAD, R_NONE, R_END, R_BAD, R_BAD},
    /* 3 */ {R_NONE, R_HALT, R_NONE, R_BAD, R_NONE, R_BAD, R_NONE, R_BAD, R_TO6, R_BAD},
    /* 4 */ {R_NONE, R_BAD, R_TO5, R_BAD, R_TO5, R_BAD, R_TO5, R_BAD, R_BAD, R_BAD},
    /* 5 */ {R_NONE, R_BAD, R_NONE, R_END, R_NONE, R_BAD, R_NONE, R_BAD, R_END, R_BAD},
    /* 6 */ {R_NONE, R_BAD, R_TO5, R_BAD, R_NONE, R_BAD, R_NONE, R_BAD, R_BAD, R_END},
};

struct Recorder {
    u8 state = 0;
    Timer *timer = nullptr;
    u8 start_requested = 0;
    u8 end_requested = 0;
    u8 inhibited = 0;
    u8 initialised = 0;
    u32 tokens_out = 0;
    bool token_used[kRecTokens] = {};
};
Recorder g_rec;

void rec_event(u8 event);

void rec_start_timer(void) {
    if (g_rec.timer != nullptr) {
        tmr_start(g_rec.timer, kRecTickMs);
    }
}
void rec_reevaluate(void) {
    if (g_rec.end_requested != 0) {
        rec_event(4);
    } else if (g_rec.inhibited != 0) {
        rec_event(6);
    } else if (g_rec.start_requested != 0) {
        rec_event(0);
    }
}
void rec_event(u8 event) {
    if (event >= 10) {
        return;
    }
    switch (kRecTable[g_rec.state][event]) {
    case R_NONE: break;
    case R_BAD: evlog_record(VANN_REC_EVLOG_EVENT, SYS_HERE(), g_rec.state, event); break;
    case R_TO1:
        g_rec.state = 1;
        g_rec.end_requested = 0;
        rec_start_timer();
        break;
    case R_TO2: g_rec.state = 2; break;
    case R_TO3:
        g_rec.state = 3;
        rec_start_timer();
        break;
    case R_TO5:
        g_rec.state = 5;
        rec_start_timer();
        break;
    case R_TO6:
        g_rec.state = 6;
        g_rec.start_requested = 0;
        rec_event(2);
        break;
    case R_HALT:
        g_rec.state = 4;
        if (g_rec.timer != nullptr) tmr_stop(g_rec.timer);
        rec_reevaluate();
        break;
    case R_END:
        g_rec.state = 0;
        if (g_rec.timer != nullptr) tmr_stop(g_rec.timer);
        rec_reevaluate();
        break;
    default: fatal(g_rec.state, event, SYS_HERE());
    }
}
void rec_post(u8 event) {
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        const u8 e = *static_cast<u8 *>(payload);
        if (e == 0) {
            // A start request goes on when the DSP's recording state allows it.
            const u16 st = dsp_send_cmd37();
            g_rec.start_requested = 1;
            if (st == 1 || st == 3) {
                rec_event(0);
            }
        } else if (e == 2) {
            g_rec.start_requested = 0;
            rec_event(2);
        } else if (e == 4) {
            g_rec.end_requested = 1;
            rec_event(4);
        } else {
            rec_event(e);
        }
    }, 1);
    *static_cast<u8 *>(p) = event;
    msg_post(TASK_CP);
}
void rec_dsp_event(u16 opcode, const u8 *, u32) {
    rec_post(opcode == 83 ? 1 : opcode == 84 ? 3 : 5);
}

}  // namespace

// ---- playback interface -------------------------------------------------------------------------

u32 vann_queue_playback(u32 count, const VannPlaybackItem *items) {
    if (count == 0 || items == nullptr) {
        return 5;
    }
    for (u32 i = 0; i < count; ++i) {
        if (items[i].kind > VANN_ITEM_NONE) {
            return 5;
        }
    }
    {
        KSchedGuard lock;
        if (!g.queue.open) {
            return 2;
        }
        if (g.queue.count + count > VANN_PB_QUEUE_MAX) {
            return 1;
        }
        for (u32 i = 0; i < count; ++i) {
            g.queue.items[(g.queue.head + g.queue.count) % VANN_PB_QUEUE_MAX] = items[i];
            ++g.queue.count;
        }
    }
    post_event(E_QUEUED);
    return 0;
}

void vann_post_playback_stop(VannDoneFn done) {
    void *p = msg_alloc_call(TASK_CP, stop_call, sizeof done);
    std::memcpy(p, &done, sizeof done);
    msg_post(TASK_CP);
}

void vann_set_tone_level(const u8 *record) {
    g_tone.level = step_level(VANN_TONE_LEVEL_DEFAULT, record[10]);
}
void vann_set_slot_volume(const u8 *record) { g_slot.level = step_level(0x7FFF, record[0]); }

void vann_pb_set_activity_hook(void (*hook)(u32 active)) { g.hook = hook; }

void vann_pb_init(void) {
    {
        KSchedGuard lock;
        g.queue = Queue{};
        g.queue.open = true;
    }
    g.state = S_IDLE;
    g.previous = S_IDLE;
    g.current_kind = kNoItem;
    g_tone = TonePlayer{};
    dsp_opcode_set_handler(VANN_DSP_SEGMENT_END, segment_end);
    dsp_opcode_set_handler(VANN_DSP_SLOT_PLAY_END, slot_end);
    vrec_init();
}

void vann_pb_deinit(void) {
    {
        KSchedGuard lock;
        g.queue.open = false;
        g.queue.count = 0;
    }
    dsp_opcode_set_handler(VANN_DSP_SEGMENT_END, nullptr);
    dsp_opcode_set_handler(VANN_DSP_SLOT_PLAY_END, nullptr);
    slot_release_events();
    delete_timers();
    g.state = S_IDLE;
    vrec_deinit();
}

u32 vann_pb_state(void) { return g.state; }
u16 vann_pb_tone_level(void) { return g_tone.level; }
u16 vann_pb_slot_level(void) { return g_slot.level; }

// ---- recorder interface -------------------------------------------------------------------------

void vrec_request_start(void) { rec_post(0); }
void vrec_request_stop(void) { rec_post(2); }
void vrec_request_end(void) { rec_post(4); }
u32 vrec_is_supported(void) { return 1; }
u32 vrec_time_available(void) {
    const u16 st = dsp_send_cmd37();
    return st == 1 || st == 3 ? 100 : 0;
}
u32 vrec_length(void) { return 0; }
u32 vrec_get_info(u8 *out) {
    std::memset(out, 0, VREC_INFO_BYTES);
    return 1;
}

void vrec_inhibit_take(s32 *token) {
    KSchedGuard lock;
    for (u32 i = 0; i < kRecTokens; ++i) {
        if (!g_rec.token_used[i]) {
            g_rec.token_used[i] = true;
            *token = static_cast<s32>(i);
            if (g_rec.tokens_out++ == 0) {
                g_rec.inhibited = 1;
                rec_post(6);
            }
            return;
        }
    }
    *token = -1;
}

void vrec_inhibit_give(s32 *token) {
    KSchedGuard lock;
    if (*token < 0 || *token >= static_cast<s32>(kRecTokens) ||
        !g_rec.token_used[static_cast<u32>(*token)]) {
        *token = -1;
        return;
    }
    g_rec.token_used[static_cast<u32>(*token)] = false;
    *token = -1;
    if (--g_rec.tokens_out == 0 && g_rec.initialised != 0) {
        g_rec.inhibited = 0;
        rec_post(7);
    }
}

void vrec_init(void) {
    g_rec = Recorder{};
    g_rec.timer = tmr_create_callback([] { rec_post(8); });
    if (g_rec.timer == nullptr) {
        evlog_record(VANN_REC_EVLOG_POOL, SYS_HERE(), 0, 0);
    }
    for (u16 op : {u16{83}, u16{84}, u16{85}}) {
        dsp_opcode_set_handler(op, rec_dsp_event);
    }
    g_rec.initialised = 1;
}

void vrec_deinit(void) {
    for (u16 op : {u16{83}, u16{84}, u16{85}}) {
        dsp_opcode_set_handler(op, nullptr);
    }
    if (g_rec.timer != nullptr) {
        tmr_delete(&g_rec.timer);
    }
    g_rec.initialised = 0;
}

u32 vrec_state(void) { return g_rec.state; }
