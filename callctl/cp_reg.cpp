// callctl/cp_reg.cpp: the trunked registration and affiliation machine and its signalling client.
#include "callctl/cp_reg.h"

#include <atomic>
#include <cstring>

#include "BaseLibrary/random.h"
#include "callctl/chan_record.h"
#include "callctl/cp_auth.h"
#include "callctl/cp_site.h"
#include "callctl/p25_air.h"
#include "callctl/p25sig_ops.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"

namespace {

// ---- neighbours ------------------------------------------------------------------------------

CpRegOps g_ops;

void subscribe_none(u32) {}
u32 send_none_own(const P25Address &) { return 0; }
u32 send_none_aff(u32, const P25GroupAddress &) { return 0; }
u32 send_none_query(u32, u16, u16) { return 0; }
u32 send_none_loc(const P25Address &, u32, u16, u16, u16, u32) { return 0; }
u32 send_none_ext(const P25Address &, u16) { return 0; }
void done_none(u32) {}
CpRegSite site_none(void) { return CpRegSite{}; }
void unit_none(u32) {}
void mark_none(const CpRegSite &, u32) {}
u32 mode_none(u16, u32) { return 0; }
void flag_none(u8) {}
void void_none(void) {}
void report_none(const CpRegReport &) {}
void aff_none(const CpAffRecord &) {}

template <class F>
void fill(F *&slot, F *standin) {
    if (slot == nullptr) {
        slot = standin;
    }
}
void fill_defaults(CpRegOps &o) {
    fill(o.subscribe, subscribe_none);
    fill(o.send_unit_registration, send_none_own);
    fill(o.send_affiliation, send_none_aff);
    fill(o.send_query_response, send_none_query);
    fill(o.send_location_registration, send_none_loc);
    fill(o.send_deregistration, send_none_own);
    fill(o.send_ext_function_response, send_none_ext);
    fill(o.request_done, done_none);
    fill(o.current_site, site_none);
    fill(o.set_registered_unit, unit_none);
    fill(o.mark_site, mark_none);
    fill(o.mark_site_affiliation, mark_none);
    fill(o.reg_mode, mode_none);
    fill(o.visited_value, mode_none);
    fill(o.app_reg_invalid, flag_none);
    fill(o.app_reg_refresh, void_none);
    fill(o.app_reg_report, report_none);
    fill(o.app_affiliating, void_none);
    fill(o.app_affiliation, aff_none);
    fill(o.app_affiliation_failed, void_none);
}
const CpRegOps &ops(void) {
    if (g_ops.subscribe == nullptr) {
        fill_defaults(g_ops);
    }
    return g_ops;
}

// ---- timers that post to the CP task, each with a generation ---------------------------------

struct GenTimer {
    Timer *timer;
    std::atomic<u32> gen;
};
enum : u32 { T_BACKOFF, T_RETRY, T_QUIET, T_DEREG, T_REREG, T_COUNT };
GenTimer g_timers[T_COUNT];

void on_timer(u32 which);

template <u32 W>
void timer_alarm(void) {
    struct Payload {
        u32 which;
        u32 gen;
    } p{W, g_timers[W].gen.load()};
    void *m = msg_alloc_call(
        TASK_CP,
        [](void *payload) {
            Payload q;
            std::memcpy(&q, payload, sizeof q);
            if (q.gen == g_timers[q.which].gen.load() && g_timers[q.which].timer != nullptr) {
                on_timer(q.which);
            }
        },
        sizeof p);
    std::memcpy(m, &p, sizeof p);
    msg_post(TASK_CP);
}
constexpr TmrFn kAlarms[T_COUNT] = {timer_alarm<T_BACKOFF>, timer_alarm<T_RETRY>,
                                    timer_alarm<T_QUIET>, timer_alarm<T_DEREG>,
                                    timer_alarm<T_REREG>};

void timer_start(u32 which, u32 ms) {
    GenTimer &t = g_timers[which];
    if (t.timer == nullptr) {
        t.timer = tmr_create_callback(kAlarms[which]);
    }
    ++t.gen;
    tmr_start(t.timer, ms);
}
void timer_delete(u32 which) {
    GenTimer &t = g_timers[which];
    ++t.gen;
    if (t.timer != nullptr) {
        tmr_delete(&t.timer);
    }
}
bool timer_exists(u32 which) { return g_timers[which].timer != nullptr; }

// ---- the signalling client -------------------------------------------------------------------

struct Client {
    CpRegClient client;
    u32 pending_kind = REG_KIND_NONE;
    CpRegDone pending_done;
    u32 pending_sequence;
    u32 period_min;  // the re-registration period; 0: four hours
    // The pending request was answered by an authentication demand: it left the request queue
    // (its repeats would hold the queue and the response behind them) and waits for the verdict.
    bool answered_by_demand;
};
Client c;

constexpr u32 kNoReregistration = 7650;
constexpr u32 kReregBaseMs = 14400000;

void rereg_restart(void) {
    if (c.period_min == kNoReregistration) {
        timer_delete(T_REREG);
        return;
    }
    timer_start(T_REREG, c.period_min * 60000 + kReregBaseMs);
}

void deliver(u32 code, u32 value) {
    if (c.client != nullptr) {
        CpRegResult r{code, value};
        c.client(&r);
    }
}

// The responder's later verdict: accepted gives authentication state 6, a refusal of the
// registration refuses it, anything else leaves state 5.
void on_auth_result(u32 result) {
    if (c.answered_by_demand && result != CP_AUTH_ACCEPTED && result != CP_AUTH_REG_REFUSED &&
        c.pending_kind != REG_KIND_NONE) {
        // No verdict for the request the demand answered: it ends as an unanswered one would.
        c.answered_by_demand = false;
        cp_reg_on_request_done(c.pending_sequence, 1);  // the queue gave it up
    }
    if (result == CP_AUTH_ACCEPTED) {
        cp_auth_set_state(6);
    } else if (result == CP_AUTH_REG_REFUSED) {
        cp_auth_set_state(4);
        deliver(REG_RC_REG_REFUSE, 0);
    } else {
        cp_auth_set_state(5);
    }
}

// Starts a request of kind; sender answers the queue's sequence number (0: not sent).
template <class Send>
void send_request(u32 kind, CpRegDone done, Send sender) {
    if (c.client == nullptr || c.pending_kind != REG_KIND_NONE) {
        done(kind, 1);
        return;
    }
    c.pending_kind = kind;
    c.pending_done = done;
    c.pending_sequence = sender();
    if (c.pending_sequence == 0) {
        c.pending_kind = REG_KIND_NONE;
        c.answered_by_demand = false;
        c.pending_done = nullptr;
        done(kind, 1);
    }
}

// ---- the machine -----------------------------------------------------------------------------

struct Record {
    P25Address own;
    P25GroupAddress affiliation;
    CpRegSite site;
    u16 previous_lra;
    u32 registered_unit;
    u16 talkgroup;
    u16 announcement;
};

struct Machine {
    bool initialised;
    u32 state;
    u32 previous;
    Record rec;
    u32 pending_unit;
    u16 pending_talkgroup;
    u16 pending_announcement;
    u32 budget_ms;
    u32 dereg_done;
    u32 out_of_area;
    u8 exempt;
    // Events raised inside an entry action wait until it has returned.
    u32 queue[8];
    u32 queued;
    bool running;
};
Machine m;

constexpr u8 IGN = 0xFF, LOG = 19, FAT = 20;

// The table: next state, IGN, LOG or FAT, by [state][event].
struct Table {
    u8 cell[REG_STATE_COUNT][REG_EVENT_COUNT];
    constexpr Table() : cell{} {
        for (auto &row : cell) {
            for (auto &x : row) {
                x = IGN;
            }
        }
        auto set = [this](u32 s, u32 e0, u32 e1, u32 to) {
            for (u32 e = e0; e <= e1; ++e) {
                cell[s][e] = static_cast<u8>(to);
            }
        };
        set(REG_IDLE, 0, 0, REG_IDLE);
        set(REG_IDLE, 16, 16, DEREGISTERED);
        set(REG_IDLE, 21, 21, REG_BACKOFF);
        set(REG_IDLE, 22, 25, REG_REGISTERING);
        set(REG_IDLE, 29, 29, AFFILIATED);

        set(REG_BACKOFF, 0, 0, REG_IDLE);
        set(REG_BACKOFF, 2, 2, REG_REGISTERING);
        set(REG_BACKOFF, 16, 16, DEREGISTERED);
        set(REG_BACKOFF, 29, 29, AFFILIATED);

        set(REG_REGISTERING, 0, 0, REG_IDLE);
        set(REG_REGISTERING, 3, 4, REG_ACCEPTED);
        set(REG_REGISTERING, 5, 5, REG_DENIED);
        set(REG_REGISTERING, 6, 6, REG_REFUSED);
        set(REG_REGISTERING, 16, 16, DEREGISTERED);
        set(REG_REGISTERING, 19, 24, REG_REGISTERING);
        set(REG_REGISTERING, 29, 29, AFFILIATED);

        set(REG_ACCEPTED, 0, REG_EVENT_COUNT - 1, FAT);
        set(REG_ACCEPTED, 1, 1, AFF_REQUESTING);

        set(REG_DENIED, 0, 0, REG_IDLE);
        set(REG_DENIED, 16, 16, DEREGISTERED);
        set(REG_DENIED, 19, 23, REG_REGISTERING);
        set(REG_DENIED, 25, 25, REG_REGISTERING);
        set(REG_DENIED, 24, 24, REG_DENIED);
        set(REG_DENIED, 29, 29, AFFILIATED);

        set(REG_REFUSED, 0, 0, REG_IDLE);
        set(REG_REFUSED, 16, 16, DEREGISTERED);
        set(REG_REFUSED, 19, 20, REG_REGISTERING);
        set(REG_REFUSED, 24, 25, REG_REGISTERING);
        set(REG_REFUSED, 21, 23, REG_REFUSED);
        set(REG_REFUSED, 29, 29, AFFILIATED);

        set(AFF_REQUESTING, 0, 0, REG_IDLE);
        set(AFF_REQUESTING, 5, 5, REG_DENIED);
        set(AFF_REQUESTING, 7, 8, AFFILIATED);
        set(AFF_REQUESTING, 29, 29, AFFILIATED);
        set(AFF_REQUESTING, 9, 9, AFF_DENIED);
        set(AFF_REQUESTING, 10, 10, AFF_REFUSED);
        set(AFF_REQUESTING, 16, 16, DEREGISTERING);
        set(AFF_REQUESTING, 19, 23, REG_REGISTERING);
        set(AFF_REQUESTING, 24, 24, AFF_RETRY_WAIT);
        set(AFF_REQUESTING, 27, 27, REG_FAILED);

        set(AFF_RETRY_WAIT, 0, 0, REG_IDLE);
        set(AFF_RETRY_WAIT, 5, 5, REG_DENIED);
        set(AFF_RETRY_WAIT, 16, 16, DEREGISTERING);
        set(AFF_RETRY_WAIT, 19, 23, REG_REGISTERING);
        set(AFF_RETRY_WAIT, 26, 26, AFF_REQUESTING);
        set(AFF_RETRY_WAIT, 27, 27, REG_FAILED);
        set(AFF_RETRY_WAIT, 29, 29, AFFILIATED);

        for (u32 s : {AFF_DENIED, AFF_REFUSED}) {
            set(s, 0, 0, REG_IDLE);
            set(s, 16, 16, DEREGISTERING);
            set(s, 19, 23, REG_REGISTERING);
            set(s, 24, 25, AFF_REQUESTING);
            set(s, 29, 29, AFFILIATED);
        }

        set(AFFILIATED, 0, 0, REG_IDLE);
        set(AFFILIATED, 5, 5, REG_DENIED);
        set(AFFILIATED, 11, 11, AFFILIATED_QUIET);
        set(AFFILIATED, 16, 16, DEREGISTERING);
        set(AFFILIATED, 19, 21, REG_REGISTERING);
        set(AFFILIATED, 22, 22, LOC_REGISTERING);
        set(AFFILIATED, 23, 23, AFF_BACKOFF);
        set(AFFILIATED, 24, 24, AFF_RETRY_WAIT);
        set(AFFILIATED, 25, 25, AFFILIATED);
        set(AFFILIATED, 29, 29, AFFILIATED);
        set(AFFILIATED, 27, 28, AFF_REQUESTING);

        set(AFFILIATED_QUIET, 0, 0, REG_IDLE);
        set(AFFILIATED_QUIET, 5, 5, REG_DENIED);
        set(AFFILIATED_QUIET, 16, 16, DEREGISTERING);
        set(AFFILIATED_QUIET, 19, 21, REG_REGISTERING);
        set(AFFILIATED_QUIET, 22, 22, LOC_REGISTERING);
        set(AFFILIATED_QUIET, 23, 23, AFF_BACKOFF);
        set(AFFILIATED_QUIET, 24, 24, AFF_REQUESTING);
        set(AFFILIATED_QUIET, 27, 28, AFF_REQUESTING);
        set(AFFILIATED_QUIET, 25, 25, AFFILIATED);
        set(AFFILIATED_QUIET, 29, 29, AFFILIATED);

        set(AFF_BACKOFF, 0, 0, REG_IDLE);
        set(AFF_BACKOFF, 2, 2, LOC_REGISTERING);
        set(AFF_BACKOFF, 16, 16, DEREGISTERING);
        set(AFF_BACKOFF, 19, 24, REG_REGISTERING);
        set(AFF_BACKOFF, 29, 29, AFFILIATED);

        set(LOC_REGISTERING, 0, 0, REG_IDLE);
        set(LOC_REGISTERING, 5, 5, REG_DENIED);
        set(LOC_REGISTERING, 12, 13, AFFILIATED);
        set(LOC_REGISTERING, 29, 29, AFFILIATED);
        set(LOC_REGISTERING, 14, 14, AFF_DENIED);
        set(LOC_REGISTERING, 15, 15, REG_REFUSED);
        set(LOC_REGISTERING, 16, 16, DEREGISTERING);
        set(LOC_REGISTERING, 19, 24, REG_REGISTERING);
        set(LOC_REGISTERING, 27, 27, REG_FAILED);

        set(DEREGISTERING, 0, 0, REG_IDLE);
        set(DEREGISTERING, 16, 16, DEREGISTERING);
        set(DEREGISTERING, 17, 18, DEREGISTERED);
        set(DEREGISTERING, 21, 25, LOG);
        set(DEREGISTERING, 29, 29, AFFILIATED);

        set(DEREGISTERED, 0, REG_EVENT_COUNT - 1, FAT);
        set(DEREGISTERED, 1, 1, REG_IDLE);

        set(REG_FAILED, 0, 0, REG_IDLE);
        set(REG_FAILED, 16, 16, DEREGISTERING);
        set(REG_FAILED, 19, 23, REG_REGISTERING);
        set(REG_FAILED, 24, 25, AFF_REQUESTING);
        set(REG_FAILED, 27, 27, REG_FAILED);
        set(REG_FAILED, 29, 29, AFFILIATED);
    }
};
constexpr Table kTable;

void raise(u32 event);

void stop_all(void) {
    timer_delete(T_BACKOFF);
    timer_delete(T_RETRY);
    timer_delete(T_QUIET);
    timer_delete(T_DEREG);
    cp_reg_finish_pending();
}

void refresh_site(void) { m.rec.site = ops().current_site(); }
// The own address is the loaded channel configuration's (call control's own copy of the
// trunked network's identity).
void refresh_own(void) {
    m.rec.own = P25Address{cp_get_chan_unit_id(), cp_get_chan_system_id(), cp_get_chan_wacn()};
}

void set_chanstate_own(u32 unit) { cp_chanstate_modify()->own_unit_id = unit; }

void report(void) {
    const u32 visited = ops().visited_value(m.rec.site.system_id, m.rec.site.wacn);
    cp_chanstate_modify()->home_visited = visited;
    CpRegReport r{m.rec.site.site_id, m.rec.site.rfss_id,      m.rec.site.system_id,
                  m.rec.site.wacn,    m.rec.registered_unit,   m.rec.own,
                  cp_get_chan_network_index(), visited};
    ops().app_reg_report(r);
}

void on_request_done(u32 kind, u32 status) {
    if (status == 0) {
        return;
    }
    if (kind == REG_KIND_UNIT || kind == REG_KIND_LOCATION) {
        raise(REG_EV_RESET);
    } else if (kind == REG_KIND_AFFILIATION && status == 2 && cp_p25sig_ops().traffic_kind() != 0) {
        m.rec.talkgroup = m.rec.affiliation.talkgroup;
        ops().app_affiliation(CpAffRecord{m.rec.talkgroup, m.rec.announcement, m.rec.affiliation});
        cp_site_post_reg_event(4);
    }
    if (cp_p25sig_ops().traffic_kind() == 2) {
        cp_site_post_reg_event(4);
    }
}

void start_backoff(void) {
    timer_start(T_BACKOFF, REG_BACKOFF_STEP_MS * sys_random_range(1, 20));
}

void enter(u32 state) {
    switch (state) {
    case REG_IDLE:
        stop_all();
        cp_reg_detach();
        m.rec = Record{};
        cp_chanstate_modify()->home_visited = 0;
        break;
    case REG_BACKOFF: start_backoff(); break;
    case REG_REGISTERING:
        stop_all();
        cp_reg_attach([](const CpRegResult *r) { cp_reg_handle_result(r); });
        refresh_site();
        refresh_own();
        m.rec.registered_unit = 0;
        m.rec.talkgroup = 0;
        m.rec.announcement = 0;
        ops().set_registered_unit(0);
        set_chanstate_own(m.rec.own.unit_id);
        cp_p25sig_ops().set_own_id(m.rec.own.unit_id);
        cp_site_post_reg_event(0);
        cp_reg_send_unit_registration(on_request_done, m.rec.own);
        ops().app_reg_invalid(0);
        ops().app_reg_refresh();
        break;
    case REG_ACCEPTED:
        m.rec.registered_unit = m.pending_unit;
        // The network's working unit id is the one the radio answers to from now on.
        cp_p25sig_ops().set_own_id(m.rec.registered_unit);
        raise(REG_EV_CONTINUE);
        break;
    case REG_DENIED:
        stop_all();
        ops().mark_site(m.rec.site, 2);
        cp_site_post_reg_event(1);
        ops().app_reg_invalid(1);
        break;
    case REG_REFUSED:
        stop_all();
        ops().mark_site(m.rec.site, 4);
        cp_site_post_reg_event(2);
        ops().app_reg_invalid(1);
        break;
    case AFF_REQUESTING:
        stop_all();
        refresh_site();
        m.rec.talkgroup = 0;
        ops().set_registered_unit(m.rec.registered_unit);
        ops().mark_site(m.rec.site, 0);
        cp_reg_send_affiliation(on_request_done, m.rec.registered_unit, m.rec.affiliation);
        report();
        ops().app_affiliating();
        break;
    case AFF_RETRY_WAIT:
        stop_all();
        timer_start(T_RETRY, REG_RETRY_MS);
        break;
    case AFF_DENIED:
        stop_all();
        ops().mark_site_affiliation(m.rec.site, 2);
        cp_site_post_reg_event(1);
        ops().app_affiliation_failed();
        break;
    case AFF_REFUSED:
        stop_all();
        ops().mark_site_affiliation(m.rec.site, 4);
        cp_site_post_reg_event(2);
        ops().app_affiliation_failed();
        break;
    case AFFILIATED:
        stop_all();
        m.rec.talkgroup = m.pending_talkgroup;
        m.rec.announcement = m.pending_announcement;
        m.pending_talkgroup = 0;
        m.pending_announcement = 0;
        ops().set_registered_unit(m.rec.registered_unit);
        set_chanstate_own(m.rec.registered_unit);
        ops().mark_site_affiliation(m.rec.site, 0);
        cp_site_post_reg_event(3);
        report();
        ops().app_affiliation(CpAffRecord{m.rec.talkgroup, m.rec.announcement, m.rec.affiliation});
        timer_start(T_QUIET, REG_QUIET_MS);
        break;
    case AFFILIATED_QUIET: break;
    case AFF_BACKOFF: start_backoff(); break;
    case LOC_REGISTERING: {
        stop_all();
        refresh_site();
        const u16 old = m.rec.talkgroup;
        m.rec.talkgroup = 0;
        cp_reg_send_location_registration(on_request_done, m.rec.own, m.rec.registered_unit, old,
                                          m.rec.site.lra, m.rec.previous_lra, m.out_of_area);
        ops().app_reg_invalid(0);
        ops().app_reg_refresh();
        break;
    }
    case DEREGISTERING:
        if (m.budget_ms != 0) {
            stop_all();
            if (!timer_exists(T_DEREG)) {
                timer_start(T_DEREG, m.budget_ms);
            }
            m.dereg_done = 0;
            refresh_site();
            cp_reg_send_deregistration(on_request_done, m.rec.own);
        } else {
            m.dereg_done = 1;
            raise(REG_EV_DEREG_END);
        }
        break;
    case DEREGISTERED:
        m.rec.registered_unit = 0;
        m.rec.talkgroup = 0;
        m.rec.announcement = 0;
        set_chanstate_own(m.rec.own.unit_id);
        cp_p25sig_ops().set_own_id(m.rec.own.unit_id);
        ops().app_reg_invalid(1);
        ops().app_reg_refresh();
        cp_site_post_reg_finished(m.dereg_done);
        raise(REG_EV_CONTINUE);
        break;
    case REG_FAILED:
        stop_all();
        cp_site_post_reg_event(2);
        break;
    default: break;
    }
}

void handle(u32 event) {
    if (!m.initialised || event >= REG_EVENT_COUNT) {
        return;
    }
    const u8 cell = kTable.cell[m.state][event];
    if (cell == IGN) {
        return;
    }
    if (cell == LOG) {
        evlog_record(REG_EVLOG_CELL, SYS_HERE(), m.state, event);
        return;
    }
    if (cell == FAT) {
        fatal(REG_FATAL_CELL, m.state << 8 | event, SYS_HERE());
    }
    m.previous = m.state;
    m.state = cell;
    enter(cell);
}

void raise(u32 event) {
    if (m.running) {
        if (m.queued < sizeof m.queue / sizeof m.queue[0]) {
            m.queue[m.queued++] = event;
        }
        return;
    }
    m.running = true;
    handle(event);
    for (u32 i = 0; i < m.queued; ++i) {
        handle(m.queue[i]);
    }
    m.queued = 0;
    m.running = false;
}

void on_timer(u32 which) {
    switch (which) {
    case T_BACKOFF:
        timer_delete(T_BACKOFF);
        raise(REG_EV_BACKOFF_END);
        break;
    case T_RETRY:
        timer_delete(T_RETRY);
        raise(REG_EV_RETRY_END);
        break;
    case T_QUIET:
        timer_delete(T_QUIET);
        raise(REG_EV_QUIET_END);
        break;
    case T_DEREG:
        timer_delete(T_DEREG);
        m.dereg_done = 1;
        raise(REG_EV_DEREG_END);
        break;
    case T_REREG:
        if (cp_chanstate_get()->network_type == 3) {
            deliver(REG_RC_REREGISTER, 0);
            rereg_restart();
        }
        break;
    default: break;
    }
}

}  // namespace

