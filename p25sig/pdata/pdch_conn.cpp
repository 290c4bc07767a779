// p25sig/pdata/pdch_conn.cpp: the data connection stage of the packet-data access pipeline (see
// p25sig/pdata/pdch_conn.h).
#include "p25sig/pdata/pdch_conn.h"

#include <initializer_list>

#include "callctl/chan_ctx.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "p25sig/pdata/pdch.h"
#include "p25sig/requests/cansvc.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kDb = 1;
constexpr u32 kServiceDataChannel = 0x12;
constexpr u32 kServiceDataReconnect = 0x14;
// Result kinds of a report.
enum : u32 { RESULT_NONE = 0, RESULT_ENDED = 1, RESULT_FAILED = 2 };

struct Conn {
    const PdchStageAccessOps *access;
    const PdchStageReleaseOps *release;
    u32 state;
    u8 open;
    u8 trunked;  // the connection runs on a trunked system
    u32 kind;
    PdchEntryParams params;
    u32 result_kind;
    PdchConnFailure result;
};
Conn g;
PdchConnServiceOps g_ops;

void unexpected(u32 what) { evlog_record(PDCH_EVLOG_CONN_UNEXPECTED, SYS_HERE(), g.state, what); }

u32 trunk_link_ready(void) { return g_ops.trunk_link_ready != nullptr ? g_ops.trunk_link_ready() : 0; }

// A field of a network's record; the configuration is outside input: a closed database reads as
// packet data off (recorded), a missing field as 0.
u32 network_field(u32 id, u16 network, u8 bits) {
    if (!db_is_open(kDb)) {
        evlog_record_input(PDCH_EVLOG_CONN_NO_DATABASE, SYS_HERE(), id, 0);
        return 0;
    }
    if (!db_has_instance(nullptr, id, network) || db_field_element_count(nullptr, id, network) == 0) {
        return 0;
    }
    return db_read_field(nullptr, id, network, 0, bits, false, false);
}

u32 current_network_field(u32 id, u8 bits) { return network_field(id, chan_get_network_index(), bits); }

bool conv_link_with_flag(void) {
    return g.kind == 1 && g.params.form == 0 && g.params.access.mode == PDCH_MODE_CONV_LINK &&
           g.params.access.flag != 0;
}

u8 data_permitted(void) {
    if (conv_link_with_flag()) {
        return g.params.access.flag;
    }
    return current_network_field(PDCH_FIELD_DATA_ENABLED, 8) != 0 ? 1 : 0;
}

// Packet data is enabled for a conventional request: word 0 the current network's flag; any
// other word the network of the channel in the value's low 16 bits.
bool conventional_enabled(u32 word, u32 value) {
    if (word == 0) {
        return current_network_field(PDCH_FIELD_DATA_ENABLED, 8) != 0;
    }
    if (!db_is_open(kDb)) {
        evlog_record_input(PDCH_EVLOG_CONN_NO_DATABASE, SYS_HERE(), PDCH_FIELD_ENTRY_CHANNEL, 0);
        return false;
    }
    const u16 channel = static_cast<u16>(value & 0xFFFF);
    const u16 profile = static_cast<u16>(db_read_field(nullptr, PDCH_FIELD_ENTRY_CHANNEL, channel, 0, 16, false, false));
    const u16 network = static_cast<u16>(db_read_field(nullptr, PDCH_FIELD_CHANNEL_NETWORK, profile, 0, 16, false, false));
    return network_field(PDCH_FIELD_DATA_ENABLED, network, 8) != 0;
}

void report(void) {
    g.state = PDCH_CONN_IDLE;
    const u32 kind = g.result_kind;
    const PdchConnFailure result = g.result;
    g.result_kind = RESULT_NONE;
    g.release->done();
    if (kind == RESULT_ENDED) {
        g.release->ended();
    } else if (kind == RESULT_FAILED) {
        g.access->failed(&result);
    }
}

void fail_at_start(u32 cls, u32 code) {
    g.result_kind = RESULT_FAILED;
    g.result = PdchConnFailure{cls, code};
    report();
}

void cancel_done_posted(void *payload) {
    u32 result = 0;
    __builtin_memcpy(&result, payload, sizeof result);
    if (result == CANSVC_BUSY) {
        unexpected(0x100 | result);
    }
    if (g.state != PDCH_CONN_STOPPING) {
        unexpected(0x200 | result);
        return;
    }
    g.result_kind = RESULT_ENDED;
    report();
}
// The cancel-service result arrives in the CP task: posted to this task.
void cancel_done(const u32 *result) {
    void *p = msg_alloc_call(TASK_PERS, cancel_done_posted, sizeof *result);
    __builtin_memcpy(p, result, sizeof *result);
    msg_post(TASK_PERS);
}

