// p25sig/pdata/pdch_stages.cpp: two stages of the packet-data access pipeline: radio access,
// which competes for the radio at the data services' access arbiter (priority 7) and lets other
// radio services ask packet data to give the radio up, and the link stage, which opens and closes
// the packet-data link user in the CP task. Both run in the PERS task and report only through
// the stage tables the pipeline installs.
#include "callctl/chan_ctx.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "net/dsvc_access.h"
#include "net/llc.h"
#include "p25sig/pdata/pdch.h"
#include "p25sig/trunking/site_table.h"
#include "runtime/message.h"
#include "runtime/svcfw.h"
#include "runtime/task.h"

#include <cstring>

namespace {

constexpr u32 kAccessPriority = 7;
constexpr u32 kNetworkP25Trunked = 3;
constexpr u32 kLinkUser = 1;
constexpr u8 kNoHandler = 0xFF;

// ---- radio access ----------------------------------------------------------------------------

struct Access {
    const PdchStageAccessOps *access;
    const PdchStageReleaseOps *release;
    u8 registered;
    u8 requested;
    u8 taken_seen;
    u32 state;
    PdchYieldHandler handler;
    u8 handler_id;
};
Access a{nullptr, nullptr, 0, 0, 0, PDCH_ACC_IDLE, nullptr, kNoHandler};
const u8 kAnswers[3] = {0, 1, 1};  // not yielded, yielded, released

void posted_granted(void *) { pdch_access_on_granted(); }
void posted_taken(void *) { pdch_access_on_taken_away(a.handler_id); }
void posted_refused(void *) { pdch_access_on_refused(); }
// The arbiter calls in the PERS task already; the stage takes its answers as posted calls so that
// a grant never runs inside the arbiter's own loop.
void arbiter_granted(void) { msg_post_call(TASK_PERS, posted_granted); }
void arbiter_taken(void) { msg_post_call(TASK_PERS, posted_taken); }
void arbiter_refused(void) { msg_post_call(TASK_PERS, posted_refused); }
DsvcClient g_client{arbiter_granted, arbiter_taken, arbiter_refused, 0, 0xFF};

void access_unexpected(void) {
    evlog_record(PDCH_EVLOG_ACCESS_UNEXPECTED, SYS_HERE(), a.state, a.registered);
}

void answer_handler(u8 answer) {
    if (a.handler_id == kNoHandler) {
        return;
    }
    PdchYieldHandler h = a.handler;
    a.handler = nullptr;
    a.handler_id = kNoHandler;
    h(&kAnswers[answer]);
}

void release_side_check(void) {
    if (a.release == nullptr || a.access == nullptr) {
        fatal(PDCH_FATAL_STAGE, 1, SYS_HERE());
    }
}

void access_release(void) {
    release_side_check();
    a.state = PDCH_ACC_IDLE;
    if (a.registered != 0) {
        a.requested = 0;
        a.taken_seen = 0;
        dsvc_post_client_release(&g_client);
    } else {
        access_unexpected();
    }
    a.release->done();
    answer_handler(0);
}

void access_grant(void) {
    release_side_check();
    a.state = PDCH_ACC_GRANTED;
    a.access->ok();
    answer_handler(0);
}

void yield_answer(u8 answer) {
    release_side_check();
    a.state = PDCH_ACC_YIELDING;
    answer_handler(answer);
    a.release->lost(answer);
}

void yielded(void) {
    release_side_check();
    a.state = PDCH_ACC_YIELDED;
    if (a.registered == 0) {
        access_unexpected();
        fatal(PDCH_FATAL_STAGE, 2, SYS_HERE());
    }
    dsvc_post_client_release(&g_client);  // the client steps back
    a.release->done();
}

void run_yield_handler(void *payload) {
    PdchYieldHandler h;
    u8 id;
    std::memcpy(&h, payload, sizeof h);
    std::memcpy(&id, static_cast<u8 *>(payload) + sizeof h, sizeof id);
    if (a.state != PDCH_ACC_GRANTED && a.state != PDCH_ACC_YIELD_PENDING) {
        h(&kAnswers[0]);
        return;
    }
    a.state = PDCH_ACC_YIELD_PENDING;
    if (a.handler_id != kNoHandler && a.handler_id != id) {
        answer_handler(0);
    }
    a.handler = h;
    a.handler_id = id;
}

// ---- link stage ------------------------------------------------------------------------------

struct Link {
    const PdchStageAccessOps *access;
    const PdchStageReleaseOps *release;
    u8 registered;
    u32 state;
    SvcfwTimerHandle timer;
};
Link l;

void link_unexpected(void) {
    evlog_record(PDCH_EVLOG_LINK_UNEXPECTED, SYS_HERE(), l.state, l.registered);
}
void link_tables_check(void) {
    if (l.access == nullptr || l.release == nullptr) {
        fatal(PDCH_FATAL_STAGE, 3, SYS_HERE());
    }
}
void close_wait_expired(SvcfwTimerHandle *) {
    evlog_record(PDCH_EVLOG_LINK_CLOSE_WAIT, SYS_HERE(), l.state, 0);
}
void link_timer_delete(void) {
    if (l.timer.timer != nullptr) {
        svcfw_timer_cancel(&l.timer);
    }
}
void link_open_reported(void) {
    l.state = PDCH_LINK_OPEN;
    l.access->ok();
}
void link_closed_suspended(void) {
    l.state = PDCH_LINK_SUSPENDED;
    l.release->done();
}

// The link control's access callbacks (PERS task): 0 an event of the link (type 0 to 5), 1 the
// open result (0 access taken, 1 it was already active), 2 closed (0 closed, 1 released by
// another user: either way the link is no longer the pipeline's).
void user_event(u32 type) { pdch_link_on_event(type); }
void user_open_result(u32 result) { pdch_link_on_open_result(result); }
void user_closed(u32) { pdch_link_on_closed(); }

}  // namespace

