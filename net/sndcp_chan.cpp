// net/sndcp_chan.cpp: SNDCP's client of the packet-data channel access (PERS task).
#include "net/sndcp_chan.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "net/sndcp_context.h"
#include "net/sndcp_mm.h"
#include "net/sndcp_post.h"
#include "net/sndcp_proc.h"
#include "net/sndcp_tx.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

enum : u32 { KIND_ACCESS = 1, KIND_RELEASE = 2, KIND_READY_END = 3, KIND_ABORT = 4, KIND_DAC = 5 };

// One outstanding request, from its request until the layer answers it.
struct Request {
    Request *next;
    Request *previous;
    u32 handle;
    u8 live;  // 0 once cancelled
    u8 tag;
    u32 kind;
    u8 activation;  // kind 1
    u32 nsapi;      // kind 1
    u8 encryption;  // kind 1
    SndcpChanAccessCompletion access_completion;  // kind 1
    SndcpChanCompletion completion;               // kinds 2 to 5
};

struct State {
    const SndcpChanAccessOps *ops;
    u8 slot;
    Request *head;
    Request *tail;
    u32 last_handle;
};
State g{nullptr, SNDCP_CHAN_NO_SLOT, nullptr, nullptr, 0};

Request *append(u32 kind, u8 tag) {
    auto *r = static_cast<Request *>(mem_alloc(sizeof(Request)));
    std::memset(r, 0, sizeof *r);
    do {
        ++g.last_handle;
    } while (g.last_handle == 0);
    r->handle = g.last_handle;
    r->live = 1;
    r->tag = tag;
    r->kind = kind;
    r->previous = g.tail;
    if (g.tail != nullptr) {
        g.tail->next = r;
    } else {
        g.head = r;
    }
    g.tail = r;
    return r;
}

void unlink_free(Request *r) {
    if (r->previous != nullptr) {
        r->previous->next = r->next;
    } else {
        g.head = r->next;
    }
    if (r->next != nullptr) {
        r->next->previous = r->previous;
    } else {
        g.tail = r->previous;
    }
    mem_free(r);
}

// The outstanding request an answer in this slot names; null (recorded) when there is none.
Request *answered(u32 slot, u32 handle) {
    if (g.head == nullptr) {
        evlog_record(SNDCP_CHAN_EVLOG_EMPTY, SYS_HERE(), slot, handle);
        return nullptr;
    }
    for (Request *r = g.head; r != nullptr; r = r->next) {
        if (r->handle == handle) {
            return r;
        }
    }
    evlog_record(SNDCP_CHAN_EVLOG_UNKNOWN, SYS_HERE(), slot, handle);
    return nullptr;
}

bool ops_ready(u32 kind) {
    if (g.ops == nullptr) {
        evlog_record(SNDCP_CHAN_EVLOG_NO_OPS, SYS_HERE(), kind, 0);
        return false;
    }
    return true;
}

u8 group_encrypted(void) {
    return g.ops != nullptr && g.ops->group_encrypted != nullptr && g.ops->group_encrypted() != 0
               ? 1
               : 0;
}

// Posts fn with a copy of the argument to the PERS task.

struct AccessArg {
    u32 request;
    SndcpChanAccess access;
};
struct Words {
    u32 w0;
    u32 w1;
    u32 w2;
};

}  // namespace

void sndcp_chan_set_access_ops(const SndcpChanAccessOps *ops) { g.ops = ops; }

u8 sndcp_chan_slot(void) { return g.slot; }

u8 sndcp_chan_register(void) {
    if (!ops_ready(0)) {
        return 0;
    }
    u8 slot = SNDCP_CHAN_NO_SLOT;
    const u8 result = g.ops->open(&slot);
    g.slot = result != 0 ? slot : SNDCP_CHAN_NO_SLOT;
    return result;
}

void sndcp_chan_deregister(void) {
    if (g.ops != nullptr && g.slot != SNDCP_CHAN_NO_SLOT) {
        g.ops->close(g.slot);
    }
    g.slot = SNDCP_CHAN_NO_SLOT;
}

void sndcp_chan_cancel_all(void) {
    for (Request *r = g.head; r != nullptr; r = r->next) {
        r->live = 0;
    }
    g.slot = SNDCP_CHAN_NO_SLOT;
}

void sndcp_chan_reset(void) {
    while (g.head != nullptr) {
        unlink_free(g.head);
    }
    g.slot = SNDCP_CHAN_NO_SLOT;
}