void stop(u8 cancel_needed, u8 data_channel_request, u32 local) {
    g.state = PDCH_CONN_STOPPING;
    pdch_chan_stop();
    if (g.trunked != 0) {
        if (local != 0) {
            report();  // no air signalling: the stop is done
            return;
        }
        CancelServiceRequest r{};
        r.service_type = data_channel_request != 0 ? kServiceDataChannel : kServiceDataReconnect;
        r.reason = 0;
        r.info.form = 0;
        r.mode = cancel_needed != 0 ? CANSVC_UNCONFIRMED : CANSVC_RETURN_ONLY;
        r.done = cancel_done;
        cansvc_post_request(&r);
        return;
    }
    if (g.open == 0) {
        evlog_record(PDCH_EVLOG_CONN_NOT_OPEN, SYS_HERE(), 2, 0);
    }
    if (g_ops.release != nullptr) {
        g_ops.release();  // the client's released callback completes the stop
    } else {
        report();
    }
}

// A connection result {class, code} with its two flags.
void result(u32 cls, u32 code, u8 cancel_needed, u8 data_channel_request) {
    switch (g.state) {
    case PDCH_CONN_STARTING: fail_at_start(cls, code); return;
    case PDCH_CONN_UP: stop(cancel_needed, data_channel_request, 0); return;
    case PDCH_CONN_STOPPING: return;  // the machine's own end while the stop runs
    default: unexpected(0x300 | cls); return;
    }
}

void connection_up(void) {
    if (g.state != PDCH_CONN_STARTING && g.state != PDCH_CONN_UP) {
        unexpected(0x400);
        return;
    }
    g.state = PDCH_CONN_UP;
    if (data_permitted() != 0) {
        g.access->ok();
        return;
    }
    // Data is not permitted here: the access is given back and the request fails.
    g.result_kind = RESULT_FAILED;
    g.result = PdchConnFailure{2, 0};
    stop(0, 1, 0);
}

// A running connection ends as a release of reason 5 would; a stop in progress completes.
void services_let_go(void) {
    if (trunk_link_ready() != 0) {
        return;
    }
    if (g.state == PDCH_CONN_UP || g.state == PDCH_CONN_STARTING) {
        g.result_kind = RESULT_ENDED;
        stop(1, 1, 0);
    } else if (g.state == PDCH_CONN_STOPPING) {
        report();
    }
}

void start_trunked(void) {
    PdchDataChannelRequest r{};
    if (g.kind == 1 && g.params.form == 0) {
        if (g.params.access.mode != PDCH_MODE_SNDCP) {
            fatal(PDCH_FATAL_PARAM, g.params.access.mode, SYS_HERE());
        }
        r.kind = 1;
        const u32 w = g.params.access.request_word;
        r.octets[0] = static_cast<u8>(w >> 24);
        r.octets[1] = static_cast<u8>(w >> 16);
        r.octets[2] = static_cast<u8>(w >> 8);
    } else if (g.kind == 1 && g.params.form == 1) {
        r.kind = 2;
        r.octets[0] = g.params.connect.a;
        r.octets[1] = g.params.connect.b;
        r.octets[2] = static_cast<u8>(g.params.connect.c >> 8);
    } else if (g.kind == 2) {
        // The unsolicited grant the machine holds, its protected byte replaced by the identity
        // services' decision for it.
        r.kind = 0;
        r.grant = pdch_chan_held_grant();
        if (g_ops.tx_encrypted != nullptr) {
            r.grant.protected_flag = g_ops.tx_encrypted(r.grant.protected_flag) != 0 ? 1 : 0;
        }
    } else {
        fatal(PDCH_FATAL_PARAM, g.kind << 8 | g.params.form, SYS_HERE());
    }
    const u8 available = pdch_data_service_available();
    if (available != 0 && pdch_chan_request(&r) != 0) {
        return;  // the machine reports
    }
    fail_at_start(available != 0 ? 1 : 2, 0);
}

void start_conventional(void) {
    if (g.kind != 1 || g.params.form != 0) {
        fatal(PDCH_FATAL_PARAM, g.kind << 8 | g.params.form, SYS_HERE());
    }
    u32 word = 0;
    u32 value = 0;
    u8 flag = 0;
    switch (g.params.access.mode) {
    case PDCH_MODE_CONV_LINK:
        word = g.params.access.request_word;
        value = g.params.access.value;
        flag = g.params.access.flag;
        break;
    case PDCH_MODE_SNDCP: break;
    default: fatal(PDCH_FATAL_PARAM, g.params.access.mode, SYS_HERE());
    }
    if (flag == 0 && !conventional_enabled(word, value)) {
        fail_at_start(2, 0);
        return;
    }
    if (g.open == 0) {
        evlog_record(PDCH_EVLOG_CONN_NOT_OPEN, SYS_HERE(), 1, 0);
    }
    if (g_ops.request == nullptr) {
        fail_at_start(2, 0);
        return;
    }
    g_ops.request(word == 1 ? 1 : 0, word == 1 ? static_cast<u16>(value) : 0);
}

}  // namespace

