// services/slot1.cpp
#include "services/slot1.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "services/dseq.h"
#include "services/sreq.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_send.h"

namespace {

// The client record the manager holds (and frees).
struct Client {
    ServiceProcedure *procedure;
    u8 kind_flag;  // 1 for the service kinds 23, 24, 27 and 30; set by event 17
    u8 ended;      // set by event 11
};

enum Event : u32 { E_START = 1, E_STARTED, E_SUCCESS, E_CANCELLED, E_FAILED, E_ABORT, E_FINISH, E_COMPLETE };

struct State {
    u32 state;
    Client *record;  // the active record
};
State g;

void unexpected(u32 event) { evlog_record(SLOT1_EVLOG_UNEXPECTED, SYS_HERE(), g.state, event); }

LocalProcedureRequest *request_of(const Client *c) {
    return c != nullptr && c->procedure != nullptr
               ? static_cast<LocalProcedureRequest *>(c->procedure->request)
               : nullptr;
}

u16 system_kind(u16 channel) { return db_initialised() && db_is_open(1) ? cfg_channel_system_kind(channel) : 0; }

// Field 0x1150D of the channel's network; found false without one.
u32 network_flag_0d(u16 channel, bool *found) {
    u16 network = 0;
    *found = false;
    if (!db_initialised() || !db_is_open(1) || !cfg_channel_network_index(channel, &network) ||
        !db_has_instance(nullptr, 0x1150D, network)) {
        return 0;
    }
    *found = true;
    return db_read_field(nullptr, 0x1150D, network, 0, 8, false, false);
}

void call_event(u32 kind, u32 code, bool to_node) {
    const UiCallEvent e{kind, code, 0};
    const ServiceProcedure *p = g.record != nullptr ? g.record->procedure : nullptr;
    if (to_node && p != nullptr) {
        uimsg_report_call_event_to(&e, static_cast<u8>(p->context0), static_cast<u8>(p->context1), 0, 0);
    } else {
        uimsg_report_call_event(&e, 0, 0);
    }
}

void finish(void) {
    switch (g.state) {
    case 1: case 3: case 4: case 6: case 7:
        break;
    default:
        unexpected(E_FINISH);
        return;
    }
    g.state = 0;
    ServiceProcedure *p = g.record != nullptr ? g.record->procedure : nullptr;
    g.record = nullptr;
    if (p == nullptr) {
        sproc_slot1_end(1, 0);
        return;
    }
    sproc_slot1_end(p->result, p->code);
}

void set_result(u32 result, u32 code) {
    if (g.record != nullptr && g.record->procedure != nullptr) {
        g.record->procedure->result = result;
        g.record->procedure->code = code;
    }
}

// ---- ServiceOps

void op_start(void *client, u32) {
    auto *c = static_cast<Client *>(client);
    if (g.state != 0) {
        unexpected(E_START);
        return;
    }
    g.state = 5;
    g.record = c;
    sproc_set_slot1(c->procedure);
    const LocalProcedureRequest *r = request_of(c);
    DseqServiceStart s{};
    s.request_id = 1;
    s.channel = c->procedure->channel;
    s.channel2 = c->procedure->channel;
    s.code = r->code;
    s.await_response = 0;
    s.word = 0;
    s.retry_ms = 0;
    s.report_first = 1;
    s.call = r->block;
    s.client = r->client;
    dseq_submit_service(&s);
}

void op_complete(u32, u32, void *client, u32) {
    auto *c = static_cast<Client *>(client);
    if (c == nullptr || c->procedure == nullptr) {
        unexpected(E_COMPLETE);
        return;
    }
    if (sproc_slot1() == nullptr) {
        sproc_set_slot1(c->procedure);
    }
    if (g.record == c) {
        g.state = 0;
        g.record = nullptr;
    }
    sproc_slot1_end(1, 2);
}

void op_refused(u32, u32, void *client) {
    auto *c = static_cast<Client *>(client);
    if (c == nullptr || c->procedure == nullptr) {
        return;
    }
    LocalProcedureRequest *r = request_of(c);
    if (r != nullptr && r->done != nullptr) {
        r->done(r->user, 2, 9);
    }
    if (g.record == c) {
        g.record = nullptr;
    }
    sproc_free(c->procedure);
    c->procedure = nullptr;
}

u32 tested(u8 flag) {
    if (flag == 0) {
        return 0;
    }
    return sreq_get_active_kind() == 30 ? 1 : 2;
}

u32 op_filter(u32 event, void *client) {
    auto *c = static_cast<Client *>(client);
    switch (event) {
    case 15:
        return tested(c->ended);
    case 17:
        c->kind_flag = 1;
        return tested(c->ended);
    case 11:
        c->ended = 1;
        return tested(c->kind_flag);
    default:
        return 0;
    }
}

u32 op_abort(u32 reason, u32 kind, void *client) {
    auto *c = static_cast<Client *>(client);
    if (kind == 33) {
        return 2;
    }
    if (kind == 28 && sreq_get_active_kind() == 28) {
        return c->ended != 0 ? 0 : 1;
    }
    if (c->ended != 0) {
        return 0;
    }
    u32 answer = 0;
    if (g.state == 2 || g.state == 5) {
        const u32 from = g.state;
        g.state = 6;
        set_result(2, 0);
        if (dseq_service_active_with(1) != 0) {
            const LocalProcedureRequest *r = request_of(g.record);
            const u32 mode = r != nullptr ? r->mode : 0;
            if (from == 2 && mode != 8 && mode != 9) {
                call_event(2, 0, false);
            } else {
                call_event(1, 4, false);
                (void)sreq_end_active_on_event(17);
            }
            (void)dseq_service_cancel();
        } else {
            finish();
        }
        answer = 1;
    } else {
        unexpected(E_ABORT);
    }
    if (c->kind_flag != 1 && reason != 0 && sreq_active_call_lock_held() != 0) {
        answer = 1;
    }
    return answer;
}

const ServiceOps kOps{op_start, op_complete, op_filter, op_abort, op_refused, nullptr, nullptr, nullptr};

// ---- sequencer results

void started(void) {
    LocalProcedureRequest *r = request_of(g.record);
    if (r == nullptr) {
        unexpected(E_STARTED);
        return;
    }
    g.state = 2;
    const u16 channel = g.record->procedure->channel;
    const u16 kind = system_kind(channel);
    bool found = false;
    const u32 f0d = network_flag_0d(channel, &found);
    if ((found && f0d == 0 && r->mode == 4) || r->confirmed == 1) {
        sreq_note_call_started(kind == 1 ? 1 : 0);
    }
    if (r->confirmed == 1) {
        call_event(2, 0, false);
        if (kind == 1) {
            r->mode = 4;
        }
    }
}

void success(const DseqResultBlock &block) {
    if (g.state != 2) {
        return;
    }
    LocalProcedureRequest *r = request_of(g.record);
    if (r == nullptr) {
        unexpected(E_SUCCESS);
        return;
    }
    set_result(0, 0);
    g.state = 1;
    const u16 channel = g.record->procedure->channel;
    bool found = false;
    if (network_flag_0d(channel, &found) != 0 && r->mode == 4) {
        sreq_note_call_started(1);
    }
    if (block.await_response != 0 && block.status_received == 0) {
        finish();
        return;
    }
    if (r->mode == 5 || r->mode == 8 || r->mode == 9) {
        call_event(1, 5, false);
        (void)sreq_end_active_on_event(17);
    } else if (system_kind(channel) != 6) {
        call_event(2, 0, false);
    }
    finish();
}

u32 failure_code(u32 k) {
    switch (k) {
    case 1: return 1;
    case 2: case 3: case 4: return 2;
    case 5: return 3;
    case 6: return 4;
    case 8: return 5;
    case 9: return 6;
    default: return 0;
    }
}

void failed(u32 k) {
    if (g.state == 6) {
        finish();
        return;
    }
    if (g.state != 2 && g.state != 5) {
        unexpected(E_FAILED);
        return;
    }
    g.state = 7;
    set_result(1, failure_code(k));
    const LocalProcedureRequest *r = request_of(g.record);
    const ServiceProcedure *p = g.record != nullptr ? g.record->procedure : nullptr;
    if (k == 5) {
        if (p != nullptr) {
            uimsg_send_1c1d_to(0, static_cast<u8>(p->context0), static_cast<u8>(p->context1));
        }
        if (r != nullptr && (r->mode == 8 || r->mode == 9)) {
            call_event(1, 5, true);
            (void)sreq_end_active_on_event(17);
        } else {
            call_event(2, 0, true);
        }
    } else {
        (void)sreq_end_active_on_event(17);
        call_event(7, 5, true);
    }
    finish();
}

void cancelled(void) {
    switch (g.state) {
    case 2:
        g.state = 3;
        set_result(2, 8);
        finish();
        return;
    case 5:
        started();
        return;
    case 6:
        finish();
        return;
    default:
        unexpected(E_CANCELLED);
        return;
    }
}


}  // namespace

