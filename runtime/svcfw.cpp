// runtime/svcfw.cpp
#include "runtime/svcfw.h"

#include <cstddef>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

// Message heads, before the caller's payload. Two words each, so the payload stays aligned.
struct SvcfwServiceHead {  // to the service task
    SvcfwRequest *request;
    SvcfwRequest *parent;  // the parent node's request, or null
};
struct SvcfwClientHead {   // to the client task
    SvcfwRequest *request;
    void *spare;
};
static_assert(sizeof(SvcfwServiceHead) == sizeof(SvcfwClientHead));

static void svcfw_require(bool ok, u32 code, u32 aux, const void *caller) {
    if (!ok) {
        fatal(code, aux, caller);
    }
}

static void svcfw_require_locked(const void *caller) {
    svcfw_require(ksched_lock_count() > 0, 0, 0, caller);
}

static bool svcfw_is_object(const SvcfwObject *bound) {
    return bound != nullptr && bound != SVCFW_BINDING;
}

// ---------------------------------------------------------------------------------------------
// Checks.

static bool svcfw_child_linked(const SvcfwNode *parent, const SvcfwNode *node) {
    const doubleLinkNode *head = &parent->children;
    u32 steps = 0;
    for (const doubleLinkNode *n = head->next; n != head && steps < DOUBLE_LINK_NODE_MAX_LIST;
         n = n->next, ++steps) {
        if (n == &node->sibling) {
            return true;
        }
    }
    return false;
}

static void svcfw_check_client_node(SvcfwNode *node, const void *caller);

static void svcfw_check_client(SvcfwRequest *request, const void *caller) {
    SvcfwNode *owner = request->owner;
    svcfw_require(owner != nullptr, 0, 0, caller);
    svcfw_require(task_current() == request->client_task, task_current(), request->client_task,
                  caller);
    svcfw_require(owner->request == request, sys_addr32(owner->request), sys_addr32(request),
                  caller);
    if (ksched_lock_count() > 0 && svcfw_is_object(request->bound)) {
        svcfw_require(request->bound->request == request, sys_addr32(request->bound->request),
                      sys_addr32(request), caller);
    }
    svcfw_check_client_node(owner, caller);
}

// The node's own links, then every child, recursively.
static void svcfw_check_client_node(SvcfwNode *node, const void *caller) {
    svcfw_require(node->handler != nullptr, 0, 0, caller);
    if (node->parent != nullptr) {
        SvcfwNode *parent = node->parent;
        svcfw_require(parent->request != nullptr, 0, 0, caller);
        svcfw_require(!doubleLinkNode_IsEmpty(&parent->children), 0, 0, caller);
        svcfw_require(svcfw_child_linked(parent, node), 0, 0, caller);
    }
    doubleLinkNode *head = &node->children;
    for (doubleLinkNode *n = head->next; n != head; n = n->next) {
        SvcfwNode *child = doubleLinkNode_Entry<SvcfwNode>(n, offsetof(SvcfwNode, sibling));
        if (child->request != nullptr) {
            svcfw_check_client(child->request, caller);
        } else {
            svcfw_check_client_node(child, caller);
        }
    }
}

static void svcfw_check_service(SvcfwRequest *request, const void *caller) {
    SvcfwObject *bound = request->bound;
    svcfw_require(bound != nullptr, 0, 0, caller);
    svcfw_require(request->service_fn.factory != nullptr, 0, 0, caller);
    svcfw_require(task_current() == request->service_task, task_current(), request->service_task,
                  caller);
    if (bound != SVCFW_BINDING) {
        svcfw_require(bound->request == request, sys_addr32(bound->request), sys_addr32(request),
                      caller);
    }
    if (ksched_lock_count() > 0 && request->owner != nullptr) {
        SvcfwNode *owner = request->owner;
        svcfw_require(owner->request == request, sys_addr32(owner->request), sys_addr32(request),
                      caller);
        if (owner->parent != nullptr) {
            svcfw_require(owner->parent->request != nullptr, 0, 0, caller);
        }
    }
}

void svcfw_check(SvcfwRequest *request, int side) {
    const void *caller = __builtin_return_address(0);
    svcfw_require(request != nullptr, 0, 0, caller);
    if (side == SVCFW_CLIENT_SIDE) {
        svcfw_check_client(request, caller);
    } else {
        svcfw_check_service(request, caller);
    }
}

