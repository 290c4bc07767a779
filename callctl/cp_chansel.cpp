// callctl/cp_chansel.cpp
#include "callctl/cp_chansel.h"

#include <cstring>

#include "callctl/chan_ctx.h"
#include "callctl/chan_record.h"
#include "callctl/cp_auth.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_site.h"
#include "callctl/cp_svc.h"
#include "callctl/sess.h"
#include "callctl/sess_mode.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/rf_band.h"
#include "radio_hw/rf_rxchan.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/nv_store.h"

namespace {

struct Selection {
    u16 channel;
    u8 flag;
    u8 settle_pending;  // a trunked selection not yet reported settled to the radio services
};
Selection g_sel{CHAN_NONE, 0, 0};

// A conventional selection waiting for the trunked site machine to give its site up.
struct HeldSelection {
    u8 held;
    u16 channel;
    u8 flag;
    u8 analogue;
};
HeldSelection g_held{};

void site_left(void) {
    if (g_held.held == 0) {
        return;  // a later trunked selection took its place
    }
    g_held.held = 0;
    (void)cp_request_conv_channel(g_held.channel, g_held.flag, g_held.analogue);
}

// A conventional channel: once no trunked site is held, through the call-processing services.
void conventional(u16 channel, u8 flag, u8 analogue) {
    g_held = HeldSelection{1, channel, flag, analogue};
    if (cp_site_give_up(site_left) != 0) {
        site_left();
    }
}

struct ModeClient {
    u32 mode;
    CpSessionDone done;
    u8 keep_type;
    u32 applied;  // the mode last applied; CP_MODES: none
};
ModeClient g_mode{0, nullptr, 0, CP_MODES};

struct ChannelClient {
    u32 unit_id;
    u16 talkgroup;
    u8 single_frequency;
    CpSessionDone done;
    u32 rx_frequency;
    u32 tx_frequency;
};
ChannelClient g_chan{};

struct BandOption {
    u16 value;
    u16 band12;
    u16 second;
};
BandOption g_band{};

void select_done(u32, u32) {}

ChannelRequest *new_request(u32 type) {
    auto *r = static_cast<ChannelRequest *>(mem_calloc(1, sizeof(ChannelRequest)));
    r->type = type;
    return r;
}

void free_request(ChannelRequest *request) {
    if (request != nullptr) {
        mem_free(request);
    }
}

// The P25 mode client.
ChannelRequest *mode_get_request(void) { return new_request(g_mode.mode == 0 ? 0 : 1); }

void mode_apply(ChannelRequest *) {
    P25ChannelState *s = cp_chanstate_modify();
    switch (g_mode.mode) {
    case 0:
        cp_subaudible_off();
        s->network_type = 1;
        break;
    case 1:
        if (g_mode.keep_type == 0) {
            s->network_type = 0;
        }
        if (s->talkgroup == 0) {
            s->talkgroup = cp_get_chan_group_address().talkgroup;
        }
        break;
    case 2:
        cp_subaudible_off();
        s->network_type = 2;
        s->digital_tx_current = 1;
        s->digital_tx_saved = 1;
        break;
    default:
        evlog_record(CP_EVLOG_MODE_RANGE, SYS_HERE(), g_mode.mode, 1);
        return;
    }
    g_mode.applied = g_mode.mode;
}

void mode_complete(ChannelRequest *) {
    CpSessionDone done = g_mode.done;
    g_mode.done = nullptr;
    if (done != nullptr) {
        done();
    }
}

const SessionClientOps kModeOps{nullptr, mode_get_request, mode_apply, mode_complete, nullptr,
                                free_request};

// The P25 channel client.
ChannelRequest *chan_get_request(void) {
    ChannelRequest *r = new_request(SESS_TYPE_TRUNKING);
    r->channel_mode = sess_get_channel_mode();
    r->rx_option1 = g_chan.single_frequency;
    r->rx_frequency = g_chan.rx_frequency;
    r->tx_present = 1;
    r->tx_frequency = g_chan.tx_frequency;
    r->tx_level = sess_get_tx_level();
    return r;
}

void chan_apply(ChannelRequest *) {
    P25ChannelState *s = cp_chanstate_modify();
    s->site_wacn = 1;
    s->site_system_id = 1;
    s->site_nac = 1;
    s->site_flag = 1;
    s->inbound_retry_limit = 2;
    s->tx_algid = 0x80;
    s->tx_keyid = 0;
    s->option_flags = 1;
    s->rx_source_unit = 0;
    s->selected_call_kind = 1;
    s->own_unit_id = g_chan.unit_id;
    s->talkgroup = g_chan.talkgroup;
}

void chan_complete(ChannelRequest *) {
    CpSessionDone done = g_chan.done;
    g_chan.done = nullptr;
    if (done != nullptr) {
        done();
    }
}

const SessionClientOps kChanOps{nullptr, chan_get_request, chan_apply, chan_complete, nullptr,
                                free_request};

struct ChannelSessionArgs {
    u32 unit_id;
    u16 talkgroup;
    u8 single_frequency;
    CpSessionDone done;
};

void channel_session_run(void *payload) {
    ChannelSessionArgs a;
    std::memcpy(&a, payload, sizeof a);
    g_chan = ChannelClient{a.unit_id, a.talkgroup, a.single_frequency, a.done,
                           sess_get_rx_frequency(), sess_get_tx_frequency()};
    cp_chanstate_modify()->network_type = 0;
    const u32 r = sess_claim(SESS_CLAIM, &kChanOps);
    if (r != 0) {
        evlog_record(CP_EVLOG_MODE_CLAIM, SYS_HERE(), 0xFF, r);
    }
}

struct ModeSessionArgs {
    u32 mode;
    CpSessionDone done;
};
void mode_session_run(void *payload) {
    ModeSessionArgs a;
    std::memcpy(&a, payload, sizeof a);
    (void)cp_start_mode_session(a.mode, a.done);
}

u32 start_mode(u32 mode, CpSessionDone done, u8 keep_type) {
    if (mode >= CP_MODES) {
        evlog_record(CP_EVLOG_MODE_RANGE, SYS_HERE(), mode, 0);
        return 2;
    }
    // The session switches to the mode of the request type: 0 for mode 0, 1 (P25 conventional)
    // for modes 1 and 2. A mode nobody registered would stop the session.
    if (sess_get_mode_ops(mode == 0 ? 0 : 1) == nullptr) {
        evlog_record(CP_EVLOG_MODE_CLAIM, SYS_HERE(), mode, 0xFF);
        return 2;
    }
    g_mode.mode = mode;
    g_mode.done = done;
    g_mode.keep_type = keep_type;
    const u32 r = sess_claim(SESS_HANDOVER, &kModeOps);
    if (r != 0) {
        g_mode.done = nullptr;
        evlog_record(CP_EVLOG_MODE_CLAIM, SYS_HERE(), mode, r);
    }
    return r;
}

void select_step_run(void *payload) { cp_chan_select_step(*static_cast<const u8 *>(payload)); }

u16 band_nv_value(void) {
    u8 b[2] = {};
    (void)nv_read(NV_ITEM_BAND_OPTION, b, sizeof b);
    return static_cast<u16>(b[0] << 8 | b[1]);
}

}  // namespace