// ---- the machine's interface ------------------------------------------------------------------

void cp_reg_reset(void) {
    if (!m.initialised) {
        m.initialised = true;
        m.state = REG_IDLE;
        m.previous = REG_IDLE;
        enter(REG_IDLE);
        return;
    }
    raise(REG_EV_RESET);
}

void cp_reg_event(u32 event) { raise(event); }

void cp_reg_site_changed(const P25GroupAddress &affiliation) {
    if (m.exempt != 0) {
        refresh_site();
        refresh_own();
        m.rec.registered_unit = m.rec.own.unit_id;
        m.rec.affiliation = affiliation;
        m.pending_talkgroup = affiliation.talkgroup;
        m.pending_announcement = 0;
        raise(REG_EV_EXEMPT);
        return;
    }
    const CpRegSite site = ops().current_site();
    const bool same_address = affiliation.talkgroup == m.rec.affiliation.talkgroup &&
                              affiliation.system_id == m.rec.affiliation.system_id &&
                              affiliation.wacn == m.rec.affiliation.wacn;
    if (m.state == REG_IDLE || site.system_id != m.rec.site.system_id ||
        site.wacn != m.rec.site.wacn) {
        m.rec.site = site;
        m.rec.affiliation = affiliation;
        raise(REG_EV_SITE_NEW);
        return;
    }
    if (site.rfss_id == m.rec.site.rfss_id && site.site_id == m.rec.site.site_id &&
        site.lra == m.rec.site.lra) {
        if (same_address) {
            m.pending_talkgroup = m.rec.talkgroup;
            m.pending_announcement = m.rec.announcement;
            raise(REG_EV_SITE_SAME);
        } else {
            m.rec.affiliation = affiliation;
            raise(REG_EV_SITE_AFFILIATION);
        }
        return;
    }
    m.rec.site.rfss_id = site.rfss_id;
    m.rec.site.site_id = site.site_id;
    if (!same_address) {
        m.rec.affiliation = affiliation;
        m.rec.site.lra = site.lra;
        raise(REG_EV_SITE_NEW);
        return;
    }
    m.rec.previous_lra = m.rec.site.lra;
    const bool area_changed = site.lra != m.rec.site.lra;
    if (area_changed) {
        m.rec.site.lra = site.lra;
        switch (ops().reg_mode(site.system_id, site.wacn)) {
        case 0: raise(REG_EV_SITE_NEW); return;
        case 1: m.out_of_area = 0; break;
        case 2: m.out_of_area = 1; break;
        default: return;
        }
    }
    raise(!area_changed && cp_p25sig_ops().traffic_kind() == 2 ? REG_EV_SITE_TRAFFIC
                                                                 : REG_EV_SITE_LOCATION);
}