// ---------------------------------------------------------------------------------------------
// Release. Every change that clears the owner, the binding or an in-flight count runs it.

static void svcfw_request_free(SvcfwRequest *request) {
    if (request->cleanup_arg != nullptr && request->cleanup != nullptr) {
        request->cleanup(request->cleanup_arg);
    }
    mem_delete(request);
}

void svcfw_request_release(SvcfwRequest *request) {
    svcfw_require_locked(__builtin_return_address(0));
    if (request->owner == nullptr && request->bound == nullptr && request->client_calls == 0 &&
        request->service_calls == 0) {
        svcfw_request_free(request);
    }
}

static void svcfw_request_service_done(SvcfwRequest *request, const void *caller) {
    svcfw_require(request->service_calls != 0, 0, 0, caller);
    --request->service_calls;
    svcfw_request_release(request);
}

// Object and request let go of each other; the request may be freed here.
static void svcfw_request_unbind(SvcfwRequest *request) {
    if (svcfw_is_object(request->bound)) {
        request->bound->request = nullptr;
    }
    request->bound = nullptr;
    svcfw_request_release(request);
}

static void svcfw_request_unlink_owner(SvcfwRequest *request) {
    request->owner->request = nullptr;
    request->owner = nullptr;
    svcfw_request_release(request);
}

// ---------------------------------------------------------------------------------------------
// Client side.

void svcfw_node_init(SvcfwNode *parent, SvcfwNode *node, SvcfwNodeHandler handler) {
    node->parent = parent;
    node->request = nullptr;
    node->handler = handler;
    node->sibling = doubleLinkNode{nullptr, nullptr};
    doubleLinkNode_Init(&node->children);
    if (parent != nullptr) {
        doubleLinkNode_Append(&parent->children, &node->sibling);
    }
}

SvcfwRequest *svcfw_request_new(SvcfwNode *node, u32 service_task, SvcfwFactory factory) {
    const void *caller = __builtin_return_address(0);
    svcfw_require(node != nullptr && factory != nullptr, 0, 0, caller);
    svcfw_require(node->request == nullptr, sys_addr32(node->request), 0, caller);
    SvcfwRequest *request = mem_new<SvcfwRequest>();
    request->owner = node;
    request->bound = nullptr;
    request->client_task = task_current();
    request->service_task = service_task;
    request->client_calls = 0;
    request->service_calls = 0;
    request->cleanup_arg = nullptr;
    request->cleanup = nullptr;
    request->service_fn.factory = factory;
    node->request = request;
    svcfw_check(request, SVCFW_CLIENT_SIDE);
    return request;
}

static void svcfw_service_call_handler(void *payload);
static void svcfw_unbind_call_handler(void *payload);
static void svcfw_client_call_handler(void *payload);

void *svcfw_alloc_service_call(SvcfwNode *node, u32 size) {
    const void *caller = __builtin_return_address(0);
    svcfw_require(node != nullptr && node->request != nullptr, 0, 0, caller);
    SvcfwRequest *parent = nullptr;
    if (node->parent != nullptr) {
        parent = node->parent->request;
        svcfw_require(parent != nullptr, 0, 0, caller);
    }
    SvcfwRequest *request = node->request;
    auto *head = static_cast<SvcfwServiceHead *>(msg_alloc_call(
        request->service_task, svcfw_service_call_handler, sizeof(SvcfwServiceHead) + size));
    head->request = request;
    head->parent = parent;
    ++request->service_calls;
    if (parent != nullptr) {
        ++parent->service_calls;
    }
    return head + 1;
}

void svcfw_post_service(SvcfwRequest *request) { msg_post(request->service_task); }

// Closes node's descendants, then node (scheduler locked).
static void svcfw_node_close_locked(SvcfwNode *node, const void *caller) {
    SvcfwRequest *request = node->request;
    const bool was_bound = request != nullptr && request->bound != nullptr;
    if (request != nullptr) {
        svcfw_request_unlink_owner(request);  // a bound request stays
    }
    while (!doubleLinkNode_IsEmpty(&node->children)) {
        svcfw_node_close_locked(
            doubleLinkNode_Entry<SvcfwNode>(node->children.next, offsetof(SvcfwNode, sibling)),
            caller);
    }
    if (was_bound) {
        auto *slot = static_cast<SvcfwRequest **>(msg_alloc_call(
            request->service_task, svcfw_unbind_call_handler, sizeof(SvcfwRequest *)));
        *slot = request;
        ++request->service_calls;
        msg_post(request->service_task);
    }
    // Detach from the parent.
    svcfw_require(doubleLinkNode_IsEmpty(&node->children) != 0, 0, 0, caller);
    if (node->parent != nullptr) {
        doubleLinkNode_Remove(&node->sibling);
        node->sibling = doubleLinkNode{nullptr, nullptr};
        node->parent = nullptr;
    }
}