u32 sndcp_chan_outstanding(void) {
    u32 n = 0;
    for (const Request *r = g.head; r != nullptr; r = r->next) {
        ++n;
    }
    return n;
}

void sndcp_chan_request_access(u8 tag, u8 activation, u32 nsapi, ByteBuffer *datagram,
                               SndcpChanAccessCompletion completion) {
    if (!ops_ready(KIND_ACCESS)) {
        return;
    }
    u8 encryption = group_encrypted() != 0 && nsapi != 0 ? 1 : 0;
    if (datagram != nullptr && encryption != 0 && sndcp_is_clear_port_datagram(datagram)) {
        encryption = 0;
    }
    Request *r = append(KIND_ACCESS, tag);
    r->activation = activation;
    r->nsapi = nsapi;
    r->encryption = encryption;
    r->access_completion = completion;
    g.ops->request(g.slot, r->handle, activation, encryption, static_cast<u8>(nsapi));
}

void sndcp_chan_request_release(u8 tag, SndcpChanCompletion completion) {
    if (!ops_ready(KIND_RELEASE)) {
        return;
    }
    Request *r = append(KIND_RELEASE, tag);
    r->completion = completion;
    g.ops->release(g.slot, r->handle);
}

void sndcp_chan_request_kind3(u8 tag, SndcpChanCompletion completion, u32 first, u32 second) {
    if (!ops_ready(KIND_READY_END)) {
        return;
    }
    Request *r = append(KIND_READY_END, tag);
    r->completion = completion;
    g.ops->control(g.slot, r->handle, 0, static_cast<u8>(first), group_encrypted(),
                   static_cast<u8>(second));
}

void sndcp_chan_request_abort(u8 tag, SndcpChanCompletion completion) {
    if (!ops_ready(KIND_ABORT)) {
        return;
    }
    Request *r = append(KIND_ABORT, tag);
    r->completion = completion;
    g.ops->control(g.slot, r->handle, 1, 0, 0, 0);
}

void sndcp_chan_give_dac(u8 tag, SndcpChanCompletion completion, u16 dac) {
    if (!ops_ready(KIND_DAC)) {
        return;
    }
    Request *r = append(KIND_DAC, tag);
    r->completion = completion;
    g.ops->dac(g.slot, r->handle, dac);
}

// ---- indications ----------------------------------------------------------------------------

void sndcp_chan_post_access(u32 request, const SndcpChanAccess *access) {
    sndcp_post_pers(AccessArg{request, *access}, [](void *p) {
        const auto a = sndcp_posted<AccessArg>(p);
        sndcp_chan_on_access(a.request, &a.access);
    });
}
void sndcp_chan_post_release(u32 request) {
    sndcp_post_pers(request, [](void *p) { sndcp_chan_on_release(sndcp_posted<u32>(p)); });
}
void sndcp_chan_post_ready(void) {
    sndcp_post_pers(u32{0}, [](void *) { sndcp_chan_on_ready(); });
}
void sndcp_chan_post_event(u32 event) {
    sndcp_post_pers(event, [](void *p) { sndcp_chan_on_event(sndcp_posted<u32>(p)); });
}
void sndcp_chan_post_result(u32 request, u32 first, u32 second) {
    sndcp_post_pers(Words{request, first, second}, [](void *p) {
        const auto w = sndcp_posted<Words>(p);
        sndcp_chan_on_result(w.w0, w.w1, w.w2);
    });
}
void sndcp_chan_post_done(u32 request, u32 first, u32 second) {
    sndcp_post_pers(Words{request, first, second}, [](void *p) {
        const auto w = sndcp_posted<Words>(p);
        sndcp_chan_on_done(w.w0, w.w1, w.w2);
    });
}
void sndcp_chan_post_nsapi_query(u32 query, u32 kind, u8 nsapi) {
    sndcp_post_pers(Words{query, kind, nsapi}, [](void *p) {
        const auto w = sndcp_posted<Words>(p);
        sndcp_chan_on_nsapi_query(w.w0, w.w1, static_cast<u8>(w.w2));
    });
}
void sndcp_chan_post_ready_end(u32 word) {
    sndcp_post_pers(word, [](void *p) { sndcp_chan_on_ready_end(sndcp_posted<u32>(p)); });
}
void sndcp_chan_post_control(u32 activity) {
    sndcp_post_pers(activity, [](void *p) { sndcp_chan_on_control(sndcp_posted<u32>(p)); });
}

