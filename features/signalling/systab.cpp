// features/signalling/systab.cpp
#include "features/signalling/systab.h"

#include <cstring>

#include "features/signalling/mdc.h"
#include "features/signalling/sibt.h"
#include "features/signalling/sig1.h"
#include "features/signalling/sig1_rx.h"
#include "features/signalling/sig1_tx.h"
#include "features/signalling/sig_ops.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/subaud.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kTableValid = 1u << 16;

struct State {
    u32 current;
    u32 previous;
    // The table network as one word (valid bit 16, index below), written and read under the
    // scheduler lock: a reader in another task never sees a valid byte of one load with the
    // index of another.
    u32 table_word;
    void (*collect_callback)(const u8 *record);
    u32 seq_reports;  // sequence reports since start, and the last one's result
    u32 last_seq_report;
};
State g{SYSTAB_MODE_IDLE, SYSTAB_MODE_IDLE, 0, nullptr, 0, 0};
SystabOps g_ops{};
DtmfBOps g_dtmf_b{};

// The tone signalling's test mode (console 357) and the last signalling pattern (504). What a
// test mode runs is not defined: the mode and its timer are kept, the timer is never started.
struct TestMode {
    u32 mode;
    Timer *timer;
    u8 pattern[SYSTAB_PATTERN_MAX];
    u32 pattern_count;
};
TestMode g_test{};
void test_mode_expired(void) {}  // instance B of the tone-digit transmitter (channel mode 2)

[[noreturn]] void impossible(u32 mode, const void *caller) { fatal(mode, 0, caller); }

// Database 1 open (false too before the databases' layer is up).
bool db1_open(void) { return db_initialised() && db_is_open(1); }

void participant(u32 index) {
    if (g_ops.participant_active != nullptr) {
        g_ops.participant_active(index);
    }
}
void route_group(u32 group, u32 on) {
    if (g_ops.route_group != nullptr) {
        g_ops.route_group(group, on);
    }
}
void run(void (*fn)(void)) {
    if (fn != nullptr) {
        fn();
    }
}

// A field reader: database 1 must be open (our own start-up order).
u32 net_field(u32 id, u16 network) {
    if (!db_is_open(1)) {
        fatal(id, network, __builtin_return_address(0));
    }
    if (!db_has_instance(nullptr, id, network)) {
        return 0;  // a field the configuration leaves out reads 0
    }
    return db_read_field(nullptr, id, network, 0, 16, false, false);
}

// The signalling transmit descriptor of a 0x1809 request.
SignalTxDescriptor descriptor_of(const SystabTxRequest &r, u8 slot) {
    const u8 flags = static_cast<u8>(r.word >> 16);
    u32 options = 0;
    options |= (r.option & 0x80) != 0 ? u32{SYSTAB_OPT_15} : 0u;
    options |= (r.option & 0x20) != 0 ? u32{SYSTAB_OPT_14} : 0u;
    options |= (r.option & 0x40) != 0 ? u32{SYSTAB_OPT_13} : 0u;
    options |= (r.option & 0x10) != 0 ? u32{SYSTAB_OPT_10} : 0u;
    options |= ((r.option >> 1) & 0x7u) << SYSTAB_OPT_SELECTOR_SHIFT;
    options |= (flags & 0x80) != 0 ? u32{SYSTAB_OPT_PRIORITY} : 0u;
    options |= (flags & 0x40) != 0 ? u32{SYSTAB_OPT_EMERGENCY} : 0u;
    SignalTxDescriptor d{};
    d.kind = r.kind;
    d.value = r.value;
    d.client_slot = slot;
    d.arg_a = r.arg_a;
    d.arg_b = r.arg_b;
    d.arg_word = r.arg_word;
    d.arg1 = r.arg1;
    d.arg2 = r.arg2;
    d.options = static_cast<u16>(options);
    d.arg3 = r.arg3;
    return d;
}

// A SIBT tone burst, sent in every mode. The SIBT tone sets are not kept by this radio yet: the
// burst goes out with no tones configured.
void send_sibt(const SignalTxDescriptor &d) {
    const SigCallOps &ops = sig_call_ops();
    if (ops.submit_request == nullptr) {
        return;
    }
    const u16 tone_a = 0;
    const u16 tone_b = 0;
    ops.submit_request(d.value, d.client_slot, 2, SIBT_MODE_CLASS, tone_a, tone_b,
                       (d.options & SYSTAB_OPT_EMERGENCY) != 0 ? 1 : 0, 0,
                       (d.options & SYSTAB_OPT_PRIORITY) != 0 ? 1 : 0, nullptr);
}