void slot1_submit(ServiceProcedure *p) {
    auto *c = static_cast<Client *>(mem_calloc(1, sizeof(Client)));
    c->procedure = p;
    const auto *r = static_cast<const LocalProcedureRequest *>(p->request);
    const u32 code = r->code;
    c->kind_flag = code == 23 || code == 24 || code == 27 || code == 30 ? 1 : 0;
    (void)sreq_submit(p->channel, code, p->context0, p->context1, c, &kOps);
}

u32 slot1_active(void) { return g.state != 0 ? 1 : 0; }
u32 slot1_state(void) { return g.state; }

void slot1_reset(void) {
    g.state = 0;
    g.record = nullptr;
}

void slot1_started(void) {
    if (g.state != 5) {
        unexpected(E_STARTED);
        return;
    }
    started();
}

void slot1_on_result(const TaskMessage *m) {
    switch (m->id) {
    case DSEQ_MSG_SUCCESS: {
        DseqResultBlock block{};
        if (m->length >= sizeof(DseqSuccessMessage)) {
            std::memcpy(&block, reinterpret_cast<const u8 *>(m) + 8, sizeof block);
        }
        success(block);
        return;
    }
    case DSEQ_MSG_CANCELLED:
        cancelled();
        return;
    case DSEQ_MSG_FAILED:
        failed(msg_field_u32(m, 12));
        return;
    default:
        return;
    }
}