void svcfw_node_close(SvcfwNode *node) {
    const void *caller = __builtin_return_address(0);
    svcfw_require(node != nullptr && node->request != nullptr, 0, 0, caller);
    svcfw_check(node->request, SVCFW_CLIENT_SIDE);
    KSchedGuard lock;
    svcfw_node_close_locked(node, caller);
}

// A message of the service for the client: dropped when the node has let go meanwhile.
static void svcfw_client_call_handler(void *payload) {
    const void *caller = SYS_HERE();
    auto *head = static_cast<SvcfwClientHead *>(payload);
    SvcfwRequest *request = head->request;
    SvcfwNode *owner = nullptr;
    {
        KSchedGuard lock;
        svcfw_require(request->client_calls != 0, 0, 0, caller);
        --request->client_calls;
        owner = request->owner;
        svcfw_request_release(request);  // frees it only when the owner is gone
    }
    if (owner == nullptr) {
        return;
    }
    svcfw_check(request, SVCFW_CLIENT_SIDE);
    owner->handler(owner, head + 1);
}

// ---------------------------------------------------------------------------------------------
// Service side.

static void svcfw_object_free(SvcfwObject *object) { mem_delete(object); }

SvcfwObject *svcfw_object_new(SvcfwRequest *request, SvcfwObjectHandler handler) {
    svcfw_require(request != nullptr, 0, 0, __builtin_return_address(0));
    SvcfwObject *object = mem_new<SvcfwObject>();
    object->request = request;
    object->parent = nullptr;
    object->handler = handler;
    request->service_fn.destroy = svcfw_object_free;
    svcfw_check(request, SVCFW_SERVICE_SIDE);
    return object;
}

SvcfwObject *svcfw_object_init(SvcfwObject *object, SvcfwRequest *request,
                               SvcfwDestructor destructor, SvcfwObjectHandler handler) {
    const void *caller = __builtin_return_address(0);
    svcfw_require(object != nullptr && request != nullptr && destructor != nullptr, 0, 0, caller);
    object->request = request;
    object->parent = nullptr;
    object->handler = handler;
    request->service_fn.destroy = destructor;
    svcfw_check(request, SVCFW_SERVICE_SIDE);
    return object;
}

SvcfwObject *svcfw_get_parent_object(SvcfwObject *object) {
    const void *caller = __builtin_return_address(0);
    svcfw_require(object != nullptr && object->parent != nullptr, 0, 0, caller);
    SvcfwObject *parent = object->parent;
    svcfw_require(parent->request != nullptr, 0, 0, caller);
    svcfw_check(parent->request, SVCFW_SERVICE_SIDE);
    return parent;
}

void *svcfw_alloc_call(SvcfwRequest *request, u32 size) {
    svcfw_require(request != nullptr, 0, 0, __builtin_return_address(0));
    auto *head = static_cast<SvcfwClientHead *>(msg_alloc_call(
        request->client_task, svcfw_client_call_handler, sizeof(SvcfwClientHead) + size));
    head->request = request;
    head->spare = nullptr;
    ++request->client_calls;
    return head + 1;
}

void svcfw_post(SvcfwRequest *request) { msg_post(request->client_task); }

void svcfw_object_close(SvcfwObject *object, u32 code) {
    const void *caller = __builtin_return_address(0);
    svcfw_require(object != nullptr && object->request != nullptr, 0, 0, caller);
    SvcfwRequest *request = object->request;
    auto *notice = static_cast<SvcfwCloseNotice *>(svcfw_alloc_call(request, sizeof(SvcfwCloseNotice)));
    notice->code = code;
    notice->mark = SVCFW_CLOSE_MARK;
    const SvcfwDestructor destroy = request->service_fn.destroy;
    svcfw_request_unbind(request);  // the notice in flight keeps the request
    svcfw_post(request);
    if (destroy != nullptr) {
        destroy(object);  // with the scheduler released, as every destructor
    }
}