void cp_reg_change(u32 budget_ms) {
    m.budget_ms = budget_ms;
    raise(REG_EV_CHANGE);
}

void cp_reg_handle_result(const CpRegResult *r) {
    if (m.exempt != 0 || r == nullptr || r->code > REG_RC_EXT_DONE) {
        return;
    }
    switch (r->code) {
    case REG_RC_REG_ACCEPT:
    case REG_RC_REG_FAIL:
        m.pending_unit = r->value;
        raise(r->code == REG_RC_REG_ACCEPT ? REG_EV_REG_ACCEPT : REG_EV_REG_FAIL);
        return;
    case REG_RC_REG_REFUSE: raise(REG_EV_REG_REFUSE); return;
    case REG_RC_AFF_ACCEPT:
        m.pending_talkgroup = static_cast<u16>(r->value & 0xFFFF);
        m.pending_announcement = static_cast<u16>(r->value >> 16);
        raise(REG_EV_AFF_ACCEPT);
        return;
    case REG_RC_AFF_FAIL: {
        u16 group = static_cast<u16>(r->value & 0xFFFF);
        m.pending_talkgroup = group != 0 ? group : m.rec.affiliation.talkgroup;
        m.pending_announcement = static_cast<u16>(r->value >> 16);
        raise(REG_EV_AFF_FAIL);
        return;
    }
    case REG_RC_AFF_DENY: raise(REG_EV_AFF_DENY); return;
    case REG_RC_AFF_REFUSE: raise(REG_EV_AFF_REFUSE); return;
    case REG_RC_LOC_ACCEPT:
    case REG_RC_LOC_FAIL:
        m.pending_talkgroup = static_cast<u16>(r->value);
        m.pending_announcement = m.rec.announcement;
        raise(r->code == REG_RC_LOC_ACCEPT ? REG_EV_LOC_ACCEPT : REG_EV_LOC_FAIL);
        return;
    case REG_RC_LOC_DENY: raise(REG_EV_LOC_DENY); return;
    case REG_RC_LOC_REFUSE: raise(r->value == 0 ? REG_EV_LOC_DENY : REG_EV_LOC_REFUSE); return;
    case REG_RC_REREGISTER:
        ops().app_reg_invalid(1);
        raise(REG_EV_REREGISTER);
        return;
    case REG_RC_DEREG_ACK: raise(REG_EV_DEREG_ACK); return;
    case REG_RC_QUERY_ACK:
        if (m.state == AFFILIATED || m.state == AFFILIATED_QUIET) {
            cp_reg_finish_pending();
        }
        return;
    case REG_RC_AFF_QUERY:
        if (m.state == AFFILIATED || m.state == AFFILIATED_QUIET) {
            cp_reg_send_query_response(on_request_done, m.rec.registered_unit, m.rec.talkgroup,
                                       m.rec.announcement);
        }
        return;
    case REG_RC_DENY_MAKER:
        cp_site_post_reg_event(4);
        raise(REG_EV_RESET);
        return;
    case 18:
    case REG_RC_DENY_SERVICE: raise(REG_EV_DENY_SERVICE); return;
    case REG_RC_DENY_NO_SERVICE: raise(REG_EV_DENY_NO_SERVICE); return;
    case REG_RC_EXT_DONE:
        ops().app_reg_invalid(1);
        raise(REG_EV_EXT_DONE);
        return;
    default: raise(REG_EV_REG_DENY); return;  // 3, 16 and codes without their own mapping
    }
}