// ---- radio access ----------------------------------------------------------------------------

void pdch_access_reset(void) {
    a.registered = 0;
    a.requested = 0;
    a.taken_seen = 0;
    a.state = PDCH_ACC_IDLE;
    a.handler = nullptr;
    a.handler_id = kNoHandler;
}
void pdch_access_install(const PdchStageAccessOps *access, const PdchStageReleaseOps *release) {
    a.access = access;
    a.release = release;
}
void pdch_access_mark_registered(void) { a.registered = 1; }
void pdch_access_unregister(void) {
    if (a.registered != 0) {
        a.registered = 0;
        dsvc_post_client_release(&g_client);
    }
}

void pdch_access_request(void) {
    if (a.registered == 0) {
        fatal(PDCH_FATAL_STAGE, 4, SYS_HERE());
    }
    switch (a.state) {
    case PDCH_ACC_IDLE:
        a.state = PDCH_ACC_REQUESTED;
        a.requested = 1;
        dsvc_post_client_request(&g_client, kAccessPriority);
        return;
    case PDCH_ACC_GRANTED:
    case PDCH_ACC_YIELD_PENDING: access_grant(); return;
    case PDCH_ACC_YIELDING:
    case PDCH_ACC_YIELDED:
        release_side_check();
        a.access->failed(nullptr);
        return;
    default: return;
    }
}

void pdch_access_release_if_active(void) {
    if (a.state != PDCH_ACC_IDLE) {
        access_release();
    }
}

void pdch_access_on_stopped(void) {
    switch (a.state) {
    case PDCH_ACC_YIELDING: yielded(); return;
    case PDCH_ACC_YIELDED: release_side_check(); a.release->done(); return;
    default: access_release(); return;
    }
}

void pdch_access_post_yield_handler(PdchYieldHandler handler, u8 id) {
    void *p = msg_alloc_call(TASK_PERS, run_yield_handler, sizeof handler + 1);
    std::memcpy(p, &handler, sizeof handler);
    std::memcpy(static_cast<u8 *>(p) + sizeof handler, &id, 1);
    msg_post(TASK_PERS);
}

u32 pdch_access_state(void) { return a.state; }

void pdch_access_on_granted(void) {
    if (a.state == PDCH_ACC_REQUESTED) {
        ChannelContext ctx{};
        chan_ctx_read(&ctx);
        if (ctx.network_type == kNetworkP25Trunked &&
            (pdch_app_on_control_channel() == 0 || trunk_current_site_valid() == 0)) {
            pdch_access_on_refused();
            return;
        }
    }
    switch (a.state) {
    case PDCH_ACC_REQUESTED: access_grant(); return;
    case PDCH_ACC_YIELDING:
        pdch_notify_link_event(0);
        access_grant();
        return;
    case PDCH_ACC_YIELDED:
        pdch_notify_link_event(0);
        access_release();
        return;
    case PDCH_ACC_GRANTED:
    case PDCH_ACC_YIELD_PENDING: access_unexpected(); return;
    default: return;
    }
}

void pdch_access_on_refused(void) {
    if (a.state != PDCH_ACC_REQUESTED) {
        access_unexpected();
        return;
    }
    release_side_check();
    a.access->failed(nullptr);
    access_release();
}

void pdch_access_on_taken_away(u8 winner) {
    a.taken_seen = 1;
    switch (a.state) {
    case PDCH_ACC_IDLE: access_release(); return;
    case PDCH_ACC_REQUESTED: dsvc_post_client_release(&g_client); return;
    case PDCH_ACC_GRANTED: yield_answer(0); return;
    case PDCH_ACC_YIELD_PENDING:
        yield_answer(a.handler_id != kNoHandler && a.handler_id == winner ? 1 : 0);
        return;
    case PDCH_ACC_YIELDED: yielded(); return;
    default: return;
    }
}