void svcfw_object_close_3(SvcfwObject *object, void *) {
    svcfw_object_close(object, SVCFW_CLOSE_BUSY);
}

void svcfw_object_close_4(SvcfwObject *object, void *) {
    svcfw_object_close(object, SVCFW_CLOSE_REFUSED);
}

// A call of the client: binds the request at the first call, and delivers it while the client
// still holds the request; once the client has let go it destroys the object instead.
static void svcfw_service_call_handler(void *payload) {
    const void *caller = SYS_HERE();
    auto *head = static_cast<SvcfwServiceHead *>(payload);
    SvcfwRequest *request = head->request;
    SvcfwRequest *parent = head->parent;
    SvcfwDestructor destroy = nullptr;
    SvcfwObject *doomed = nullptr;
    SvcfwFactory factory = nullptr;
    bool deliver = false;
    {
        KSchedGuard lock;
        if (request->owner == nullptr) {
            if (request->bound != nullptr) {
                svcfw_check(request, SVCFW_SERVICE_SIDE);
                svcfw_require(request->bound != SVCFW_BINDING, 0, 0, caller);
                destroy = request->service_fn.destroy;
                doomed = request->bound;
                svcfw_request_unbind(request);  // the call in flight keeps the request
            }
        } else if (parent != nullptr && parent->bound == nullptr) {
            // The parent is not bound yet: the call is dropped.
        } else {
            if (parent != nullptr) {
                svcfw_require(parent->owner != nullptr, 0, 0, caller);
            }
            if (request->bound == nullptr) {
                request->bound = SVCFW_BINDING;
                factory = request->service_fn.factory;
            }
            deliver = true;
        }
        svcfw_request_service_done(request, caller);
        if (parent != nullptr) {
            svcfw_request_service_done(parent, caller);
        }
    }
    if (destroy != nullptr) {
        destroy(doomed);
    }
    if (factory != nullptr) {
        SvcfwObject *object = factory(request);
        svcfw_require(object != nullptr, 0, 0, caller);
        KSchedGuard lock;
        request->bound = object;
        object->parent = parent != nullptr && svcfw_is_object(parent->bound) ? parent->bound
                                                                             : nullptr;
    }
    if (!deliver || request->owner == nullptr || !svcfw_is_object(request->bound)) {
        return;
    }
    svcfw_check(request, SVCFW_SERVICE_SIDE);
    SvcfwObject *object = request->bound;
    svcfw_require(object->handler != nullptr, 0, 0, caller);
    object->handler(object, head + 1);
}

// The client has let go of a bound request: the object is destroyed here.
static void svcfw_unbind_call_handler(void *payload) {
    const void *caller = SYS_HERE();
    SvcfwRequest *request = *static_cast<SvcfwRequest **>(payload);
    SvcfwDestructor destroy = nullptr;
    SvcfwObject *doomed = nullptr;
    {
        KSchedGuard lock;
        svcfw_require(request->owner == nullptr, sys_addr32(request->owner), 0, caller);
        if (request->bound != nullptr) {
            svcfw_check(request, SVCFW_SERVICE_SIDE);
            svcfw_require(request->bound != SVCFW_BINDING, 0, 0, caller);
            destroy = request->service_fn.destroy;
            doomed = request->bound;
            svcfw_request_unbind(request);
        }
        svcfw_request_service_done(request, caller);
    }
    if (destroy != nullptr) {
        destroy(doomed);
    }
}

// ---------------------------------------------------------------------------------------------
// The time-out timer.

static void svcfw_timer_check(SvcfwTimerHandle *handle, const void *caller) {
    SvcfwTimer *timer = handle->timer;
    svcfw_require(timer != nullptr && timer->handle == handle,
                  sys_addr32(timer != nullptr ? timer->handle : nullptr), sys_addr32(handle),
                  caller);
    svcfw_require(timer->owner_task <= TASK_CTX_LAST, timer->owner_task, TASK_CTX_LAST, caller);
    svcfw_require(timer->expiries_in_flight <= SVCFW_TIMER_MAX_IN_FLIGHT,
                  timer->expiries_in_flight, SVCFW_TIMER_MAX_IN_FLIGHT, caller);
    svcfw_require(handle->callback != nullptr, 0, 0, caller);
}