u32 cp_reg_state(void) { return m.state; }
u32 cp_reg_get_unit(void) { return m.rec.registered_unit; }
u32 cp_reg_is_registered(void) { return m.rec.registered_unit != 0 ? 1 : 0; }
u16 cp_get_call_talkgroup(void) { return m.rec.talkgroup; }
u16 cp_reg_get_announcement(void) { return m.rec.announcement; }
P25GroupAddress cp_reg_get_affiliation(void) { return m.rec.affiliation; }

void cp_reg_post_exempt(u8 flag) {
    void *p = msg_alloc_call(
        TASK_CP,
        [](void *payload) {
            const u8 v = *static_cast<const u8 *>(payload);
            m.exempt = v;
            if (nv_begin()) {
                nv_write(NV_ITEM_REG_EXEMPT, &v, 1);
                nv_end(nullptr);
            }
        },
        1);
    std::memcpy(p, &flag, 1);
    msg_post(TASK_CP);
}
namespace {
u32 g_exempt_loads;
}  // namespace

void cp_reg_load_exempt(void) {
    ++g_exempt_loads;
    u8 v = 0;
    nv_read(NV_ITEM_REG_EXEMPT, &v, 1);
    m.exempt = v;
}
u8 cp_reg_get_exempt(void) { return m.exempt; }
u32 cp_reg_exempt_loads(void) { return g_exempt_loads; }