// ---- link stage ------------------------------------------------------------------------------

void pdch_link_reset(void) {
    link_timer_delete();
    l.registered = 0;
    l.state = PDCH_LINK_CLOSED;
    svcfw_timer_init(&l.timer, close_wait_expired);
}
void pdch_link_install(const PdchStageAccessOps *access, const PdchStageReleaseOps *release) {
    l.access = access;
    l.release = release;
}

u8 pdch_link_register(void) {
    if (l.registered == 0) {
        l.registered = pdnet_access_register(kLinkUser, user_event, user_open_result,
                                             user_closed) != 0
                           ? 1
                           : 0;
    }
    return l.registered;
}

void pdch_link_unregister(void) {
    if (l.registered != 0) {
        pdnet_access_release(kLinkUser);
        pdnet_access_unregister(kLinkUser);
        l.registered = 0;
    }
}

void pdch_link_open(void) {
    if (l.registered == 0) {
        fatal(PDCH_FATAL_STAGE, 5, SYS_HERE());
    }
    link_tables_check();
    switch (l.state) {
    case PDCH_LINK_CLOSED:
    case PDCH_LINK_CLOSING:
        l.state = PDCH_LINK_OPENING;
        pdnet_access_request(kLinkUser);
        return;
    case PDCH_LINK_OPEN: l.access->ok(); return;
    case PDCH_LINK_SUSPENDING:
    case PDCH_LINK_SUSPENDED:
        l.state = PDCH_LINK_RESUMING;
        pdnet_access_event(kLinkUser, 1);
        link_open_reported();
        return;
    default: return;
    }
}

void pdch_link_on_open_result(u32 result) {
    link_tables_check();
    switch (l.state) {
    case PDCH_LINK_OPENING:
        if (result != 0) {
            l.access->failed(nullptr);
            pdch_link_on_closed();
            if (l.state == PDCH_LINK_OPENING) {
                l.state = PDCH_LINK_CLOSED;  // no release followed: the next open starts anew
            }
        } else {
            link_open_reported();
        }
        return;
    case PDCH_LINK_CLOSED:
    case PDCH_LINK_OPEN: link_unexpected(); return;
    default: return;
    }
}

void pdch_link_close(u32 flag) {
    link_tables_check();
    switch (l.state) {
    case PDCH_LINK_OPENING:
    case PDCH_LINK_OPEN:
    case PDCH_LINK_SUSPENDING:
    case PDCH_LINK_SUSPENDED:
    case PDCH_LINK_RESUMING:
        l.state = PDCH_LINK_CLOSING;
        if (l.registered != 0) {
            pdnet_access_event(kLinkUser, flag != 0 ? 2 : 3);
            svcfw_timer_start(&l.timer, PDCH_LINK_CLOSE_WAIT_MS);
            pdnet_access_release(kLinkUser);
        } else {
            pdch_link_on_closed();
        }
        return;
    case PDCH_LINK_CLOSED: pdch_link_on_closed(); return;
    default: return;
    }
}

void pdch_link_suspend(u32) {
    if (l.registered == 0) {
        fatal(PDCH_FATAL_STAGE, 6, SYS_HERE());
    }
    link_tables_check();
    switch (l.state) {
    case PDCH_LINK_OPENING:
    case PDCH_LINK_OPEN:
    case PDCH_LINK_RESUMING:
        l.state = PDCH_LINK_SUSPENDING;
        pdnet_access_event(kLinkUser, 0);
        link_closed_suspended();
        return;
    case PDCH_LINK_SUSPENDED: link_closed_suspended(); return;
    default: return;
    }
}

void pdch_link_resume_command(void) { pdnet_access_event(kLinkUser, 3); }

void pdch_link_on_closed(void) {
    link_tables_check();
    if (l.state == PDCH_LINK_OPENING) {
        return;
    }
    l.state = PDCH_LINK_CLOSED;
    link_timer_delete();
    l.release->done();
}

void pdch_link_on_event(u32 type) {
    link_tables_check();
    switch (type) {
    case 0: l.release->ended(); return;
    case 5: l.release->lost(0); return;
    case 1:
    case 2:
    case 3:
    case 4: pdch_notify_link_event(type); return;
    default:
        evlog_record(PDCH_EVLOG_LINK_EVENT_TYPE, SYS_HERE(), type, 0);
        pdch_notify_link_event(1);
        return;
    }
}

u32 pdch_link_state(void) { return l.state; }

u8 pdch_access_priority_below_8(void) { return dsvc_current_priority() < 8 ? 1 : 0; }