void pdch_conn_reset(void) {
    g.state = PDCH_CONN_IDLE;
    g.open = 0;
    g.trunked = 0;
    g.kind = 0;
    g.params = PdchEntryParams{};
    g.result_kind = RESULT_NONE;
    g.result = PdchConnFailure{};
}
void pdch_conn_install(const PdchStageAccessOps *access, const PdchStageReleaseOps *release) {
    g.access = access;
    g.release = release;
}
void pdch_conn_set_service_ops(const PdchConnServiceOps *ops) {
    g_ops = ops != nullptr ? *ops : PdchConnServiceOps{};
}

void pdch_conn_open(void) {
    if (g.open != 0) {
        return;
    }
    g.open = 1;
    if (g_ops.register_client != nullptr) {
        g_ops.register_client();
    }
    pdch_sig_init();
}

void pdch_conn_close(void) {
    if (g.open == 0) {
        return;
    }
    if (g.state == PDCH_CONN_STARTING || g.state == PDCH_CONN_UP) {
        pdch_chan_stop();
        if (g.trunked != 0) {
            CancelServiceRequest r{};
            r.service_type = kServiceDataChannel;
            r.mode = CANSVC_RETURN_ONLY;
            cansvc_post_request(&r);
        } else if (g_ops.release != nullptr) {
            g.state = PDCH_CONN_IDLE;  // the pipeline is closing: nothing reports
            g_ops.release();
        }
    }
    g.state = PDCH_CONN_IDLE;
    g.result_kind = RESULT_NONE;
    if (g_ops.unregister_client != nullptr) {
        g_ops.unregister_client();
    }
    pdch_sig_teardown();
    g.open = 0;
}

void pdch_conn_start(u32 kind, const PdchEntryParams *params) {
    if (g.open == 0) {
        fatal(PDCH_FATAL_STATE, 0x122, SYS_HERE());  // the pipeline opens the connection first
    }
    switch (g.state) {
    case PDCH_CONN_UP: g.access->ok(); return;
    case PDCH_CONN_STARTING: return;
    default: break;
    }
    g.kind = kind;
    g.params = *params;
    g.state = PDCH_CONN_STARTING;
    g.result_kind = RESULT_NONE;
    for (u32 type : {kServiceDataChannel, kServiceDataReconnect}) {
        cansvc_post_abort(&type);
    }
    g.trunked = trunk_link_ready() != 0 ? 1 : 0;
    if (g.trunked != 0) {
        start_trunked();
    } else {
        start_conventional();
    }
}

void pdch_conn_stop(u32 reason, u32 local) {
    if (reason == 0 || reason > PDCH_REL_UNUSED) {
        fatal(PDCH_FATAL_STATE, reason, SYS_HERE());
    }
    switch (g.state) {
    case PDCH_CONN_STARTING:
    case PDCH_CONN_UP: {
        const bool up = g.state == PDCH_CONN_UP;
        u8 cancel_needed = 0;
        switch (reason) {
        case PDCH_REL_CONN_LOST: cancel_needed = 0; break;
        case PDCH_REL_ACCESS_TAKEN: cancel_needed = up ? 1 : 0; break;
        default: cancel_needed = 1; break;
        }
        const u8 dcr = g.kind == 1 && g.params.form == 1 ? 0 : 1;
        stop(cancel_needed, dcr, local);
        return;
    }
    case PDCH_CONN_IDLE:
        g.result_kind = RESULT_NONE;
        report();
        return;
    default: return;  // a stop is running
    }
}

void pdch_conn_on_dacc_result(u32 busy, u32 code) {
    if (busy != 0) {
        connection_up();
    } else {
        result(0, code, 0, 1);
    }
}
void pdch_conn_on_dacc_released(void) { services_let_go(); }
void pdch_conn_on_dacc_ended(void) { services_let_go(); }

void pdch_conn_on_traffic_left(u8 by_network) {
    if (by_network != 0) {
        if (g.state != PDCH_CONN_IDLE) {
            g.release->lost(0);
        }
        return;
    }
    services_let_go();
}

void pdch_conn_channel_up(void) { connection_up(); }
void pdch_conn_channel_failed(u32 code, u8 cancel_needed, u8 data_channel_request) {
    result(1, code, cancel_needed, data_channel_request);
}

u8 pdch_conn_is_bare_link(void) {
    return g.kind == 1 && g.params.form == 0 && g.params.access.mode == PDCH_MODE_CONV_LINK &&
                   g.params.access.request_word == 0
               ? 1
               : 0;
}
u8 pdch_conn_trunked(void) { return g.trunked; }
u8 pdch_conn_suspend_on_end(void) {
    return current_network_field(PDCH_FIELD_END_SUSPENDS, 8) != 0 ? 1 : 0;
}

const PdchConnServiceOps &pdch_conn_service_ops(void) { return g_ops; }
u8 pdch_conn_data_permitted(void) { return data_permitted(); }
u32 pdch_conn_registration_valid(void) {
    return g_ops.registration_valid != nullptr ? g_ops.registration_valid() : 0;
}

PdchConnView pdch_conn_view(void) { return PdchConnView{g.state, g.open, g.trunked, g.result_kind}; }