static void svcfw_timer_expiry_call(void *payload);

static void svcfw_timer_post_expiry(SvcfwTimer *timer) {
    ++timer->expiries_in_flight;
    auto *slot = static_cast<SvcfwTimer **>(
        msg_alloc_call(timer->owner_task, svcfw_timer_expiry_call, sizeof(SvcfwTimer *)));
    *slot = timer;
    msg_post(timer->owner_task);
}

// The kernel alarm, in the clock's context: it only posts.
static void svcfw_timer_alarm(KAlarm *, uintptr_t data) {
    auto *timer = reinterpret_cast<SvcfwTimer *>(data);
    if (timer->handle == nullptr) {
        return;
    }
    svcfw_timer_check(timer->handle, SYS_HERE());
    svcfw_timer_post_expiry(timer);
}

static void svcfw_timer_free(SvcfwTimer *timer) {
    kalarm_delete(&timer->alarm);
    mem_delete(timer);
}

// In the owning task: runs the callback of an armed timer; the last expiry of a cancelled timer
// frees it.
static void svcfw_timer_expiry_call(void *payload) {
    const void *caller = SYS_HERE();
    SvcfwTimer *timer = *static_cast<SvcfwTimer **>(payload);
    SvcfwTimerHandle *run = nullptr;
    {
        KSchedGuard lock;
        svcfw_require(timer->expiries_in_flight != 0, 0, 0, caller);
        --timer->expiries_in_flight;
        if (timer->handle != nullptr) {
            svcfw_timer_check(timer->handle, caller);
            if (timer->armed) {
                timer->armed = 0;  // a one-shot has run out
                run = timer->handle;
            }
        } else if (timer->expiries_in_flight == 0) {
            svcfw_timer_free(timer);
        } else {
            evlog_record(SVCFW_EVLOG_TIMER_LEFT, caller, sys_addr32(timer),
                         timer->expiries_in_flight);
        }
    }
    if (run != nullptr) {
        run->callback(run);
    }
}

void svcfw_timer_init(SvcfwTimerHandle *handle, SvcfwTimerCallback callback) {
    handle->timer = nullptr;
    handle->callback = callback;
}

static void svcfw_timer_owner_check(const SvcfwTimer *timer, const void *caller) {
    svcfw_require(timer->owner_task == task_current(), timer->owner_task, task_current(), caller);
}

static void svcfw_timer_cancel_locked(SvcfwTimerHandle *handle, const void *caller) {
    SvcfwTimer *timer = handle->timer;
    if (timer == nullptr) {
        return;
    }
    svcfw_timer_owner_check(timer, caller);
    kalarm_disable(&timer->alarm);
    timer->armed = 0;
    timer->handle = nullptr;
    handle->timer = nullptr;
    if (timer->expiries_in_flight == 0) {
        svcfw_timer_free(timer);
    }
}

void svcfw_timer_start(SvcfwTimerHandle *handle, u32 ms) {
    const void *caller = __builtin_return_address(0);
    svcfw_require(handle != nullptr && handle->callback != nullptr, 0, 0, caller);
    KSchedGuard lock;
    svcfw_timer_cancel_locked(handle, caller);
    SvcfwTimer *timer = mem_new<SvcfwTimer>();
    timer->handle = handle;
    timer->owner_task = task_current();
    timer->armed = 0;
    timer->expiries_in_flight = 0;
    kalarm_create(&timer->alarm, svcfw_timer_alarm, reinterpret_cast<uintptr_t>(timer));
    handle->timer = timer;
    timer->armed = 1;
    if (ms == 0) {
        svcfw_timer_post_expiry(timer);  // no time-out: the callback runs at the task's next turn
        return;
    }
    kalarm_initialize(&timer->alarm, kclock_ticks() + sys_ms_to_ticks_up(ms) + 1, 0);
}

void svcfw_timer_stop(SvcfwTimerHandle *handle) {
    if (handle->timer == nullptr) {
        return;
    }
    KSchedGuard lock;
    svcfw_timer_owner_check(handle->timer, __builtin_return_address(0));
    kalarm_disable(&handle->timer->alarm);
    handle->timer->armed = 0;
}

void svcfw_timer_cancel(SvcfwTimerHandle *handle) {
    KSchedGuard lock;
    svcfw_timer_cancel_locked(handle, __builtin_return_address(0));
}