void cp_select_p25_channel(TaskMessage *message) {
    ChanSelectMsg m{};
    std::memcpy(&m, message, message->length < sizeof m ? message->length : sizeof m);
    g_sel = Selection{m.channel, m.flag, 0};
    if (m.pre_flag != 0) {
        sess_level_override_clear();
    }
    if (!db_is_open(1)) {
        fatal(1, m.channel, SYS_HERE());
    }
    // The channel comes from the programmed configuration: one it does not hold whole (the
    // channel, its fields, its network) is refused.
    if (!chan_channel_programmed(m.channel)) {
        msg_send_byte(TASK_PERS, CHAN_NOTE_REFUSED, 0);
        return;
    }
    const u16 type = cfg_channel_network_type(m.channel);
    switch (type) {
    case 3: {
        g_held.held = 0;
        u16 network = 0;
        (void)cfg_channel_network_index(m.channel, &network);
        // Settled once the site machine holds a control channel of the network (step 1), or at
        // once when it is on the network already (step 0).
        g_sel.settle_pending = 1;
        cp_post_site_select(network, m.channel);
        // The channel context follows: the trunked services read the network and the radio's
        // identity on it from there.
        chan_post_apply_for_channel(m.channel);
        break;
    }
    case 0:
    case 2:
    case 6:
        conventional(m.channel, m.flag, 0);
        break;
    case 1:
        conventional(m.channel, m.flag, 1);
        break;
    default:
        evlog_record_input(CP_EVLOG_SELECT, SYS_HERE(), m.channel, type);
        msg_send_byte(TASK_PERS, CHAN_NOTE_REFUSED, 0);
        return;
    }
    // The unit authentication responder reads the identity it answers for from the channel.
    cp_auth_post_identity(m.channel);
}