// ---- the signalling client's interface ----------------------------------------------------------

void cp_reg_attach(CpRegClient client) {
    c.client = client;
    ops().subscribe(1);
}

void cp_reg_detach(void) {
    if (c.client != nullptr) {
        c.client = nullptr;
        ops().subscribe(0);
        cp_reg_finish_pending();
    }
    timer_delete(T_REREG);
}

void cp_reg_send_unit_registration(CpRegDone done, const P25Address &own) {
    send_request(REG_KIND_UNIT, done, [&] { return ops().send_unit_registration(own); });
}
void cp_reg_send_affiliation(CpRegDone done, u32 unit, const P25GroupAddress &group) {
    send_request(REG_KIND_AFFILIATION, done, [&] { return ops().send_affiliation(unit, group); });
}
void cp_reg_send_query_response(CpRegDone done, u32 unit, u16 talkgroup, u16 announcement) {
    send_request(REG_KIND_QUERY_RESPONSE, done,
                 [&] { return ops().send_query_response(unit, talkgroup, announcement); });
}
void cp_reg_send_location_registration(CpRegDone done, const P25Address &own, u32 unit,
                                       u16 talkgroup, u16 lra, u16 previous_lra, u32 out_of_area) {
    send_request(REG_KIND_LOCATION, done, [&] {
        return ops().send_location_registration(own, unit, talkgroup, lra, previous_lra,
                                                out_of_area);
    });
}
void cp_reg_send_deregistration(CpRegDone done, const P25Address &own) {
    timer_delete(T_REREG);
    send_request(REG_KIND_DEREGISTRATION, done, [&] { return ops().send_deregistration(own); });
}