void sndcp_chan_on_access(u32 request, const SndcpChanAccess *access) {
    Request *r = answered(0, request);
    if (r == nullptr) {
        return;
    }
    if (r->kind != KIND_ACCESS) {
        evlog_record(SNDCP_CHAN_EVLOG_KIND, SYS_HERE(), 0, r->kind);
    } else if (r->live != 0) {
        if (access->status == 0 && r->nsapi == 0) {
            sndcp_hold(SNDCP_HOLD_DATA);
        }
        if (access->status == 0) {
            sndcp_mm_enter_ready();
        }
        if (r->access_completion != nullptr) {
            r->access_completion(r->tag, access);
        }
    }
    unlink_free(r);
}

void sndcp_chan_on_release(u32 request) {
    Request *r = answered(1, request);
    if (r == nullptr) {
        return;
    }
    if (r->kind != KIND_RELEASE) {
        evlog_record(SNDCP_CHAN_EVLOG_KIND, SYS_HERE(), 1, r->kind);
    } else if (r->live != 0) {
        sndcp_release_hold(SNDCP_HOLD_DATA);
        sndcp_mm_standby_if_ready();
        if (r->completion != nullptr) {
            r->completion(r->tag, 0, 0);
        }
    }
    unlink_free(r);
}

void sndcp_chan_on_ready(void) {
    sndcp_mm_enter_ready();
    if (g.ops != nullptr && g.slot != SNDCP_CHAN_NO_SLOT) {
        g.ops->answer(g.slot);
    }
}

void sndcp_chan_on_event(u32 event) {
    sndcp_release_hold(SNDCP_HOLD_DATA);
    if (event == SNDCP_CHAN_EVENT_LOST) {
        sndcp_mm_force_idle();
    } else if (event == SNDCP_CHAN_EVENT_ROAMING) {
        sndcp_mm_enter_roaming();
    } else {
        sndcp_mm_standby_if_ready();
    }
}

void sndcp_chan_on_result(u32 request, u32 first, u32 second) {
    Request *r = answered(4, request);
    if (r == nullptr) {
        return;
    }
    if (r->kind != KIND_READY_END && r->kind != KIND_ABORT) {
        evlog_record(SNDCP_CHAN_EVLOG_KIND, SYS_HERE(), 4, r->kind);
    } else if (r->live != 0 && r->completion != nullptr) {
        r->completion(r->tag, first, second);
    }
    unlink_free(r);
}

void sndcp_chan_on_done(u32 request, u32, u32) {
    Request *r = answered(5, request);
    if (r == nullptr) {
        return;
    }
    if (r->kind != KIND_DAC) {
        evlog_record(SNDCP_CHAN_EVLOG_KIND, SYS_HERE(), 5, r->kind);
    } else if (r->live != 0 && r->completion != nullptr) {
        r->completion(r->tag, 0, 0);
    }
    unlink_free(r);
}

void sndcp_chan_on_nsapi_query(u32 query, u32 kind, u8 nsapi) {
    // The query comes from the network's page or grant: another kind is dropped and recorded.
    if (kind != 1) {
        evlog_record_input(SNDCP_CHAN_EVLOG_QUERY, SYS_HERE(), kind, nsapi);
        return;
    }
    const u32 answer = nsapi != 0 && !sndcp_context_exists(nsapi) ? 1 : 0;
    if (g.ops != nullptr && g.slot != SNDCP_CHAN_NO_SLOT) {
        g.ops->nsapi_answer(g.slot, query, answer);
    }
}

void sndcp_chan_on_ready_end(u32 word) {
    if (word != 0) {
        evlog_record(SNDCP_CHAN_EVLOG_READY_END, SYS_HERE(), word, 0);
        return;
    }
    sndcp_mm_ready_end();
}

void sndcp_chan_on_control(u32 activity) {
    switch (activity) {
    case 0: sndcp_release_hold(SNDCP_HOLD_GENERAL); break;
    case 1: sndcp_ready_timer_stop(); break;
    case 2: sndcp_ready_timer_refresh(); break;
    case 3:
    case 4: break;
    default:
        // The code follows the network's activity: out of range, it is dropped and recorded.
        evlog_record_input(SNDCP_CHAN_EVLOG_ACTIVITY, SYS_HERE(), activity, 0);
        break;
    }
}