void cp_prepare_conv_request(u16 channel, u8 flag) {
    if (channel == CHAN_NONE) {
        return;
    }
    (void)cp_request_conv_channel(channel, flag, cfg_channel_network_type(channel) == 1 ? 1 : 0);
}

u32 cp_request_conv_channel(u16 channel, u8 flag, u8 analogue) {
    const CpSvcSelect params{channel, select_done, flag, analogue};
    return cp_svc_submit(CP_SVC_SELECT, &params);
}

u16 cp_get_selected_p25_channel(void) { return g_sel.channel; }

void cp_post_chan_select_step(u8 step) {
    void *p = msg_alloc_call(TASK_CP, select_step_run, sizeof step);
    std::memcpy(p, &step, sizeof step);
    msg_post(TASK_CP);
}

void cp_chan_select_step(u8 step) {
    if (step != 0) {
        // The site machine acquired a control channel: a trunked selection that started the
        // search is settled now (once; later acquisitions of the same selection are not).
        if (g_sel.settle_pending != 0) {
            g_sel.settle_pending = 0;
            chan_post_settled();
        }
        return;
    }
    g_sel.settle_pending = 0;
    cp_set_chan_channel(g_sel.channel);
    cp_set_chan_group_address(cp_read_group_address(g_sel.channel));
    cp_site_start_stopped_hunt();
    chan_post_settled();
}

void cp_post_channel_session(u32 unit_id, u16 talkgroup, u8 single_frequency, CpSessionDone done) {
    const ChannelSessionArgs a{unit_id, talkgroup, single_frequency, done};
    void *p = msg_alloc_call(TASK_CP, channel_session_run, sizeof a);
    std::memcpy(p, &a, sizeof a);
    msg_post(TASK_CP);
}

void cp_post_mode_session(u32 mode, CpSessionDone done) {
    const ModeSessionArgs a{mode, done};
    void *p = msg_alloc_call(TASK_CP, mode_session_run, sizeof a);
    std::memcpy(p, &a, sizeof a);
    msg_post(TASK_CP);
}

u32 cp_request_p25_mode(u32 mode) { return cp_start_mode_session(mode, nullptr); }
u32 cp_start_mode_session(u32 mode, CpSessionDone done) { return start_mode(mode, done, 0); }
u32 cp_start_mode_session_keep_type(u32 mode, CpSessionDone done) {
    return start_mode(mode, done, 1);
}
u32 cp_mode_session_mode(void) { return g_mode.applied; }

void cp_subaudible_off(void) {
    // The subaudible transmitter and receiver are configured with an all-zero setting once the
    // subaudible signalling takes a configuration.
}

void cp_set_chanstate_talkgroup(const u16 *talkgroup) {
    cp_chanstate_modify()->talkgroup = *talkgroup;
}
void cp_set_chanstate_byte(const u8 *value) { cp_chanstate_modify()->channel_byte = *value; }

void cp_band_option_init(void) {
    rf_set_chan_hook(cp_band_option_hook);
    const u32 variant = rf_get_hw_variant();
    if (variant != 12 && variant != 15) {
        return;
    }
    g_band.value = band_nv_value();
    g_band.band12 = variant == 12 ? 1 : 0;
    g_band.second = variant == 12 ? 1 : 0;
    dsp_send_cmd119(g_band.band12, g_band.second, g_band.value);
}

void cp_band_option_hook(u32 frequency, u32) {
    if (rf_get_hw_variant() != 15) {
        return;
    }
    const u16 band12 = rf_band_class_of_freq(frequency) == 12 ? 1 : 0;
    const u16 value = g_band.second == 1 ? band_nv_value() : 0;
    if (band12 != g_band.band12 || value != g_band.value) {
        g_band.band12 = band12;
        g_band.value = value;
        dsp_send_cmd119(g_band.band12, g_band.second, g_band.value);
    }
}

void cp_band_option_store(u16 value) {
    g_band.value = value;
    if (!nv_begin()) {
        return;
    }
    const u8 b[2] = {static_cast<u8>(value >> 8), static_cast<u8>(value)};
    nv_write(NV_ITEM_BAND_OPTION, b, sizeof b);
    nv_end(nullptr);
}

void cp_chansel_reset_for_tests(void) {
    g_sel = Selection{CHAN_NONE, 0, 0};
    g_held = HeldSelection{};
    g_mode = ModeClient{0, nullptr, 0, CP_MODES};
    g_chan = ChannelClient{};
    g_band = BandOption{};
}
