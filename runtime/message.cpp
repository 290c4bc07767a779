// runtime/message.cpp
#include "runtime/message.h"

#include <cstring>

#include "BaseLibrary/small_services.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/mailbox.h"
#include "runtime/task.h"

namespace {

u16 g_seq = MSG_SEQ_FIRST;  // the transaction sequence counter

// What BUSY_BEE passes back: 24 bytes on the host, so it travels on the heap.
struct BusyBeeJob {
    u32 task;
    void (*function)(void *);
    void *arg;
};

// What the task that deferred gets back: 16 bytes, inline.
struct IdleCall {
    void (*function)(void *);
    void *arg;
};
static_assert(sizeof(IdleCall) <= MSG_INLINE_MAX);

// The mailbox of a receiving task. A plain thread's mailbox was never initialised: its magic
// makes mbox_alloc fatal.
Mailbox *post_mailbox(u32 task) { return task_mailbox(task); }

// Reserves a message of len bytes in task's mailbox, stamped; the scheduler stays locked.
TaskMessage *reserve(u32 task, u32 len, const void *caller) {
    MailboxSlot *slot = mbox_alloc(post_mailbox(task), len);
    slot->sender_addr = caller;
    msg_stamp(slot);
    return mbox_slot_message(slot);
}

void *reserve_call(u32 task, MsgCallFn function, u32 size, const void *caller) {
    if (size > MSG_PAYLOAD_MAX) {
        fatal(size, MSG_PAYLOAD_MAX + 1, SYS_HERE());
    }
    const u32 len = msg_call_length(size);
    CallMessage *c = reinterpret_cast<CallMessage *>(reserve(task, len, caller));
    c->head.length = static_cast<u16>(len);
    c->head.id = MSG_ID_CALL;
    c->head.kind = size <= MSG_INLINE_MAX ? MSG_KIND_INLINE : MSG_KIND_HEAP;
    c->payload_len = static_cast<u16>(size);
    c->function = function;
    c->payload = size <= MSG_INLINE_MAX ? c->inline_payload : mem_alloc(size);
    msg_validate(&c->head);
    return c->payload;
}

void post_idle_call(u32 task, void (*function)(void *), void *arg, const void *caller);

void call_with_arg(void *payload) {
    const IdleCall *call = static_cast<const IdleCall *>(payload);
    call->function(call->arg);
}

void busy_bee_job(void *payload) {
    const BusyBeeJob job = *static_cast<const BusyBeeJob *>(payload);
    task_wait_quiet(kclock_ticks() + 1);
    post_idle_call(job.task, job.function, job.arg, reinterpret_cast<const void *>(&busy_bee_job));
}

void post_idle_call(u32 task, void (*function)(void *), void *arg, const void *caller) {
    IdleCall *call =
        static_cast<IdleCall *>(reserve_call(task, call_with_arg, sizeof(IdleCall), caller));
    call->function = function;
    call->arg = arg;
    msg_post(task);
}

int defer_until_idle(void (*function)(void *), void *arg, const void *caller) {
    KSchedGuard lock;
    const u16 pending = msg_pending_count();
    if (pending <= 1) {
        return 1;
    }
    BusyBeeJob *job = static_cast<BusyBeeJob *>(
        reserve_call(TASK_BUSY_BEE, busy_bee_job, sizeof(BusyBeeJob), caller));
    job->task = task_current();
    job->function = function;
    job->arg = arg;
    msg_post(TASK_BUSY_BEE);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Posting.

void *msg_alloc_call(u32 task, MsgCallFn function, u32 size) {
    return reserve_call(task, function, size, __builtin_return_address(0));
}

void msg_post(u32 task) { mbox_commit(post_mailbox(task)); }

void msg_post_call(u32 task, MsgCallFn function) {
    CallMessage *c = reinterpret_cast<CallMessage *>(
        reserve(task, MSG_CALL_HEAD_BYTES, __builtin_return_address(0)));
    c->head.length = MSG_CALL_HEAD_BYTES;
    c->head.id = MSG_ID_CALL;
    c->head.kind = MSG_KIND_INLINE;
    c->payload_len = 0;
    c->payload = nullptr;
    c->function = function;
    msg_validate(&c->head);
    msg_post(task);
}

void msg_send_byte(u32 task, MessageId id, u8 value) {
    TaskMessage *m = reserve(task, MSG_BYTE_LENGTH, __builtin_return_address(0));
    m->length = MSG_BYTE_LENGTH;
    m->id = id;
    m->kind = MSG_KIND_INLINE;
    msg_body(m)[0] = value;
    msg_post(task);
}

void msg_send_copy(u32 task, const TaskMessage *message) {
    if (message->id == 0) {
        fatal(0, 0, SYS_HERE());
    }
    const u32 len = message->length;
    TaskMessage *m = reserve(task, len, __builtin_return_address(0));
    std::memcpy(m, message, len < sizeof(TaskMessage) ? sizeof(TaskMessage) : len);
    m->kind = MSG_KIND_INLINE;
    msg_post(task);
}

void msg_send(u32 task, MessageId id, TaskMessage *message) {
    const void *caller = __builtin_return_address(0);
    if (message->kind != MSG_KIND_BUILT && message->kind != MSG_KIND_INLINE) {
        evlog_record(MSG_EVLOG_SEND_KIND, caller, message->kind, id);
    }
    const u32 len = message->length;
    if (len < MSG_SEND_MIN) {
        fatal(len, MSG_SEND_MIN, SYS_HERE());
    }
    if (len > MSG_SEND_MAX) {
        fatal(len, MSG_SEND_MAX + 1, SYS_HERE());
    }
    TaskMessage *m = reserve(task, len, caller);
    std::memcpy(m, message, len);
    m->id = id;
    m->kind = MSG_KIND_INLINE;
    msg_post(task);
    mem_free(message);
}

// ---------------------------------------------------------------------------------------------
// The checks and the handling side.

void msg_validate(const TaskMessage *message) {
    if (!sys_is_data_pointer(message)) {
        fatal(sys_addr32(message), 0, SYS_HERE());
    }
    if (message->length > MSG_LENGTH_MAX) {
        fatal(message->length, MSG_LENGTH_MAX + 1, SYS_HERE());
    }
    const CallMessage *call = reinterpret_cast<const CallMessage *>(message);
    switch (message->kind) {
    case MSG_KIND_HEAP:
        if (message->id == 0) {
            fatal(0, 0, SYS_HERE());
        }
        if (!sys_is_data_pointer(call->payload)) {
            fatal(sys_addr32(call->payload), 0, SYS_HERE());
        }
        if (call->payload_len == 0) {
            fatal(0, 0, SYS_HERE());
        }
        if (call->payload_len > MSG_PAYLOAD_MAX) {
            fatal(call->payload_len, MSG_PAYLOAD_MAX + 1, SYS_HERE());
        }
        break;
    case MSG_KIND_BUILT:
        fatal(0, 0, SYS_HERE());
    case MSG_KIND_INLINE:
        if (message->id == 0) {
            fatal(0, 0, SYS_HERE());
        }
        break;
    default:
        fatal(message->kind, 0, SYS_HERE());
    }
    if (message->id == 0 || (message->id >> 10) > MSG_ID_BLOCK_MAX) {
        fatal(0, 0, SYS_HERE());
    }
    if (message->id != MSG_ID_CALL) {
        return;
    }
    if (call->function == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    if (call->payload == nullptr) {
        if (call->payload_len != 0) {
            fatal(call->payload_len, 0, SYS_HERE());
        }
        return;
    }
    if (!sys_is_data_pointer(call->payload)) {
        fatal(sys_addr32(call->payload), 0, SYS_HERE());
    }
    if (call->payload_len == 0) {
        fatal(0, 0, SYS_HERE());
    }
    if (call->payload_len > MSG_PAYLOAD_MAX) {
        fatal(call->payload_len, MSG_PAYLOAD_MAX + 1, SYS_HERE());
    }
}

void msg_stamp(MailboxSlot *slot) {
    const u32 sender = task_current();
    slot->sender = static_cast<u16>(sender);
    if (sender >= TASK_CTX_FIRST && sender <= TASK_CTX_LAST) {
        slot->sequence = g_seq;
        return;
    }
    if (sender == TASK_NONE) {
        slot->sequence = msg_seq_draw();
        return;
    }
    const TaskTableEntry *e = task_entry(sender);
    if (e->mailbox_storage == nullptr) {
        slot->sequence = msg_seq_draw();
        return;
    }
    const MailboxSlot *handling = e->thread->mailbox.handling;
    slot->sequence = handling != nullptr ? handling->sequence : g_seq;
}

void msg_release(Mailbox *mailbox, TaskMessage *message) {
    CallMessage *call = reinterpret_cast<CallMessage *>(message);
    switch (message->kind) {
    case MSG_KIND_INLINE:
        break;
    case MSG_KIND_HEAP:
        mem_free(call->payload);
        break;
    default:
        fatal(message->kind, 0, SYS_HERE());
    }
    const uintptr_t id = message->id == MSG_ID_CALL ? reinterpret_cast<uintptr_t>(call->function)
                                                    : message->id;
    mbox_finish(mailbox, id);
}

u16 msg_seq_draw(void) {
    KSchedGuard lock;
    g_seq = g_seq == 0xFFFF ? MSG_SEQ_WRAP : static_cast<u16>(g_seq + 1);
    return g_seq;
}

u16 msg_seq_current(void) { return g_seq; }

void msg_seq_set(u16 value) { g_seq = value; }

// ---------------------------------------------------------------------------------------------
// Idle deferral.

int task_defer_until_idle(void (*function)(void *), void *arg) {
    return defer_until_idle(function, arg, __builtin_return_address(0));
}

void task_call_when_idle(void (*function)(void *), void *arg) {
    const void *caller = __builtin_return_address(0);
    if (defer_until_idle(function, arg, caller) != 0) {
        post_idle_call(task_current(), function, arg, caller);
    }
}

void task_run_when_idle(void (*function)(void *), void *arg) {
    if (defer_until_idle(function, arg, __builtin_return_address(0)) != 0) {
        function(arg);
    }
}
