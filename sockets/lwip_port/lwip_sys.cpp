// sockets/lwip_port/lwip_sys.cpp: the stack's one-shot timeouts (PPP's retransmissions and echo
// requests) and its clocks, over the system's timers and deferred calls to task 10.
//
// Each pending timeout is one heap record, in one list in the order of creation, with a system
// timer of its own. The timer's expiry (alarm context) posts a deferred call to task 10 carrying
// the record's serial number; in task 10 the record is looked up by that number, unlinked and
// freed, and its function called. A timeout removed after its timer expired but before task 10
// ran finds no record and calls nothing (recorded): a cancelled timeout never fires.
//
// Calls: task 10 (sys_timeout, sys_untimeout and the expiries); sys_now and sys_jiffies anywhere.
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/heap.h"
#include "lwip/sys.h"
#include "lwip/timeouts.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sockets/lwip_port/lwip_sys.h"

namespace {
constexpr u32 NET_TASK = 10;  // SISCM_LOW_LATENCY: the IP stack's task

struct TimeoutRecord {
    Timer *timer;
    sys_timeout_handler function;
    void *argument;
    u32 serial;
    TimeoutRecord *next;
};

TimeoutRecord *g_head;
u32 g_serial;
u32 g_pending;

void unlink(TimeoutRecord *r) {
    for (TimeoutRecord **at = &g_head; *at != nullptr; at = &(*at)->next) {
        if (*at == r) {
            *at = r->next;
            break;
        }
    }
    if (r->timer != nullptr) {
        tmr_delete(&r->timer);
    }
    mem_free(r);
    --g_pending;
}

void expired_in_task(void *payload) {
    u32 serial;
    std::memcpy(&serial, payload, sizeof serial);
    TimeoutRecord *r = g_head;
    while (r != nullptr && r->serial != serial) {
        r = r->next;
    }
    if (r == nullptr) {
        evlog_record(LWIPSYS_EVLOG_TIMEOUT_GONE, __builtin_return_address(0), serial, 0);
        return;
    }
    const sys_timeout_handler function = r->function;
    void *const argument = r->argument;
    unlink(r);
    function(argument);
}

// Alarm context: hands the expiry to task 10. A system without task 10 (a part under test) has
// no stack to run it.
void expired(uintptr_t *argument) {
    if (!task_has_mailbox(NET_TASK)) {
        return;
    }
    const u32 serial = static_cast<u32>(*argument);
    void *payload = msg_alloc_call(NET_TASK, expired_in_task, sizeof serial);
    std::memcpy(payload, &serial, sizeof serial);
    msg_post(NET_TASK);
}
}  // namespace

extern "C" void sys_timeouts_init(void) {
    while (g_head != nullptr) {
        unlink(g_head);
    }
}

extern "C" void sys_timeout(u32_t msecs, sys_timeout_handler handler, void *arg) {
    if (msecs == 0) {
        handler(arg);
        return;
    }
    auto *r = static_cast<TimeoutRecord *>(mem_alloc(sizeof(TimeoutRecord)));
    r->function = handler;
    r->argument = arg;
    r->serial = ++g_serial;
    r->next = nullptr;
    TimeoutRecord **at = &g_head;
    while (*at != nullptr) {
        at = &(*at)->next;
    }
    *at = r;
    ++g_pending;
    r->timer = tmr_create_callback_arg(expired, r->serial);
    tmr_start(r->timer, msecs);
}

extern "C" void sys_untimeout(sys_timeout_handler handler, void *arg) {
    for (TimeoutRecord *r = g_head; r != nullptr; r = r->next) {
        if (r->function == handler && r->argument == arg) {
            unlink(r);
            return;
        }
    }
}

// The timeouts run from their own timers: there is nothing to poll.
extern "C" void sys_check_timeouts(void) {}
extern "C" void sys_restart_timeouts(void) {}
extern "C" u32_t sys_timeouts_sleeptime(void) { return 0xFFFFFFFFu; }

// Before the clock runs (the stack initialised alone, in host tools and tests) time stands at 0.
extern "C" u32_t sys_now(void) {
    return sys_clock_running() ? static_cast<u32_t>(sys_time_ms()) : 0;
}
extern "C" u32_t sys_jiffies(void) {
    return sys_clock_running() ? static_cast<u32_t>(sys_time_raw() / SYS_RAW_PER_TICK) : 0;
}

u32 lwip_sys_pending_timeouts(void) { return g_pending; }
