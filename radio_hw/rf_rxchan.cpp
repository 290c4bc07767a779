// radio_hw/rf_rxchan.cpp
#include "radio_hw/rf_rxchan.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_band.h"
#include "radio_hw/rf_fe.h"
#include "radio_hw/rf_level.h"
#include "radio_hw/rf_lock.h"
#include "radio_hw/rf_ref.h"
#include "radio_hw/rf_start.h"
#include "radio_hw/rf_sup.h"
#include "radio_hw/rf_thr.h"
#include "radio_hw/rf_txchan.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

struct RfRxChannel {
    u32 magic;       // RF_CHANNEL_MAGIC while in use
    u8 changed;      // parameters changed since the channel was last applied
    u8 built;        // setup and image reflect the parameters
    RfRxParams params;
    RfRxSetup setup;
    FpgaImage image;  // the receive bank image of the setup
};

namespace {

enum : u32 { TARGET_IDLE = 0, TARGET_PRIMARY = 1, TARGET_JOB = 2 };
enum : u32 { KIND_PRIMARY_START = 0, KIND_PRIMARY_STOP = 1, KIND_JOB_START = 2, KIND_JOB_STOP = 3 };

// Action by target state and request kind: 0 accept, 1 refuse {6, 4}, 2 refuse {6, 5}.
constexpr u8 kAction[3][4] = {
    //  primary start  primary stop  job start  job stop
    {0, 1, 0, 1},  // 0 idle
    {0, 0, 0, 1},  // 1 primary
    {2, 2, 0, 0},  // 2 job
};

struct ActiveRequest {
    u8 start;  // still to be applied
    u8 busy;   // in progress: waits for a receive sequencer event
    u32 target;
    RfRxChannel *handle;
    RfRxCallback callback;
};
struct PendingRequest {
    u8 valid;
    u8 busy;
    u32 target;
    RfRxChannel *handle;
    RfRxCallback callback;
};

struct Arbiter {
    ActiveRequest active;
    PendingRequest pending;
    u32 primary_on;
    RfRxChannel *primary;
    u32 job_on;
    RfRxChannel *job;
    u8 seq_busy;  // the receive sequencer reports state 3
    RfRxChannel *current;
    RfRxCallback state2_waiter;
    u8 quiet;
    u8 started;
    RfChanHook hook;
};

struct Profiles {
    u16 words[2 * RF_RX_PROFILES];
    u32 profile;  // selected profile
    u32 sub;      // selected sub-index
};

RfRxChannel g_pool[RF_RXCHAN_POOL];
Arbiter g_arb;
Profiles g_prof;

// The first argument of DSP command 150 by profile.
constexpr u16 kProfileCmd150[RF_RX_PROFILES] = {1, 2, 4, 3};
constexpr u16 kProfileDefaults[RF_RX_PROFILES] = {2500, 4000, 5000, 4000};
constexpr u32 RF_CFG_PROFILE_CMD9 = 0x002E00;
constexpr u32 RF_CFG_PROFILE_CMD8 = 0x002E01;
constexpr u32 PROFILE_CMD9_NUM = 42000;
constexpr u32 PROFILE_CMD9_DEN = 10000;
constexpr u32 PROFILE_CMD8_NUM = 32575000;

bool valid(const RfRxChannel *ch) { return ch != nullptr && ch->magic == RF_CHANNEL_MAGIC; }

void answer(RfRxCallback callback, RfRxChannel *handle, u32 code, u32 status) {
    if (callback == nullptr) {
        return;
    }
    const RfRxRequestResult result{handle, code, status};
    callback(&result, nullptr);
}

void build(RfRxChannel *ch) {
    const RfRxSetupParams p{ch->params.frequency, ch->params.harmonic, ch->params.bit16};
    rf_rx_setup_build(&p, &ch->setup);
    rf_rx_image_build(&ch->setup, ch->image);
    ch->built = 1;
}

// Run: start the request in the active slot, or take up the pending one.
void run(void) {
    Arbiter &a = g_arb;
    if (a.active.busy == 0 && a.pending.valid != 0) {
        a.active = {a.pending.valid, a.pending.busy, a.pending.target, a.pending.handle,
                    a.pending.callback};
        a.pending = {};
    }
    if (a.active.start == 0) {
        return;
    }
    u32 switched = 0;
    s32 line = 0;
    switch (a.active.target) {
    case TARGET_PRIMARY:
        rf_rxchan_apply(a.primary);
        switched = rf_fe_path_on();
        line = RF_ARB_EVLOG_PATH_PRIMARY;
        break;
    case TARGET_JOB:
        rf_rxchan_apply(a.job);
        switched = rf_fe_path_on();
        line = RF_ARB_EVLOG_PATH_JOB;
        break;
    default:
        switched = rf_fe_path_off();
        line = RF_ARB_EVLOG_PATH_OFF;
        break;
    }
    if (switched == 0 && a.quiet == 0) {
        evlog_record(line, SYS_HERE(), a.active.target, 0);
    }
    a.active.start = 0;
    a.active.busy = 1;
}

u32 target_now(void) {
    if (g_arb.job_on != 0) {
        return TARGET_JOB;
    }
    return g_arb.primary_on != 0 ? TARGET_PRIMARY : TARGET_IDLE;
}

void refuse(u8 action, RfRxChannel *handle, RfRxCallback callback) {
    answer(callback, handle, RF_RX_REFUSED, action == 1 ? 4 : 5);
}

struct KindPayload {
    u32 kind;
    RfRxChannel *handle;
    RfRxCallback callback;
};

void kind_entry(void *payload) {
    KindPayload p;
    std::memcpy(&p, payload, sizeof p);
    if (p.kind == KIND_PRIMARY_START || p.kind == KIND_JOB_START) {
        rf_stats_reset(RF_STATS_RX_ON);
    }
    if (!valid(p.handle)) {
        answer(p.callback, p.handle, RF_RX_INVALID, 1);
        return;
    }
    if (p.kind == KIND_PRIMARY_START && p.handle->params.frequency == 0) {
        answer(p.callback, p.handle, RF_RX_INVALID, 7);
        return;
    }
    switch (p.kind) {
    case KIND_PRIMARY_START:
        g_arb.primary = p.handle;
        g_arb.primary_on = 1;
        break;
    case KIND_PRIMARY_STOP:
        g_arb.primary = p.handle;
        g_arb.primary_on = 0;
        break;
    case KIND_JOB_START:
        g_arb.job = p.handle;
        g_arb.job_on = 1;
        break;
    default:
        g_arb.job = p.handle;
        g_arb.job_on = 0;
        break;
    }
    rf_arbiter_submit(p.kind, p.handle, p.callback);
}

void post_kind(u32 kind, RfRxChannel *channel, RfRxCallback callback) {
    const KindPayload p{kind, channel, callback};
    void *payload = msg_alloc_call(TASK_IO_HI, kind_entry, sizeof p);
    std::memcpy(payload, &p, sizeof p);
    msg_post(TASK_IO_HI);
}

struct ConfigurePayload {
    RfRxChannel *handle;
    RfRxCallback callback;
    RfRxParams params;
};

void configure_run(void *payload) {
    ConfigurePayload p;
    std::memcpy(&p, payload, sizeof p);
    const u32 done = rf_rxchan_set_params(p.handle, &p.params);
    if (p.callback != nullptr) {
        const RfRxRequestResult result{p.handle, RF_RX_CONFIGURED, done != 0 ? 0u : 1u};
        p.callback(&result, &p.params);
    }
}

void state2_wait_run(void *payload) {
    RfRxCallback callback;
    std::memcpy(&callback, payload, sizeof callback);
    if (g_arb.state2_waiter != nullptr) {
        evlog_record(RF_ARB_EVLOG_WAITER, SYS_HERE(), 0, 0);
        return;
    }
    if (rf_fpga_reg5_state_is2() != 0) {
        answer(callback, nullptr, RF_RX_DONE_ON, 0);
        return;
    }
    g_arb.state2_waiter = callback;
}

// Completes the active request with (code, 0) when its handle is still valid.
void complete_active(u32 code) {
    ActiveRequest &act = g_arb.active;
    if (valid(act.handle) && act.callback != nullptr) {
        const RfRxCallback callback = act.callback;
        act.callback = nullptr;
        answer(callback, act.handle, code, 0);
    }
}

u16 read_profile_word(u32 id, u32 instance, bool *ok) {
    const u16 inst = static_cast<u16>(instance);
    if (!db_has_instance(nullptr, id, inst) || db_field_element_count(nullptr, id, inst) != 1) {
        *ok = false;
        return 0;
    }
    u16 value = 0;
    db_read_array(nullptr, id, inst, 1, DB_OUT_16, &value, false);
    return value;
}

// The current channel, when there is one, for the instrumentation operations.
RfRxChannel *current_channel(void) { return valid(g_arb.current) ? g_arb.current : nullptr; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Channel objects.

RfRxChannel *rf_rxchan_create(const RfRxParams *params) {
    KSchedGuard pool_lock;
    for (RfRxChannel &ch : g_pool) {
        if (ch.magic == RF_CHANNEL_MAGIC) {
            continue;
        }
        ch = RfRxChannel{};
        ch.magic = RF_CHANNEL_MAGIC;
        ch.changed = 1;
        if (params != nullptr) {
            ch.params = *params;
        }
        return &ch;
    }
    return nullptr;
}

void rf_rxchan_invalidate(RfRxChannel *channel) {
    KSchedGuard pool_lock;
    if (valid(channel)) {
        channel->magic = 0;
    }
}

u32 rf_rxchan_set_params(RfRxChannel *channel, const RfRxParams *params) {
    if (!valid(channel)) {
        return 0;
    }
    channel->params = *params;
    build(channel);
    channel->changed = 1;
    if (g_arb.hook != nullptr) {
        g_arb.hook(params->frequency, 0);
    }
    return 1;
}

void rf_rxchan_configure(RfRxChannel *channel, RfRxCallback callback, u32 frequency, u32 type,
                         u32 sub_index, u32 flags) {
    ConfigurePayload p{};
    p.handle = channel;
    p.callback = callback;
    p.params.frequency = frequency;
    p.params.type = type;
    p.params.sub_index = sub_index;
    p.params.harmonic = (flags & RF_RXCHAN_FLAG_HARMONIC) != 0 ? 1 : 0;
    p.params.bit16 = (flags & RF_RXCHAN_FLAG_BIT16) != 0 ? 1 : 0;
    void *payload = msg_alloc_call(TASK_IO_HI, configure_run, sizeof p);
    std::memcpy(payload, &p, sizeof p);
    msg_post(TASK_IO_HI);
}

u32 rf_rxchan_get_frequency(const RfRxChannel *channel) {
    if (valid(channel)) {
        return channel->params.frequency;
    }
    const RfRxChannel *cur = g_arb.current;
    return valid(cur) ? cur->params.frequency : 0;
}

s32 rf_rxchan_get_ref_offset(const RfRxChannel *channel) {
    if (!valid(channel) || channel->built == 0) {
        return 0;
    }
    return rf_ref_offset_of_part(&channel->setup.fe.ref);
}

void rf_set_chan_hook(RfChanHook hook) { g_arb.hook = hook; }

void rf_rxchan_apply(RfRxChannel *channel) {
    if (!valid(channel) || (channel == g_arb.current && channel->changed == 0)) {
        return;
    }
    if (channel->built == 0) {
        build(channel);
    }
    const RfRxParams &p = channel->params;
    rf_fe_rx_apply(&channel->setup, channel->image, p.frequency);
    rf_meas_set_frequency(p.frequency);
    if (p.sub_index <= RF_RX_SUB_MAX) {
        rf_rx_profile_select_sub(p.type, p.sub_index, p.frequency);
    } else {
        rf_rx_profile_select(p.type, p.frequency);
    }
    channel->changed = 0;
    g_arb.current = channel;
}

// ---------------------------------------------------------------------------------------------
// Requests.

void rf_post_chan_request(RfRxChannel *channel, RfRxCallback callback) {
    post_kind(KIND_PRIMARY_START, channel, callback);
}
void rf_post_chan_release(RfRxChannel *channel, RfRxCallback callback) {
    post_kind(KIND_PRIMARY_STOP, channel, callback);
}
void rf_post_job_request(RfRxChannel *channel, RfRxCallback callback) {
    post_kind(KIND_JOB_START, channel, callback);
}
void rf_post_job_release(RfRxChannel *channel, RfRxCallback callback) {
    post_kind(KIND_JOB_STOP, channel, callback);
}

void rf_post_rx_state2_wait(RfRxCallback callback) {
    void *payload = msg_alloc_call(TASK_IO_HI, state2_wait_run, sizeof callback);
    std::memcpy(payload, &callback, sizeof callback);
    msg_post(TASK_IO_HI);
}

u32 rf_fpga_reg5_state_is2(void) { return fpga_read_field(5, 3, 0) == 2 ? 1 : 0; }
u32 rf_fpga_reg5_state_is1(void) { return fpga_read_field(5, 3, 0) == 1 ? 1 : 0; }

void rf_arbiter_submit(u32 kind, RfRxChannel *handle, RfRxCallback callback) {
    Arbiter &a = g_arb;
    if (kind > KIND_JOB_STOP) {
        evlog_record(RF_ARB_EVLOG_ACTION_IDLE, SYS_HERE(), kind, 0);
        return;
    }
    const u32 target = target_now();
    if (a.active.busy == 0) {
        const u8 action = a.active.target <= TARGET_JOB ? kAction[a.active.target][kind] : 0xFF;
        if (action == 1 || action == 2) {
            refuse(action, handle, callback);
        } else if (action == 0 && a.seq_busy != 0) {
            // The sequencer is still switching: the path goes off first, and the request starts
            // on the sequencer's next event.
            a.active.target = TARGET_IDLE;
            a.active.handle = nullptr;
            a.active.callback = nullptr;
            a.active.busy = 1;
            a.pending = {1, 1, target, handle, callback};
            a.active.start = 1;
            run();
        } else if (action == 0) {
            a.active = {1, 1, target, handle, callback};
            run();
        } else {
            evlog_record(RF_ARB_EVLOG_ACTION_IDLE, SYS_HERE(), a.active.target, kind);
        }
        return;
    }
    if (a.pending.valid == 0) {
        const u8 action = a.active.target <= TARGET_JOB ? kAction[a.active.target][kind] : 0xFF;
        if (action == 1 || action == 2) {
            refuse(action, handle, callback);
        } else if (action == 0) {
            a.pending = {1, 1, target, handle, callback};
        } else {
            evlog_record(RF_ARB_EVLOG_ACTION_BUSY, SYS_HERE(), a.active.target, kind);
        }
        return;
    }
    const u8 action = a.pending.target <= TARGET_JOB ? kAction[a.pending.target][kind] : 0xFF;
    if (action == 1 || action == 2) {
        refuse(action, handle, callback);
    } else if (action == 0) {
        const PendingRequest displaced = a.pending;
        a.pending = {1, 1, target, handle, callback};
        answer(displaced.callback, displaced.handle, RF_RX_DISPLACED, 5);
    } else {
        evlog_record(RF_ARB_EVLOG_ACTION_PENDING, SYS_HERE(), a.pending.target, kind);
    }
}

// ---------------------------------------------------------------------------------------------
// Receive sequencer events (IO_HI).

void rf_arbiter_on_rx_state1(void *) {
    g_arb.seq_busy = 0;
    complete_active(RF_RX_DONE_IDLE);
    g_arb.active.busy = 0;
    run();
}

void rf_arbiter_on_rx_state2(void *) {
    rf_lock_poll_start_rx();
    g_arb.seq_busy = 0;
    complete_active(RF_RX_DONE_ON);
    if (g_arb.state2_waiter != nullptr) {
        const RfRxCallback waiter = g_arb.state2_waiter;
        g_arb.state2_waiter = nullptr;
        answer(waiter, nullptr, RF_RX_DONE_ON, 0);
    }
    g_arb.active.busy = 0;
    run();
}

void rf_arbiter_on_rx_state3(void *) { g_arb.seq_busy = 1; }

// ---------------------------------------------------------------------------------------------
// Receive profiles.

void rf_rx_profile_load(void) {
    u16 *w = g_prof.words;
    bool ok = true;
    if (db_is_open(0)) {
        for (u32 p = 0; p < RF_RX_PROFILES - 1; ++p) {
            w[RF_RX_PROFILES + p] = read_profile_word(RF_CFG_PROFILE_CMD9, p, &ok);
            w[p] = read_profile_word(RF_CFG_PROFILE_CMD8, p, &ok);
        }
        w[RF_RX_PROFILES - 1] = 4000;
        w[2 * RF_RX_PROFILES - 1] = 4000;
        if (!ok) {
            // A patched configuration without these words must not stop the radio: the defaults
            // serve, as with a closed database.
            evlog_record(RF_ARB_EVLOG_PROFILE_CFG, SYS_HERE(), 0x2E, 0);
        }
    }
    if (!db_is_open(0) || !ok) {
        for (u32 p = 0; p < RF_RX_PROFILES; ++p) {
            w[p] = kProfileDefaults[p];
            w[RF_RX_PROFILES + p] = kProfileDefaults[p];
        }
    }
    for (u32 p = 0; p < RF_RX_PROFILES; ++p) {
        w[RF_RX_PROFILES + p] =
            static_cast<u16>(static_cast<u32>(w[RF_RX_PROFILES + p]) * PROFILE_CMD9_NUM /
                             PROFILE_CMD9_DEN);
        w[p] = w[p] == 0 ? u16{0} : static_cast<u16>(PROFILE_CMD8_NUM / w[p]);
    }
}

u16 rf_rx_profile_word(u32 index) { return index < 2 * RF_RX_PROFILES ? g_prof.words[index] : 0; }

u32 rf_rx_profile_for_type(u32 type, u32 frequency) {
    if (type == 1) {
        return rf_rx_profile_for_freq(frequency);
    }
    return type == 2 ? 2 : 0;
}

void rf_rx_profile_apply(u32 profile, u32 sub) {
    if (profile >= RF_RX_PROFILES || sub > RF_RX_SUB_MAX) {
        return;
    }
    dsp_send_cmd150(kProfileCmd150[profile], static_cast<u16>(sub));
    dsp_send_cmd8(sub != 0 ? RF_RX_SUB_CMD8_WORD : g_prof.words[profile]);
}

void rf_rx_profile_select(u32 type, u32 frequency) {
    g_prof.profile = rf_rx_profile_for_type(type, frequency);
    rf_rx_profile_apply(g_prof.profile, g_prof.sub);
}

void rf_rx_profile_select_sub(u32 type, u32 sub, u32 frequency) {
    g_prof.profile = rf_rx_profile_for_type(type, frequency);
    g_prof.sub = sub;
    rf_rx_profile_apply(g_prof.profile, g_prof.sub);
}

void rf_set_rx_subindex(u32 sub) {
    if (RfRxChannel *cur = current_channel()) {
        cur->params.sub_index = sub;
    }
    g_prof.sub = sub;
    rf_rx_profile_apply(g_prof.profile, sub);
}

void rf_rxchan_set_type(u32 type, u32 frequency) {
    if (RfRxChannel *cur = current_channel()) {
        cur->params.type = type;
    }
    rf_rx_profile_select(type, frequency);
}

void rf_rxchan_set_type_sub(u32 type, u32 sub, u32 frequency) {
    if (RfRxChannel *cur = current_channel()) {
        cur->params.type = type;
        cur->params.sub_index = sub;
    }
    rf_rx_profile_select_sub(type, sub, frequency);
}

void rf_send_profile_word(u32 index) {
    if (index < RF_RX_PROFILES) {
        dsp_send_cmd9(g_prof.words[RF_RX_PROFILES + index]);
    }
}

// ---------------------------------------------------------------------------------------------
// Start and stop.

void rf_arbiter_init(void) {
    rf_det_init();
    rf_thr_tables_load();
    rf_gain_table_load();
    const RfChanHook hook = g_arb.hook;
    g_arb = Arbiter{};
    g_arb.hook = hook;
    fpga_write_field(4, 1, 1, 0);
    rf_stats_ops().create(RF_STATS_ENTRIES);
    fpga_set_rx_event_handlers({.state1 = rf_arbiter_on_rx_state1,
                                .state2or5 = rf_arbiter_on_rx_state2,
                                .state3 = rf_arbiter_on_rx_state3});
    g_arb.quiet = 0;
    g_arb.started = 1;
}

void rf_arbiter_stop(void) {
    if (g_arb.started != 0) {
        g_arb.quiet = 1;
    }
    rf_stats_ops().destroy();
    rf_mon_list_destroy();  // under the scheduler lock, which it takes itself
}

void rf_rx_rearm(void) {
    rf_meas_thresholds_stop();
    fpga_level_set(0, 0);
    rf_meas_reporting_on();
}

u32 rf_hold_active(void) { return rfseq_hold_mask() != 0 ? 1 : 0; }

// ---------------------------------------------------------------------------------------------
// Instrumentation on the current channel.

u32 rf_chan_set_harmonic(u32 on) {
    RfRxChannel *cur = current_channel();
    if (cur == nullptr) {
        return 0;
    }
    cur->params.harmonic = on != 0 ? 1 : 0;
    const u32 ok = rf_fe_rx_set_harmonic(cur->params.harmonic, &cur->setup, cur->image);
    rf_fe_strobe_gain();
    return ok;
}

u32 rf_chan_set_harmonic_from_raster(void) {
    RfRxChannel *cur = current_channel();
    return cur == nullptr ? 0 : rf_chan_set_harmonic(rf_freq_on_raster(cur->params.frequency));
}

u32 rf_chan_set_bit16(u32 on) {
    RfRxChannel *cur = current_channel();
    if (cur == nullptr) {
        return 0;
    }
    cur->params.bit16 = on != 0 ? 1 : 0;
    const u32 ok = rf_fe_rx_set_bit16(cur->params.bit16, &cur->setup, cur->image);
    rf_fe_strobe_gain();
    return ok;
}

u32 rf_chan_set_fpga_value(u32 value) {
    RfRxChannel *cur = current_channel();
    if (cur == nullptr) {
        return 0;
    }
    const u32 ok = rf_fe_rx_set_gain(static_cast<u8>(value), &cur->setup, cur->image);
    rf_fe_strobe_gain();
    return ok;
}

u32 rf_chan_get_fpga_value(u32 *value) {
    RfRxChannel *cur = current_channel();
    if (cur == nullptr || value == nullptr) {
        return 0;
    }
    *value = rf_fe_rx_get_gain(&cur->setup);
    return 1;
}

RfArbiterView rf_arbiter_view_for_tests(void) {
    const Arbiter &a = g_arb;
    return {a.active.busy,   a.active.start,    a.active.target, a.active.handle,
            a.pending.valid, a.pending.target,  a.pending.handle, a.seq_busy,
            a.current};
}