// The plain channel request of the modes that add nothing to a transmission.
void request_channel(const SignalTxDescriptor &d) {
    const SigCallOps &ops = sig_call_ops();
    if (ops.refuse_request != nullptr) {
        ops.refuse_request(d.client_slot, d.value, 2, 0, 0, 0, 0x400);
    }
}

struct CollectCall {
    void (*callback)(const u8 *record);
};
void install_collect_callback(void *payload) {
    CollectCall c;
    std::memcpy(&c, payload, sizeof c);
    g.collect_callback = c.callback;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The mode and the table network.

void systab_set_channel_mode(u32 mode) {
    g.previous = g.current;
    g.current = mode;
}
u32 systab_get_channel_mode(void) { return g.current; }
u32 systab_get_previous_mode(void) { return g.previous; }

u32 systab_set_mode_idle(void) {
    systab_set_channel_mode(SYSTAB_MODE_IDLE);
    return SYSTAB_MODE_IDLE;
}
void systab_init_idle(void) { systab_set_mode_idle(); }

void systab_set_table_network(u8 valid, u16 network) {
    KSchedGuard guard;
    g.table_word = (valid != 0 ? kTableValid : 0) | network;
}

u8 systab_get_table_network(u16 *network) {
    u32 word = 0;
    {
        KSchedGuard guard;
        word = g.table_word;
    }
    const bool valid = (word & kTableValid) != 0;
    if (network != nullptr) {
        *network = valid ? static_cast<u16>(word & 0xFFFF) : 0xFFFF;
    }
    return valid ? 1 : 0;
}

u32 systab_table_is_seq_net(void) {
    u16 network = 0;
    if (systab_get_table_network(&network) == 0 || !db1_open()) {
        return 0;
    }
    return cfg_network_system_kind(network) == 5 && cfg_network_system_kind_raw(network) == 3 ? 1
                                                                                              : 0;
}

u32 systab_class_for_network(u16 network) {
    if (!db1_open()) {
        return SYSTAB_MODE_NONE;
    }
    const u32 cls = cfg_network_system_kind(network);
    if (cls == SYSTAB_MODE_UNUSED || cls > SYSTAB_MODE_IDLE) {
        // Class 6 has no machinery here, and a value above 7 no tool writes: both run as a
        // network without selective signalling.
        evlog_record(SYSTAB_EVLOG_CLASS, __builtin_return_address(0), cls, network);
        return SYSTAB_MODE_NONE;
    }
    return cls;
}

// ---------------------------------------------------------------------------------------------
// The channel loader's steps.

void systab_apply_class_data(const SystabClassRecord *record) {
    const u32 cls = record != nullptr ? record->signalling_class : SYSTAB_MODE_NONE;
    switch (cls) {
    case SYSTAB_MODE_NONE:
    case SYSTAB_MODE_IDLE:
        return;
    case SYSTAB_MODE_SEQ_CALL:
        sig1_apply_class_data(record);
        return;
    case SYSTAB_MODE_ENGINE:
        if (g_dtmf_b.apply_profile != nullptr) {
            g_dtmf_b.apply_profile(&record->dtmf_b);
        }
        return;
    case SYSTAB_MODE_TONE_SEQ:
        feat_sigprof_activate(record->profile, SYSTAB_MODE_TONE_SEQ);
        return;
    case SYSTAB_MODE_MDC:
        feat_mdc_load_config();
        return;
    case SYSTAB_MODE_OTHER_NET:
        if (systab_table_is_seq_net() != 0) {
            feat_sigprof_activate(record->profile, SYSTAB_MODE_OTHER_NET);
        }
        return;
    default:
        impossible(cls, __builtin_return_address(0));
    }
}

void systab_leave_channel_mode(void) {
    switch (g.previous) {
    case SYSTAB_MODE_NONE:
    case SYSTAB_MODE_IDLE:
        return;
    case SYSTAB_MODE_SEQ_CALL:
        // The receive side keeps running from one class-1 channel to the next; the channel's
        // identity lists are released on every leave.
        if (g.current != SYSTAB_MODE_SEQ_CALL) {
            sig1_service_stop();
        }
        sig1_release_lists();
        return;
    case SYSTAB_MODE_ENGINE:
        if (g.current != SYSTAB_MODE_ENGINE) {
            run(g_dtmf_b.free_tx_buffer);
        }
        return;
    case SYSTAB_MODE_TONE_SEQ:
        feat_sigprof_set_callbacks(nullptr, nullptr, nullptr);
        return;
    case SYSTAB_MODE_MDC:
        feat_mdc_mode_end();
        return;
    case SYSTAB_MODE_OTHER_NET:
        if (systab_table_is_seq_net() == 0) {
            feat_sigprof_set_callbacks(nullptr, nullptr, nullptr);
        }
        return;
    default:
        impossible(g.previous, __builtin_return_address(0));
    }
}

void systab_enter_channel_mode(u16 channel) {
    switch (g.current) {
    case SYSTAB_MODE_NONE:
    case SYSTAB_MODE_MDC:
    case SYSTAB_MODE_IDLE:
        return;
    case SYSTAB_MODE_SEQ_CALL: {
        if (g.previous != SYSTAB_MODE_SEQ_CALL) {
            // The subaudible-squelch latch and the squelch-state reader join once the receive
            // gate offers them.
            sig1_service_start(nullptr, systab_scan_hold, nullptr);
        }
        u16 network = 0;
        if (systab_get_table_network(&network) == 0) {
            // The channel loader records the table network before it sets the mode.
            impossible(g.current, __builtin_return_address(0));
        }
        sig1_load_rx_template(network);
        sig1_load_tx_template(network);
        sig1_load_channel(channel);
        return;
    }
    case SYSTAB_MODE_ENGINE:
        if (g.previous != SYSTAB_MODE_ENGINE) {
            run(g_dtmf_b.alloc_tx_buffer);
        }
        run(g_dtmf_b.reset);
        return;
    case SYSTAB_MODE_TONE_SEQ:
        // The subaudible-squelch latch joins once the receive gate offers it.
        feat_sigprof_set_callbacks(systab_seq_report, nullptr, systab_scan_hold);
        return;
    case SYSTAB_MODE_OTHER_NET:
        return;
    default:
        impossible(g.current, __builtin_return_address(0));
    }
}

void systab_scan_hold(u32 flag) {
    if (g_ops.scan_pause != nullptr) {
        g_ops.scan_pause(flag != 0 ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Per-network fields.

u16 systab_read_net_word_d(u16 network) { return static_cast<u16>(net_field(0x1152A, network)); }
u8 systab_read_net_flag_a(u16 network) { return net_field(0x11505, network) != 0 ? 1 : 0; }
u16 systab_read_net_word_b(u16 network) { return static_cast<u16>(net_field(0x11529, network)); }
u8 systab_read_net_flag(u16 network) { return net_field(0x11506, network) != 0 ? 1 : 0; }
u16 systab_read_net_word_c(u16 network) { return static_cast<u16>(net_field(0x11546, network)); }

// ---------------------------------------------------------------------------------------------
// Per-mode hooks.

namespace {
void check_mode(const void *caller) {
    if (g.current > SYSTAB_MODE_IDLE) {
        impossible(g.current, caller);
    }
}
}  // namespace

void systab_hook_channel_applied(void) {
    check_mode(__builtin_return_address(0));
    if (g.current == SYSTAB_MODE_SEQ_CALL) {
        participant(6);
    } else if (g.current == SYSTAB_MODE_TONE_SEQ) {
        participant(9);
    }
}

void systab_hook_participants(void) {
    check_mode(__builtin_return_address(0));
    if (g.current == SYSTAB_MODE_SEQ_CALL) {
        participant(7);
    } else if (g.current == SYSTAB_MODE_ENGINE) {
        participant(8);  // the second engine instance
    }
    participant(8);  // the first engine instance, in every mode
}

void systab_hook_audio_start(void) {
    check_mode(__builtin_return_address(0));
    if (g.current != SYSTAB_MODE_SEQ_CALL && g.current != SYSTAB_MODE_TONE_SEQ) {
        return;
    }
    route_group(g.current == SYSTAB_MODE_SEQ_CALL ? 17 : 18, 1);
    run(g_ops.output_update);
    run(g_ops.apply_side_a);
}

void systab_hook_audio_stop(void) {
    check_mode(__builtin_return_address(0));
    if (g.current != SYSTAB_MODE_SEQ_CALL && g.current != SYSTAB_MODE_TONE_SEQ) {
        return;
    }
    route_group(g.current == SYSTAB_MODE_SEQ_CALL ? 17 : 18, 0);
    run(g_ops.apply_side_a);
    if (g.current == SYSTAB_MODE_SEQ_CALL && g_ops.post_reset != nullptr) {
        g_ops.post_reset(0);
    }
}

void systab_hook_audio_stopped(void) { check_mode(__builtin_return_address(0)); }
void systab_hook_channel_op(void) { check_mode(__builtin_return_address(0)); }

// ---------------------------------------------------------------------------------------------
// CP messages.

void systab_route_tx_request(const TaskMessage *message) {
    if (message == nullptr || message->length < sizeof(SystabTxRequest)) {
        return;
    }
    SystabTxRequest r;
    std::memcpy(&r, message, sizeof r);
    const SigCallOps &ops = sig_call_ops();
    const u8 client_kind = static_cast<u8>(r.word >> 24);
    const u8 slot =
        ops.register_client != nullptr ? static_cast<u8>(ops.register_client(client_kind)) : 0;
    const SignalTxDescriptor d = descriptor_of(r, slot);
    if (d.kind == SYSTAB_KIND_SIBT) {
        send_sibt(d);
        return;
    }
    switch (g.current) {
    case SYSTAB_MODE_MDC:
        feat_mdc_ptt_request(d);
        return;
    case SYSTAB_MODE_OTHER_NET:
        if (d.kind == 15) {
            feat_sigprof_tx_request(d);
        } else {
            request_channel(d);
        }
        return;
    case SYSTAB_MODE_SEQ_CALL:
        sig1_tx_request(&d);
        return;
    case SYSTAB_MODE_ENGINE:
        if (g_dtmf_b.on_request != nullptr) {
            g_dtmf_b.on_request(&d);
        } else {
            request_channel(d);
        }
        return;
    case SYSTAB_MODE_NONE:
    case SYSTAB_MODE_TONE_SEQ:  // the classes without their machinery in this radio
        request_channel(d);
        return;
    case SYSTAB_MODE_UNUSED:
    case SYSTAB_MODE_IDLE:
        // No channel mode to carry it (before the first channel load, or a class without
        // machinery): refused through the client, whose slot is freed by the refusal.
        evlog_record(SYSTAB_EVLOG_REFUSED, __builtin_return_address(0), d.kind, g.current);
        if (ops.refuse_request != nullptr) {
            ops.refuse_request(d.client_slot, d.value, 2, 0, 0, 0, 0x40);
        }
        return;
    default:
        impossible(g.current, __builtin_return_address(0));
    }
}

void systab_seq_report(u32 result) {
    g.last_seq_report = result;
    ++g.seq_reports;
    u16 network = 0xFFFF;
    const bool gate_open = subaud_rx_is_configured() == 0 || subaud_rx_match_state() != 0;
    if (systab_get_table_network(&network) == 0 || !gate_open) {
        return;
    }
    auto *n = static_cast<SignallingNotice *>(mem_calloc(1, sizeof(SignallingNotice)));
    if (n == nullptr) {
        return;
    }
    n->head = TaskMessage{sizeof *n, SIG_NOTICE_ID, MSG_KIND_BUILT};
    n->channel = sig1_state().channel;
    n->table_network = network;
    n->source = SIG_SOURCE_TONESEQ;
    n->status = result == 2 ? 3u : result == 3 ? 0u : result == 1 ? 2u : 1u;
    n->category = 1;
    msg_send(TASK_PERS, SIG_NOTICE_ID, &n->head);
}

// ---------------------------------------------------------------------------------------------
// The symbol collector.

namespace {
struct Collector {
    u32 expected;
    u32 received;
    u8 symbols[SYSTAB_COLLECT_MAX];
    u8 record[4 + SYSTAB_COLLECT_MAX];
    Timer *timer;
};
Collector g_col{};
bool g_digit_sounding = false;  // a single class-1 tone the test commands started

void collect_expired(void) { msg_post_call(TASK_CP, [](void *) { systab_collect_timeout(); }); }

void collect_reset(void) {
    g_col.received = 0;
    g_col.symbols[0] = 0;
}
}  // namespace

u32 systab_collect_arm(u32 count) {
    if (count >= SYSTAB_COLLECT_MAX) {
        // The buffer holds 13 symbols: a collection that waits for 13 or more is not taken.
        evlog_record_input(SYSTAB_EVLOG_COLLECT_COUNT, __builtin_return_address(0), count, 0);
        return 0;
    }
    g_col.expected = count;
    collect_reset();
    if (count != 0) {
        if (g_col.timer == nullptr) {
            g_col.timer = tmr_create_callback(collect_expired);
        }
    } else {
        if (g_col.timer != nullptr) {
            tmr_delete(&g_col.timer);
        }
    }
    return 1;
}

void systab_collect_symbol(u32 symbol) {
    sig1_rx_symbol(symbol);
    if (g_col.expected == 0) {
        return;
    }
    if (g_col.received < g_col.expected) {
        g_col.symbols[g_col.received++] = static_cast<u8>(symbol);
        if (g_col.received == 1 && g_col.timer != nullptr) {
            // Outside channel mode 1 the symbol time is 0: a collection then ends 4 ms after its
            // first symbol unless more follow at once.
            const u32 t = g.current == SYSTAB_MODE_SEQ_CALL ? sig1_get_symbol_time() : 0;
            tmr_start(g_col.timer, (g_col.expected + 1) * t + 4);
        }
        return;
    }
    systab_collect_finish(symbol);
}

void systab_collect_end(void) {
    sig1_rx_burst_end();
    if (g_col.expected != 0) {
        systab_collect_finish(16);
    }
}

void systab_collect_finish(u32 symbol) {
    if (g_col.received < SYSTAB_COLLECT_MAX) {
        g_col.symbols[g_col.received++] = static_cast<u8>(symbol);
    }
    if (g_col.timer != nullptr) {
        (void)tmr_stop(g_col.timer);
    }
    systab_collect_deliver(g_col.received);
    collect_reset();
}

void systab_collect_timeout(void) {
    systab_collect_deliver(g_col.received);
    collect_reset();
}

void systab_collect_deliver(u32 count) {
    if (g.collect_callback == nullptr) {
        return;
    }
    const u32 n = count < SYSTAB_COLLECT_MAX ? count : SYSTAB_COLLECT_MAX;
    std::memcpy(g_col.record, &n, sizeof n);
    std::memcpy(g_col.record + 4, g_col.symbols, n);
    g.collect_callback(g_col.record);
}


void systab_on_dsp_value(u16 value) { systab_collect_symbol(value); }

void systab_reset_dsp(u16) {
    if (g_digit_sounding) {
        g_digit_sounding = false;
        dsp_send_cmd66();
    }
    systab_collect_end();
}

void systab_send_digit(u16 code) {
    if (g.current != SYSTAB_MODE_SEQ_CALL) {
        return;
    }
    g_digit_sounding = true;
    dsp_send_cmd65(code);
}

void systab_set_tone_timing(u16 tone_ms, u16 gap_ms) {
    if (g.current == SYSTAB_MODE_SEQ_CALL) {
        sig1_set_durations(tone_ms, gap_ms);
    }
}

u32 systab_seq_reports(u32 *last) {
    if (last != nullptr) {
        *last = g.last_seq_report;
    }
    return g.seq_reports;
}

void systab_post_fixed_request(const TaskMessage *message) {
    if (message == nullptr || message->length < 16) {
        return;
    }
    // A kind-6 request (a text of symbols) for client slot 6, whatever the mode.
    SignalTxDescriptor d{};
    d.kind = 6;
    d.value = 3;
    d.client_slot = 6;
    d.arg_a = 0x64;
    std::memcpy(&d.arg1, reinterpret_cast<const u8 *>(message) + 12, sizeof d.arg1);
    sig1_tx_request(&d);
}

void systab_start_collect_msg(const TaskMessage *message) {
    if (message == nullptr || message->length < 20) {
        return;
    }
    u32 duration = 0;
    u32 count = 0;
    std::memcpy(&duration, reinterpret_cast<const u8 *>(message) + 12, sizeof duration);
    std::memcpy(&count, reinterpret_cast<const u8 *>(message) + 16, sizeof count);
    (void)systab_collect_arm(count);
    // The class-1 tone and gap durations both take the message's value.
    sig1_set_durations(static_cast<u16>(duration), static_cast<u16>(duration));
}

// ---------------------------------------------------------------------------------------------
// The tone-squelch switch.

namespace {
// The refusal test: a running scan, or a network without tone-sequence signalling.
bool tonesq_refused(u16 network) {
    const bool scanning = g_ops.scan_active != nullptr && g_ops.scan_active() != 0;
    return scanning || (cfg_network_system_kind(network) != SYSTAB_MODE_TONE_SEQ &&
                        systab_table_is_seq_net() == 0);
}
void rx_hold(u8 hold) {
    if (g_ops.rx_hold != nullptr) {
        g_ops.rx_hold(hold);
    }
}
}  // namespace

void systab_tonesq_engage(void) {
    u16 network = 0xFFFF;
    if (systab_get_table_network(&network) == 0) {
        return;
    }
    if (tonesq_refused(network)) {
        msg_send_byte(TASK_PERS, SYSTAB_NOTE_TONESQ_REFUSED, 0);
        return;
    }
    feat_sigprof_set_monitor(1);
    if (systab_table_is_seq_net() == 0) {
        rx_hold(net_field(0x11500, network) != 0 ? 1 : 0);
    }
    msg_send_byte(TASK_PERS, SYSTAB_NOTE_TONESQ_ON, 0);
}

void systab_tonesq_release_if_on(void) {
    u16 network = 0xFFFF;
    if (feat_sigprof_get_monitor() == 0 || systab_get_table_network(&network) == 0) {
        return;
    }
    if (tonesq_refused(network)) {
        msg_send_byte(TASK_PERS, SYSTAB_NOTE_TONESQ_REFUSED, 0);
        return;
    }
    feat_sigprof_set_monitor(0);
    rx_hold(0);
    msg_send_byte(TASK_PERS, SYSTAB_NOTE_TONESQ_OFF, 0);
}

void systab_tonesq_toggle(void) {
    if (feat_sigprof_get_monitor() != 0) {
        systab_tonesq_release_if_on();
    } else {
        systab_tonesq_engage();
    }
}

void systab_tonesq_engage_if_off(void) {
    if (feat_sigprof_get_monitor() == 0) {
        systab_tonesq_engage();
    }
}

void systab_tonesq_release(void) { systab_tonesq_release_if_on(); }

void systab_tonesq_force_engage(void) {
    if (feat_sigprof_get_monitor() == 0) {
        feat_sigprof_set_monitor(1);
        msg_send_byte(TASK_PERS, SYSTAB_NOTE_TONESQ_ON, 0);
    }
}

void systab_post_tonesq_toggle(void) {
    msg_post_call(TASK_CP, [](void *) { systab_tonesq_toggle(); });
}
void systab_post_tonesq_engage(void) {
    msg_post_call(TASK_CP, [](void *) { systab_tonesq_engage_if_off(); });
}
void systab_post_tonesq_release(void) {
    msg_post_call(TASK_CP, [](void *) { systab_tonesq_release(); });
}
void systab_post_tonesq_force_engage(void) {
    msg_post_call(TASK_CP, [](void *) { systab_tonesq_force_engage(); });
}

void systab_set_test_mode(u32 mode) {
    g_test.mode = mode;
    if (mode != 0) {
        if (g_test.timer == nullptr) {
            g_test.timer = tmr_create_callback(test_mode_expired);
        }
    } else if (g_test.timer != nullptr) {
        tmr_delete(&g_test.timer);
    }
}

u32 systab_test_mode(void) { return g_test.mode; }

void sigpat_load(const u32 *codes, u32 count) {
    g_test.pattern_count = count < SYSTAB_PATTERN_MAX ? count : SYSTAB_PATTERN_MAX;
    for (u32 i = 0; i < g_test.pattern_count; ++i) {
        g_test.pattern[i] = static_cast<u8>(codes[i]);
    }
}

u32 sigpat_pattern(const u8 **codes) {
    if (codes != nullptr) {
        *codes = g_test.pattern;
    }
    return g_test.pattern_count;
}

void systab_post_collect_callback(void (*callback)(const u8 *record)) {
    const CollectCall c{callback};
    void *payload = msg_alloc_call(TASK_CP, install_collect_callback, sizeof c);
    std::memcpy(payload, &c, sizeof c);
    msg_post(TASK_CP);
}

void systab_set_ops(const SystabOps *ops) { g_ops = ops != nullptr ? *ops : SystabOps{}; }
void systab_set_dtmf_b_ops(const DtmfBOps *ops) { g_dtmf_b = ops != nullptr ? *ops : DtmfBOps{}; }

// The system tables define no step for a refresh between channel changes (their state follows
// systab_enter_channel_mode and systab_leave_channel_mode), so nothing is posted.
void systab_post_cp_refresh(void) {}