u32 cp_reg_finish_pending(void) {
    if (c.pending_kind != REG_KIND_NONE) {
        const u32 sequence = c.pending_sequence;
        c.pending_kind = REG_KIND_NONE;
        c.answered_by_demand = false;
        c.pending_done = nullptr;
        c.pending_sequence = 0;
        ops().request_done(sequence);
    }
    return 0;
}

void cp_reg_on_request_done(u32 sequence, u32 status) {
    if (c.pending_kind == REG_KIND_NONE || sequence != c.pending_sequence) {
        evlog_record(REG_EVLOG_LATE_DONE, SYS_HERE(), sequence, status);
        return;
    }
    const u32 kind = c.pending_kind;
    CpRegDone done = c.pending_done;
    c.pending_kind = REG_KIND_NONE;
    c.answered_by_demand = false;
    c.pending_done = nullptr;
    c.pending_sequence = 0;
    if (kind == REG_KIND_EXT_FUNCTION) {
        deliver(REG_RC_EXT_DONE, 0);
        return;
    }
    if (done != nullptr) {
        done(kind, status == 0 ? 0 : status == 1 ? 2 : 1);
    }
}

void cp_reg_post_request_done(u32 sequence, u32 status) {
    struct P {
        u32 sequence, status;
    } p{sequence, status};
    void *q = msg_alloc_call(
        TASK_CP,
        [](void *payload) {
            P v;
            std::memcpy(&v, payload, sizeof v);
            cp_reg_on_request_done(v.sequence, v.status);
        },
        sizeof p);
    std::memcpy(q, &p, sizeof p);
    msg_post(TASK_CP);
}

