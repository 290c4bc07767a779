// callctl/chan_record.cpp
#include "callctl/chan_record.h"

#include <cstring>

#include "callctl/chan_act.h"
#include "callctl/chan_seq.h"
#include "callctl/cp_chansel.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_conv_sm.h"
#include "callctl/cp_task.h"
#include "callctl/cp_vdata.h"
#include "callctl/dsp_rxtx.h"
#include "callctl/dtmf_tx.h"
#include "callctl/p25rx_events.h"
#include "callctl/p25sig_ops.h"
#include "callctl/scan_engine.h"
#include "callctl/sess_mode.h"
#include "features/signalling/sibt.h"
#include "features/signalling/systab.h"
#include "features/signalling/twin.h"
#include "features/signalling/vdata.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/rf_band.h"
#include "radio_hw/rf_level.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"

namespace {

// Channel fields (database 1 record 5).
constexpr u32 F_TX_FREQ = 0x1050F;
constexpr u32 F_RX_FREQ = 0x10510;
constexpr u32 F_NETWORK = 0x10518;
constexpr u32 F_TX_LEVEL = 0x10519;
constexpr u32 F_RASTER_INVERT = 0x10501;
constexpr u32 F_OPT_02 = 0x10502;
constexpr u32 F_MODE = 0x10511;
constexpr u32 F_RX_OPT2 = 0x10504;
constexpr u32 F_OPT_07 = 0x10507;
constexpr u32 F_OPT_08 = 0x10508;
constexpr u32 F_OPT_1D = 0x1051D;
constexpr u32 F_TX_CONTEXT = 0x10512;
constexpr u32 F_RX_NAC = 0x10522;
constexpr u32 F_TX_NAC = 0x10523;
constexpr u32 F_MODULATION = 0x10526;
// Network fields (records 200 and 21, the trunked identity 230 and 229).
constexpr u32 F_UNIT_ID = 0x1C801;
constexpr u32 F_FLAG_F = 0x1C806;
constexpr u32 F_RX_FILTER = 0x1C814;
constexpr u32 F_MODE_WORD = 0x1C815;
constexpr u32 F_NET_PARAM0 = 0x1C816;
constexpr u32 F_HANG_A = 0x1C824;
constexpr u32 F_HANG_B = 0x1C825;
constexpr u32 F_TRUNK_PARAM_B = 0x1C834;
constexpr u32 F_MDC_COEXIST = 0x11541;
constexpr u32 F_MDC_HOLD = 0x11545;
constexpr u32 F_RX_MODE = 0x11500;
constexpr u32 F_FLAG_B = 0x11560;
constexpr u32 F_TRUNK_OPTION = 0x1E500;
constexpr u32 F_RETRY_LIMIT = 0x1E501;
constexpr u32 F_SYSTEM_ID = 0x1E600;
constexpr u32 F_WACN = 0x1E601;
constexpr u32 F_TRUNK_MODULATION = 0x1E606;
constexpr u32 F_TRUNK_PARAM_A = 0x1E60A;
constexpr u32 F_TRUNK_TIME = 0x1E61D;

constexpr u32 NET_DIGITAL = 0, NET_ANALOGUE = 1, NET_MIXED = 2, NET_TRUNKED = 3, NET_RUNTIME = 6;

struct Manager {
    u16 requested;
    u8 select_flag;
    u8 test_mode;  // the test personality's channel flag
    const ChanCallbacks *current;
    const ChanCallbacks *previous;
    u16 loaded_channel;
    u16 loaded_network;
    u32 loaded_tx_frequency;
    u8 no_freq_rule;
    u8 conv_start_pending;
};
Manager g{CHAN_NONE, 0, 0, nullptr, nullptr, CHAN_NONE, 0, 0, 0, 0};

ChannelRecord g_cache[CHAN_CACHE_MAX];
u32 g_cache_count;

struct P25Layer {
    P25ChannelConfig config;
    u8 loaded;
};
P25Layer g_p25{};

u8 g_subaud[CHAN_SUBAUD_ENTRIES * CHAN_SUBAUD_ENTRY_BYTES];
ChanManagerView g_view{};

ChannelRecord *record_of(ChannelRequest *request) {
    // The request is the record's first member.
    return reinterpret_cast<ChannelRecord *>(request);
}

// The channel's own fields, each one element. A channel whose programming lacks one, or gives
// one another count, is refused at its selection (chan_channel_programmed).
constexpr u32 kChannelFields[] = {F_TX_FREQ, F_RX_FREQ,  F_NETWORK, F_TX_LEVEL,  F_RASTER_INVERT,
                                  F_OPT_02,  F_MODE,     F_RX_OPT2, F_OPT_07,    F_OPT_08,
                                  F_OPT_1D,  F_TX_CONTEXT, F_RX_NAC, F_TX_NAC,   F_MODULATION};

bool channel_field_usable(u32 id, u16 channel) {
    return db_has_instance(nullptr, id, channel) &&
           db_field_element_count(nullptr, id, channel) == 1;
}

// A field of the channel, which must hold exactly one element; one that does not reads 0,
// recorded (a channel loaded without its selection's check, e.g. from the cache of a
// configuration replaced since).
u32 channel_field(u32 id, u16 channel) {
    if (!channel_field_usable(id, channel)) {
        evlog_record_input(CHAN_EVLOG_CHANNEL_FIELD, SYS_HERE(), id, channel);
        return 0;
    }
    return db_read_field(nullptr, id, channel, 0, 32, false, false);
}

// A network field; a configuration without it reads 0.
u32 net_field(u32 id, u16 instance) {
    if (!db_has_instance(nullptr, id, instance) ||
        db_field_element_count(nullptr, id, instance) == 0) {
        return 0;
    }
    return db_read_field(nullptr, id, instance, 0, 32, false, false);
}

u8 flag(u32 value) { return value != 0 ? 1 : 0; }

bool scan_owns(void) { return scan_owns_receiver() != 0 || vote_owns_receiver() != 0; }

// 12-byte notice: the head (its kind word the u32 0), then the value at 8, where the scan
// engine and the radio services read it.
void send_word_notice(u32 task, MessageId id, u32 value) {
    alignas(8) u8 m[12] = {};
    auto *head = reinterpret_cast<TaskMessage *>(m);
    *head = TaskMessage{sizeof m, id, MSG_KIND_INLINE};
    std::memcpy(m + 8, &value, sizeof value);
    msg_send_copy(task, head);
}

void send_plain(u32 task, MessageId id) {
    alignas(8) u8 m[8] = {};
    auto *head = reinterpret_cast<TaskMessage *>(m);
    *head = TaskMessage{8, id, MSG_KIND_INLINE};
    msg_send_copy(task, head);
}

// ---------------------------------------------------------------------------------------------
// The channel observer.

// Conventional receive: a P25 channel that the channel manager loaded runs protocol mode 1 (P25
// conventional, chained to radio channel control's mode 0) while it is received. The session
// establishes the channel under mode 0; once it is receiving, the P25 mode client hands the
// channel over to mode 1 (see docs/design.md, "Conventional receive on a loaded channel").
bool conv_channel(void) {
    if (g_p25.loaded == 0 || g_p25.config.digital == 0) {
        return false;
    }
    const u32 t = g_p25.config.network_type;
    return t == NET_DIGITAL || t == NET_MIXED || t == NET_RUNTIME;
}

bool conv_may_start(void) {
    return cp_get_state() == CP_STATE_P25 && conv_channel() && sess_is_established() != 0 &&
           sess_get_active_mode() == 0 && sess_get_mode_ops(1) != nullptr;
}

// The hand-over has ended: a transmission queued for mode 1 meanwhile is handed over now (to
// the active mode, or refused by the inactive one).
void conv_started(void) {
    g.conv_start_pending = 0;
    cp_conv_txq_resume();
}

void conv_start_run(void *) {
    if (!conv_may_start()) {
        conv_started();
        return;
    }
    const u32 r = cp_start_mode_session_keep_type(1, conv_started);
    if (r != 0) {
        evlog_record(CHAN_EVLOG_CONV_START, SYS_HERE(), r, sess_get_active_mode());
        conv_started();
    }
}

u32 hook_rx_start(u32 value) {
    chan_monitor_reset();
    return value;
}
u32 hook_receiving(u32 value) {
    if (chan_act_is_running() == 0) {
        chan_monitor_reset();
        chan_act_start();
    }
    if (g.conv_start_pending == 0 && conv_channel() && cp_get_state() == CP_STATE_P25 &&
        sess_get_active_mode() != 1 && sess_get_mode_ops(1) != nullptr) {
        // The session reports the channel established from the same step: the hand-over runs
        // once that has been taken.
        g.conv_start_pending = 1;
        msg_post_call(TASK_CP, conv_start_run);
    }
    return value;
}
u32 hook_squelch_open(u32 value) { return value; }
u32 hook_tx_start(u32 value) {
    chan_monitor_close();
    return value;
}
u32 hook_transmitting(u32 value) { return value; }
u32 hook_tx_ended(u32 value) { return value; }
u32 hook_tx_stop(u32 value) {
    chan_monitor_reset();
    return value;
}

const ChannelHooks kHooks{hook_rx_start,     hook_receiving, hook_squelch_open, hook_tx_start,
                          hook_transmitting, hook_tx_ended,  hook_tx_stop};

const SessionClientOps kProviderOps{nullptr,          chan_load_record,  chan_apply_record,
                                    chan_report_loaded, chan_leave_query, chan_release_record};

// ---------------------------------------------------------------------------------------------
// NV item 33.

// 1 written; 0 the store could not open a session (the table stays in memory only).
u32 subaud_write(void) {
    if (!nv_begin()) {
        return 0;
    }
    nv_write(NV_ITEM_SUBAUD_OVERRIDE, g_subaud, sizeof g_subaud);
    nv_end(nullptr);
    return 1;
}

// The entry holding channel; CHAN_SUBAUD_ENTRIES when none does.
u32 subaud_index(u16 channel) {
    for (u32 i = 0; i < CHAN_SUBAUD_ENTRIES; ++i) {
        if (be16_get(g_subaud + i * CHAN_SUBAUD_ENTRY_BYTES) == channel) {
            return i;
        }
    }
    return CHAN_SUBAUD_ENTRIES;
}

void chanstate_talkgroup_run(void *payload) {
    u16 v;
    std::memcpy(&v, payload, sizeof v);
    cp_chanstate_modify()->talkgroup = v;
}
void chanstate_byte_run(void *payload) {
    cp_chanstate_modify()->channel_byte = *static_cast<const u8 *>(payload);
}

void deferred_rf_done(void *) {
    rfctl_guard_resume();
    rfctl_rf_done();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Selection.

u32 chan_select(u16 channel, u8 flag_value, const ChanCallbacks *callbacks) {
    const ChanCallbacks *prev_callbacks = g.current;
    const ChanCallbacks *prev_previous = g.previous;
    const u16 prev_channel = g.requested;
    g.previous = g.current;
    g.requested = channel;
    g.select_flag = flag_value;
    g.current = callbacks;
    u32 r;
    if (channel == CHAN_NONE) {
        u16 table_network = 0;
        if (systab_get_table_network(&table_network) != 0 &&
            cfg_network_type(table_network) == NET_TRUNKED) {
            return 0;
        }
        r = rfctl_release(&kProviderOps);
        if (r == SESS_NOT_ESTABLISHED) {
            // Nothing is established: the channel is released already.
            evlog_record(CHAN_EVLOG_IDLE_RELEASE, SYS_HERE(), 0, 0);
            chan_post_settled();
            return 0;
        }
    } else {
        r = rfctl_claim(&kProviderOps);
    }
    if (r > 2) {
        fatal(r, channel, SYS_HERE());
    }
    if (r != 0) {
        g.requested = prev_channel;
        g.current = prev_callbacks;
        g.previous = prev_previous;
        const u32 value = r == 1 ? 0 : 1;
        if (scan_owns()) {
            send_word_notice(TASK_CP, CP_MSG_SCAN_REFUSED, value);
        } else {
            send_word_notice(TASK_PERS, CHAN_NOTE_REFUSED, value);
        }
        return r;
    }
    if (!scan_owns()) {
        send_plain(TASK_PERS, CHAN_NOTE_ACCEPTED);
    }
    return 0;
}

bool chan_channel_programmed(u16 channel) {
    if (!db_is_open(1) || !cfg_channel_index_valid(channel, nullptr)) {
        evlog_record_input(CHAN_EVLOG_CHANNEL_FIELD, SYS_HERE(), 0x105FF, channel);
        return false;
    }
    for (const u32 id : kChannelFields) {
        if (!channel_field_usable(id, channel)) {
            evlog_record_input(CHAN_EVLOG_CHANNEL_FIELD, SYS_HERE(), id, channel);
            return false;
        }
    }
    u16 network = 0;
    (void)cfg_channel_network_index(channel, &network);
    if (network >= db_record_count(nullptr, db_field_id(1, 200, 0xFF))) {
        evlog_record_input(CHAN_EVLOG_CHANNEL_NETWORK, SYS_HERE(), channel, network);
        return false;
    }
    return true;
}

void chan_select_channel(u16 channel, u8 flag_value) {
    ++g_view.selects;
    if (channel == CHAN_NONE) {
        (void)chan_select(CHAN_NONE, 0, nullptr);
        return;
    }
    if (!chan_channel_programmed(channel)) {
        msg_send_byte(TASK_PERS, CHAN_NOTE_REFUSED, 0);
        return;
    }
    cp_prepare_conv_request(channel, flag_value);
    // The trunking layer learns of the selection once it is built.
}

void chan_handle_select_msg(TaskMessage *message) {
    ChanSelectMsg m{};
    std::memcpy(&m, message, message->length < sizeof m ? message->length : sizeof m);
    if (m.pre_flag != 0) {
        sess_level_override_clear();
    }
    chan_select_channel(m.channel, m.flag);
}

void chan_handle_release_msg(TaskMessage *) { (void)chan_select(CHAN_NONE, 0, nullptr); }

// ---------------------------------------------------------------------------------------------
// Build, apply, loaded, leave, release.

ChannelRequest *chan_load_record(void) {
    auto *r = static_cast<ChannelRecord *>(mem_calloc(1, sizeof(ChannelRecord)));
    const u16 channel = g.requested;
    if (chan_cache_find(channel, r) != 0) {
        if (g.select_flag != 0) {
            r->request.tx_frequency = r->request.rx_frequency;  // transmit on the receive frequency
        }
    } else {
        if (!db_is_open(1)) {
            fatal(1, channel, SYS_HERE());
        }
        std::memset(r, 0, sizeof *r);
        ++g_view.builds;
        r->channel = channel;
        r->request.tx_present = 1;
        ChannelRequest &q = r->request;
        q.type = SESS_TYPE_RFCTL;
        q.tx_frequency = channel_field(F_TX_FREQ, channel);
        q.rx_frequency = channel_field(F_RX_FREQ, channel);
        r->network = static_cast<u16>(channel_field(F_NETWORK, channel));
        q.tx_level = channel_field(F_TX_LEVEL, channel) & 0xFFFF;
        const u32 raster_invert = channel_field(F_RASTER_INVERT, channel);
        r->opt_10502 = flag(channel_field(F_OPT_02, channel));
        q.channel_mode = channel_field(F_MODE, channel) & 0xFFFF;
        q.rx_option2 = flag(channel_field(F_RX_OPT2, channel));
        r->opt_10507 = flag(channel_field(F_OPT_07, channel));
        r->opt_10508 = flag(channel_field(F_OPT_08, channel));
        r->opt_1051d = flag(channel_field(F_OPT_1D, channel));
        q.rx_option1 = static_cast<u8>(rf_freq_on_raster(q.rx_frequency) != 0 ? 1 : 0);
        if (raster_invert != 0) {
            q.rx_option1 ^= 1;
        }
        // The frequency rule: a frequency held to the narrow channel mode clears a wider channel.
        if (g.no_freq_rule == 0 && rfctl_freq_narrowband_only(q.tx_frequency) == 1 &&
            q.channel_mode != 0) {
            q.channel_mode = 0;
            q.rx_frequency = 0;
            q.tx_frequency = 0;
        }
        r->signalling_class = systab_class_for_network(r->network);
        // The squelch set-up: while scanning, the scan's staged fields are kept through the build.
        const u8 scanning = scan_is_active() != 0 ? 1 : 0;
        if (scanning != 0) {
            StagedSquelch staged{};
            chan_stage_sql_take(&staged);
            SquelchSetup &sq = r->squelch;
            sq.adjust = staged.adjust;
            sq.override_a_enable = staged.override_a_enable;
            sq.override_b_enable = staged.override_b_enable;
            sq.override_a_value = staged.override_a_value;
            sq.override_b_value = staged.override_b_value;
            sq.force_mode = staged.force_mode;
            sq.force_level = staged.force_level;
            sq.step_override = staged.step_override;
        }
        rf_sql_build_setup(channel, r->network, &r->squelch, scanning);
        chan_subaud_fill(channel, r->network, &r->subaud);
        chan_subaud_companion(&r->subaud_hints);
        CpVdataModePair vdata{r->vdata_present, r->vdata_mode};
        cp_vdata_mode_pair(&vdata);
        r->vdata_present = vdata.present;
        r->vdata_mode = vdata.mode;
        // The class blocks, the text-message profile, the second engine's settings, the audio
        // profile and the network's transmit timers belong to the signalling classes and the
        // audio side; their loaders fill them once built.
        cp_build_chan_config(r);
        q.tx_context = channel_field(F_TX_CONTEXT, channel) & 0xFFFF;
        q.admission = chan_adm_check;
        q.cancel = chan_adm_cancel;
        chan_cache_add(r);
    }
    // The framed data link follows the network: MDC-1200 coexistence and the receive hold are
    // class-4 options.
    {
        const bool mdc = r->signalling_class == SYSTAB_MODE_MDC && db_is_open(1);
        const u32 coexist = mdc ? flag(net_field(F_MDC_COEXIST, r->network)) : 0;
        const u32 hold = mdc ? flag(net_field(F_MDC_HOLD, r->network)) : 0;
        feat_vdata_set_stream(coexist, hold, r->signalling_class);
    }
    // The tune block the scan staged for this member (zero while no scan runs); the scan value
    // stays zero. The squelch set-up's analogue-only flag follows the P25 part.
    r->squelch.analogue_only = (r->p25.digital == 0 && r->p25.analogue_signalling == 0) ? 1 : 0;
    ScanTuneBlock tune{};
    chan_take_tune_block(&tune);
    static_assert(sizeof tune <= CHAN_TUNE_BLOCK_BYTES);
    std::memcpy(r->tune_block, &tune, sizeof tune);
    g.loaded_channel = channel;
    systab_set_table_network(1, r->network);
    g.loaded_network = r->network;
    g.loaded_tx_frequency = r->request.tx_frequency;
    r->opt_class = r->class_option;
    r->opt_subaud = r->subaud.reserved != 0 ? 1 : 0;
    r->request.owner = nullptr;
    r->self = r;
    r->hooks = &kHooks;
    return &r->request;
}

namespace {
// The channel-mode switch of a load: the signalling class of the channel's network is set up
// beside voice, and what the previous channel's class held is released.
void apply_channel_mode(const ChannelRecord *r) {
    systab_set_table_network(1, r->network);
    SystabClassRecord cls{};
    cls.signalling_class = r->signalling_class;
    if (r->signalling_class == SYSTAB_MODE_TONE_SEQ ||
        (r->signalling_class == SYSTAB_MODE_OTHER_NET && systab_table_is_seq_net() != 0)) {
        feat_sigprof_load_times(r->network, &cls.profile);
        feat_sigprof_load_channel_flags(r->channel, &cls.profile);
        feat_sigprof_load_tone_table(r->network, &cls.profile);
    }
    if (r->signalling_class == SYSTAB_MODE_SEQ_CALL) {
        sig1_load_class_data(r->channel, r->network, &cls.class1);
    }
    if (r->signalling_class == SYSTAB_MODE_ENGINE) {
        dtmf_load_profile_b(r->network, &cls.dtmf_b);
    }
    // The network's tone profile goes to the tone-digit transmitter and its engine instance.
    ToneProfile tones{};
    tmsg_load_net_profile(r->network, &tones);
    if (tones.valid != 0) {
        if (feat_twin_descriptor(TWIN_INSTANCE_A) == nullptr) {
            tmsg_alloc_tx_buffer();
        }
        tmsg_apply_net_profile(&tones);
    }
    systab_set_channel_mode(r->signalling_class);
    systab_apply_class_data(&cls);
    SibtConfig sibt{};
    feat_sibt_load_channel(r->channel, r->network, &sibt);
    feat_sibt_set_config(&sibt);
    systab_hook_channel_applied();
    systab_hook_participants();
    systab_leave_channel_mode();
    systab_enter_channel_mode(r->channel);
}
}  // namespace

void chan_apply_record(ChannelRequest *request) {
    if (request == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    ChannelRecord *r = record_of(request);
    cp_apply_chan_config(&r->p25);
    ScanTuneBlock tune{};
    std::memcpy(&tune, r->tune_block, sizeof tune);
    chan_set_scan_state(tune);  // the activity check of this channel
    switch (r->p25.network_type) {
    case 4:
    case 5:
        evlog_record(CHAN_EVLOG_NET_TYPE, SYS_HERE(), r->p25.network_type, 0);
        break;
    default:
        break;
    }
    apply_channel_mode(r);
    const CpVdataModePair vdata{r->vdata_present, r->vdata_mode};
    cp_vdata_apply_mode(&vdata);
    if (r->signalling_class != 0 || r->engine[0] != 0) {
        rf_det_level_select(3, request->rx_frequency);
    }
    rfctl_set_observer(r->hooks);
}

void chan_report_loaded(ChannelRequest *) {
    if (scan_owns()) {
        msg_send_byte(TASK_CP, CP_MSG_SCAN_LOADED, 0);
    } else {
        chan_post_settled();
    }
    if (g.current != nullptr && g.current->loaded != nullptr) {
        g.current->loaded();
    }
}

int chan_leave_query(ChannelRequest *, void (*)(void)) {
    chan_act_stop();
    systab_set_table_network(0, 0);
    chan_monitor_close();
    if (g.previous != nullptr && g.previous->may_leave != nullptr) {
        return g.previous->may_leave(0, 0);
    }
    return 1;
}

void chan_release_record(ChannelRequest *request) {
    if (request == nullptr) {
        evlog_record(CHAN_EVLOG_NO_RECORD, SYS_HERE(), 0, 0);
        return;
    }
    if (g.requested == CHAN_NONE) {
        chan_post_settled();
    }
    mem_free(record_of(request));
}

const SessionClientOps *chan_provider_ops(void) { return &kProviderOps; }
const ChannelHooks *chan_hooks(void) { return &kHooks; }

u16 chan_get_current_channel(void) { return g.loaded_channel; }
u16 chan_get_current_network(void) { return g.loaded_network; }
u32 chan_get_current_tx_frequency(void) { return g.loaded_tx_frequency; }
u32 chan_get_current_signalling_class(void) { return cfg_network_system_kind(g.loaded_network); }
u16 chan_get_requested_channel(void) { return g.requested; }
u8 chan_conv_start_pending(void) { return g.conv_start_pending; }
void chan_set_test_mode_flag(u8 flag) { g.test_mode = flag; }
u8 chan_test_mode_flag(void) { return g.test_mode; }
void chan_post_settled(void) {
    ++g_view.settled;
    msg_send_byte(TASK_PERS, CHAN_NOTE_SETTLED, 0);
}
void chan_set_no_freq_rule(u8 on) { g.no_freq_rule = on; }

// ---------------------------------------------------------------------------------------------
// Subaudible overrides.

u8 chan_subaud_ovr_find(u16 channel, u8 *entry_out) {
    const u32 i = subaud_index(channel);
    if (i == CHAN_SUBAUD_ENTRIES || channel == CHAN_NONE) {
        return 0;
    }
    if (entry_out != nullptr) {
        std::memcpy(entry_out, g_subaud + i * CHAN_SUBAUD_ENTRY_BYTES, CHAN_SUBAUD_ENTRY_BYTES);
    }
    return 1;
}

void chan_subaud_report_override(const TaskMessage *message) {
    constexpr MessageId PERS_NOTE_OVERRIDE_REPORT = 0x0C31;
    constexpr u16 REPORT_BYTES = 20;
    if (message == nullptr || message->length < REPORT_BYTES) {
        return;
    }
    const u8 *in = reinterpret_cast<const u8 *>(message);
    u16 entry = 0;
    std::memcpy(&entry, in + 16, sizeof entry);
    const u16 channel = entry != CHAN_NONE && db_is_open(1) ? cfg_entry_channel(entry) : CHAN_NONE;
    alignas(8) u8 out[REPORT_BYTES] = {};
    const TaskMessage head{REPORT_BYTES, PERS_NOTE_OVERRIDE_REPORT, MSG_KIND_INLINE};
    std::memcpy(out, &head, sizeof head);
    std::memcpy(out + 8, in + 8, 11);  // the two words, the entry and the byte
    out[19] = chan_subaud_ovr_find(channel, nullptr);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(out));
}

u8 chan_subaud_ovr_store(u16 channel, const u8 *entry) {
    u32 i = subaud_index(channel);
    if (i == CHAN_SUBAUD_ENTRIES) {
        i = subaud_index(CHAN_NONE);
    }
    if (i == CHAN_SUBAUD_ENTRIES || channel == CHAN_NONE) {
        return CHAN_OVR_NONE;
    }
    u8 *e = g_subaud + i * CHAN_SUBAUD_ENTRY_BYTES;
    std::memcpy(e, entry, CHAN_SUBAUD_ENTRY_BYTES);
    be16_put(e, channel);
    if (subaud_write() == 0) {
        evlog_record(CHAN_EVLOG_NOT_SAVED, SYS_HERE(), 1, channel);
        return CHAN_OVR_NOT_SAVED;
    }
    return CHAN_OVR_STORED;
}

u8 chan_subaud_ovr_remove(u16 channel) {
    const u32 i = subaud_index(channel);
    if (i == CHAN_SUBAUD_ENTRIES || channel == CHAN_NONE) {
        return CHAN_OVR_NONE;
    }
    be16_put(g_subaud + i * CHAN_SUBAUD_ENTRY_BYTES, CHAN_NONE);
    if (subaud_write() == 0) {
        evlog_record(CHAN_EVLOG_NOT_SAVED, SYS_HERE(), 2, channel);
        return CHAN_OVR_NOT_SAVED;
    }
    return CHAN_OVR_STORED;
}

void chan_subaud_ovr_erase(void) {
    if (!nv_begin()) {
        evlog_record(CHAN_EVLOG_NOT_SAVED, SYS_HERE(), 3, 0);
        return;
    }
    nv_invalidate(NV_ITEM_SUBAUD_OVERRIDE);
    nv_end(nullptr);
}

// ---------------------------------------------------------------------------------------------

void chan_on_rf_done(TaskMessage *) {
    if (chan_is_change_active() != 0 && chan_seq_is_stopping() == 0) {
        rfctl_rf_done();
        return;
    }
    if (scan_owns() && sess_mode_is_busy() == 0) {
        // 0: the task is busy and deferred_rf_done follows once it is idle; else the task is
        // idle and the answer is taken now.
        if (task_defer_until_idle(deferred_rf_done, nullptr) == 0) {
            rfctl_guard_pause();
            return;
        }
    }
    rfctl_rf_done();
}

void chan_cache_clear(void) { g_cache_count = 0; }

void chan_cache_add(const ChannelRecord *record) {
    if (g_cache_count >= CHAN_CACHE_MAX) {
        return;
    }
    g_cache[g_cache_count] = *record;
    ++g_cache_count;
}

u8 chan_cache_find(u16 channel, ChannelRecord *out) {
    for (u32 i = 0; i < g_cache_count; ++i) {
        if (g_cache[i].channel == channel) {
            *out = g_cache[i];
            return 1;
        }
    }
    return 0;
}

u32 chan_cache_count(void) { return g_cache_count; }

void chan_manager_init(void) {
    g.no_freq_rule = 0;
    if (nv_read(NV_ITEM_SUBAUD_OVERRIDE, g_subaud, sizeof g_subaud) == 0) {
        // The default: ten free entries.
        std::memset(g_subaud, 0, sizeof g_subaud);
        for (u32 i = 0; i < CHAN_SUBAUD_ENTRIES; ++i) {
            be16_put(g_subaud + i * CHAN_SUBAUD_ENTRY_BYTES, CHAN_NONE);
        }
    }
    chan_act_init();
    // The squelch latch update as the transmission-start hook comes with the squelch control.
}

// ---------------------------------------------------------------------------------------------
// The P25 layer's configuration.

void cp_build_chan_config(ChannelRecord *record) {
    if (!db_is_open(1)) {
        fatal(1, 0, SYS_HERE());
    }
    P25ChannelConfig &c = record->p25;
    const u16 channel = record->channel;
    const u16 net = record->network;
    c = P25ChannelConfig{};
    c.channel = channel;
    c.network = net;
    c.network_type = cfg_network_type(net);
    cp_chanstate_modify()->network_type = c.network_type;
    bool conventional = true;
    switch (c.network_type) {
    case NET_DIGITAL:
        c.digital = 1;
        break;
    case NET_ANALOGUE:
        c.analogue_signalling = record->signalling_class == 5 ? 1 : 0;
        break;
    case NET_MIXED:
        c.mode_word = net_field(F_MODE_WORD, net);
        c.analogue_signalling = record->signalling_class == 5 ? 1 : 0;
        break;
    case NET_TRUNKED:
        c.digital = 1;
        conventional = false;
        c.trunk_option = flag(net_field(F_TRUNK_OPTION, net));
        c.trunk_time = chan_ms_to_symbols(net_field(F_TRUNK_TIME, net));
        c.modulation_class = net_field(F_TRUNK_MODULATION, net);
        c.trunk_params[0] = static_cast<u16>(net_field(F_TRUNK_PARAM_A, net));
        c.trunk_params[1] = static_cast<u16>(net_field(F_TRUNK_PARAM_B, net));
        c.inbound_retry_limit = static_cast<u16>(net_field(F_RETRY_LIMIT, net));
        c.group = P25GroupAddress{cp_chanstate_get()->talkgroup, 0, 0};
        break;
    case NET_RUNTIME:
        switch (cp_chanstate_get()->mixed_sub_mode) {
        case 0:
        case 1:
            c.analogue_signalling = 1;
            break;
        case 2:
            c.digital = 1;
            c.mode_word = 1;
            break;
        default:
            fatal(cp_chanstate_get()->mixed_sub_mode, net, SYS_HERE());
        }
        break;
    default:
        conventional = false;
        break;
    }
    c.unit_id = net_field(F_UNIT_ID, net);
    if (c.network_type == NET_TRUNKED) {
        c.system_id = static_cast<u16>(net_field(F_SYSTEM_ID, net));
        c.wacn = net_field(F_WACN, net);
    }
    for (u32 i = 0; i < 4; ++i) {
        c.net_params[i] = static_cast<u16>(net_field(F_NET_PARAM0 + i, net));
    }
    // The packet-data link's two per-network timing values are handed over once it is built.
    if (c.network_type <= NET_MIXED || c.network_type == NET_RUNTIME) {
        c.simplex = record->request.tx_frequency == record->request.rx_frequency ? 1 : 0;
    }
    if (conventional) {
        c.rx_nac = static_cast<u16>(channel_field(F_RX_NAC, channel));
        c.tx_nac = static_cast<u16>(channel_field(F_TX_NAC, channel));
        const P25GroupAddress g_addr = cp_read_group_address(channel);
        c.group = P25GroupAddress{g_addr.talkgroup, 0, 0};
        c.flag_f = flag(net_field(F_FLAG_F, net));
        c.flag_b = flag(net_field(F_FLAG_B, net));
        c.hang_a = chan_ms_to_symbols(net_field(F_HANG_A, net));
        c.hang_b = chan_ms_to_symbols(net_field(F_HANG_B, net));
        c.rx_filter_level = net_field(F_RX_FILTER, net) & 0xFFFF;
        if (c.rx_filter_level == 0 && c.network_type == NET_DIGITAL) {
            c.rx_mode_flag = flag(net_field(F_RX_MODE, net));
        }
        c.modulation_class = channel_field(F_MODULATION, channel);
        if (c.modulation_class == 2 &&
            rfctl_freq_narrowband_only(record->request.tx_frequency) == 1) {
            record->request.channel_mode = 0;
            record->request.rx_frequency = 0;
            record->request.tx_frequency = 0;
        }
    }
    if (c.network_type == NET_TRUNKED) {
        (void)cp_p25sig_ops().network_load(record);
    }
}

void cp_apply_chan_config(const P25ChannelConfig *config) {
    g_p25.config = *config;
    g_p25.loaded = 1;
    const P25ChannelConfig &c = g_p25.config;
    P25ChannelState *s = cp_chanstate_modify();
    s->network_type = c.network_type;
    if (c.network_type != NET_TRUNKED) {
        s->talkgroup = c.group.talkgroup;
        s->own_unit_id = c.unit_id;
    }
    s->home_unit_id = c.unit_id;
    s->home_wacn = c.wacn;
    s->home_system_id = c.system_id;
    s->site_wacn = c.wacn;
    s->site_system_id = c.system_id;
    s->transmission_nac = c.tx_nac;
    s->transmit_nac = c.tx_nac;
    s->receive_nac = c.rx_nac;
    s->expected_nac = c.rx_nac;
    s->inbound_retry_limit = c.inbound_retry_limit;
    if (c.network_type != NET_RUNTIME) {
        s->nac_override = P25_NAC_NONE;
    }
    s->digital_tx_saved = c.mode_word;
    s->digital_tx_current = c.mode_word;
    s->channel_kind = c.modulation_class;
    s->qualification_ms = c.net_params[0];
    s->rx_filter_level = c.rx_filter_level;
    s->rx_mode = c.rx_mode_flag;
    // The signalling registry's own-address filter follows the loaded identity.
    cp_p25sig_ops().set_own_address(c.wacn, c.system_id, c.unit_id);
    if (s->talkgroup == 0) {
        s->rx_filter_level = 0;
    }
    dsp_rx_timing_config_b(c.hang_a);
    dsp_rx_timing_config_c(c.hang_b);
    dsp_rx_timing_config_d(c.trunk_time);
    // P25 channels hand their receive results to the P25 receive events.
    if (c.network_type == NET_DIGITAL || c.network_type == NET_MIXED ||
        c.network_type == NET_TRUNKED || c.network_type == NET_RUNTIME) {
        (void)sess_set_mode_event_hook(p25rx_handle_result);
    }
    if (c.network_type == NET_TRUNKED && s->rx_filter_level == 1) {
        s->rx_filter_level = 0;
    }
    // The receive variant from the busy-profile flag.
    dsp_send_cmd122(static_cast<u16>(s->busy_profile <= 2 ? s->busy_profile : 0));
    cp_p25sig_ops().log_config_channel();
}

u8 cp_chan_config_loaded(void) { return g_p25.loaded; }
void cp_clear_chan_config_loaded(void) { g_p25.loaded = 0; }
const P25ChannelConfig *cp_get_chan_config(void) { return &g_p25.config; }
u32 cp_get_chan_unit_id(void) { return g_p25.config.unit_id; }
u16 cp_get_chan_system_id(void) { return g_p25.config.system_id; }
u32 cp_get_chan_wacn(void) { return g_p25.config.wacn; }
u16 cp_get_chan_channel(void) { return g_p25.config.channel; }
u16 cp_get_chan_network_index(void) { return g_p25.config.network; }
P25GroupAddress cp_get_chan_group_address(void) { return g_p25.config.group; }
u8 cp_get_chan_trunk_option(void) { return g_p25.config.trunk_option; }
u8 cp_get_chan_class5_flag(void) { return g_p25.config.analogue_signalling; }
u8 cp_get_chan_simplex_flag(void) { return g_p25.config.simplex; }
u8 cp_get_chan_flag_b(void) { return g_p25.config.flag_b; }
const CpChanNetParams *cp_get_chan_net_params(void) {
    static CpChanNetParams params;
    for (u32 i = 0; i < 4; ++i) {
        params.settings[i] = g_p25.config.net_params[i];
    }
    params.extra[0] = g_p25.config.trunk_params[0];
    params.extra[1] = g_p25.config.trunk_params[1];
    return &params;
}
void cp_set_chan_unit_id(u32 unit_id) {
    g_p25.config.unit_id = unit_id;
    cp_p25sig_ops().set_own_id(unit_id);
}
void cp_set_chan_channel(u16 channel) { g_p25.config.channel = channel; }
void cp_chan_config_set_for_tests(const P25ChannelConfig &config) { g_p25.config = config; }
void cp_set_chan_group_address(const P25GroupAddress &group) { g_p25.config.group = group; }
u16 cp_get_chan_talkgroup(void) { return cp_chanstate_get()->talkgroup; }

void cp_post_set_talkgroup(u16 talkgroup) {
    void *p = msg_alloc_call(TASK_CP, chanstate_talkgroup_run, sizeof talkgroup);
    std::memcpy(p, &talkgroup, sizeof talkgroup);
    msg_post(TASK_CP);
}
void cp_post_set_chan_byte(u8 value) {
    void *p = msg_alloc_call(TASK_CP, chanstate_byte_run, sizeof value);
    std::memcpy(p, &value, sizeof value);
    msg_post(TASK_CP);
}

ChanManagerView chan_manager_view_for_tests(void) {
    ChanManagerView v = g_view;
    v.conv_pending = g.conv_start_pending;
    return v;
}

void chan_manager_reset_for_tests(void) {
    g_view = ChanManagerView{};
    g = Manager{CHAN_NONE, 0, 0, nullptr, nullptr, CHAN_NONE, 0, 0, 0, 0};
    systab_set_table_network(0, 0);
    g_cache_count = 0;
    g_p25 = P25Layer{};
    std::memset(g_subaud, 0, sizeof g_subaud);
}