void cp_reg_post_answer(const CpRegAnswer &answer) {
    void *q = msg_alloc_call(
        TASK_CP, [](void *payload) { cp_reg_on_answer(static_cast<const CpRegAnswer *>(payload)); },
        sizeof answer);
    std::memcpy(q, &answer, sizeof answer);
    msg_post(TASK_CP);
}

void cp_reg_on_answer(const CpRegAnswer *a) {
    if (a == nullptr) {
        return;
    }
    if (a->opcode == 0x20 || a->opcode == 0x27 || a->opcode == 0x2C) {
        // The authentication responder's verdict, when one is awaited.
        cp_auth_on_answer(a->opcode, a->service_type, a->reason, a->response);
    }
    if (c.client == nullptr) {
        return;
    }
    static constexpr u32 kUnit[4] = {REG_RC_REG_ACCEPT, REG_RC_REG_FAIL, REG_RC_REG_DENY,
                                     REG_RC_REG_REFUSE};
    static constexpr u32 kAff[4] = {REG_RC_AFF_ACCEPT, REG_RC_AFF_FAIL, REG_RC_AFF_DENY,
                                    REG_RC_AFF_REFUSE};
    static constexpr u32 kLoc[4] = {REG_RC_LOC_ACCEPT, REG_RC_LOC_FAIL, REG_RC_LOC_DENY,
                                    REG_RC_LOC_REFUSE};
    const u32 st = a->service_type;
    switch (a->opcode) {
    case 0x2C:
    case 0x28:
    case 0x2B: {
        if (a->response > 3) {
            evlog_record(REG_EVLOG_RESPONSE, SYS_HERE(), a->opcode, a->response);
            return;
        }
        if (a->opcode == 0x2C) {
            deliver(kUnit[a->response], a->unit);
        } else if (a->opcode == 0x28) {
            deliver(kAff[a->response], u32{a->group} | u32{a->announce_group} << 16);
        } else {
            deliver(kLoc[a->response], a->group);
        }
        rereg_restart();
        return;
    }
    case 0x2A:
        deliver(REG_RC_AFF_QUERY, 0);
        rereg_restart();
        return;
    case 0x2D:
        deliver(REG_RC_REREGISTER, 0);
        rereg_restart();
        return;
    case 0x2F: deliver(REG_RC_DEREG_ACK, 0); return;
    case 0x20:
        if (st == 0x29) {
            deliver(REG_RC_QUERY_ACK, 0);
        } else if (st == 0x2B) {
            deliver(REG_RC_DEREG_ACK, 0);
        }
        return;
    case 0x27:
        switch (a->reason) {
        case 0x10:
        case 0x12:
            if (st != 0x2C && st != 0x2D) {
                deliver(REG_RC_REREGISTER, 0);
            }
            return;
        case 0x30: deliver(st != 0 ? REG_RC_DENY_SERVICE : REG_RC_DENY_NO_SERVICE, 0); return;
        case 0x60: deliver(REG_RC_DENY_60, 0); return;
        case MAKER_MFID:
            if (st != 0) {
                deliver(REG_RC_DENY_MAKER, 0);
            }
            return;
        default:
            if (st == 0x28) {
                deliver(REG_RC_DENY_SERVICE, 0);
            }
            return;
        }
    case 0x24:
        if (a->function == 125 && c.pending_kind == REG_KIND_NONE) {
            const P25Address source = a->source;
            c.pending_kind = REG_KIND_EXT_FUNCTION;
            c.pending_done = nullptr;
            c.pending_sequence = ops().send_ext_function_response(source, 253);
            if (c.pending_sequence == 0) {
                c.pending_kind = REG_KIND_NONE;
            }
        }
        return;
    case 0x31: {
        if (!cp_auth_identity_matches(a->source.wacn, a->source.system_id, a->source.unit_id)) {
            return;
        }
        const bool recorded = c.pending_kind != REG_KIND_NONE;
        if (!recorded) {
            cp_reg_finish_pending();
        }
        rereg_restart();
        CpAuthDemand demand{};
        demand.target = a->source;
        std::memcpy(demand.seed, a->seed, sizeof demand.seed);
        std::memcpy(demand.challenge, a->challenge, sizeof demand.challenge);
        switch (cp_auth_respond(demand, recorded ? 1 : 0, on_auth_result)) {
        case CP_AUTH_STARTED:
            cp_auth_set_state(1);
            if (recorded && c.pending_sequence != 0 && !c.answered_by_demand) {
                // The demand is the network's answer to the pending request: its repeats stop
                // (they would hold the response back in the queue); the verdict that follows the
                // response completes it.
                ops().request_done(c.pending_sequence);
                c.answered_by_demand = true;
            }
            break;
        case CP_AUTH_ACCEPTED: cp_auth_set_state(6); break;
        case CP_AUTH_DENIED:
            deliver(REG_RC_REREGISTER, 0);
            rereg_restart();
            cp_auth_set_state(4);
            break;
        case CP_AUTH_REG_REFUSED: cp_auth_set_state(4); break;
        case CP_AUTH_DENIED_OTHER: deliver(REG_RC_REREGISTER, 0); break;
        case CP_AUTH_NO_KEY:
            cp_auth_set_state(3);
            deliver(REG_RC_REG_REFUSE, 0);
            break;
        case 9:
            cp_auth_set_state(2);
            deliver(REG_RC_REG_REFUSE, 0);
            break;
        case CP_AUTH_NO_VERDICT: break;
        default: cp_auth_set_state(5); break;
        }
        return;
    }
    case 0x38:
        c.period_min = u32{a->octet} * 30;
        if (c.period_min == kNoReregistration) {
            timer_delete(T_REREG);
        }
        return;
    default: evlog_record(REG_EVLOG_OPCODE, SYS_HERE(), a->opcode, 0); return;
    }
}

u32 cp_reg_rereg_period_min(void) { return c.period_min; }

void cp_reg_set_ops(const CpRegOps &o) {
    g_ops = o;
    fill_defaults(g_ops);
}

void cp_reg_reset_for_tests(void) {
    for (u32 i = 0; i < T_COUNT; ++i) {
        timer_delete(i);
    }
    m = Machine{};
    c = Client{};
    g_ops = CpRegOps{};
}
