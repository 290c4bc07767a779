// ports/swport.cpp
#include "ports/swport.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "BaseLibrary/bytepipe.h"
#include "BaseLibrary/ringbuffer.h"
#include "platform/kernel/kernel.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "runtime/task.h"

// =============================================================================================
// Group ports.

struct GroupPort {
    PortHandle handle;
    RingBuffer *ring;  // bytes written by the other members, GROUP_RING_BYTES
    LevelTrigger rx;   // value: own ring count
    LevelTrigger tx;   // value: tx_space
    u8 last_writer;    // member index of the last member that wrote here; GROUP_NO_MEMBER
};

// Shared by every group port, under the group lock.
static PortHandle **g_members;
static u8 g_member_count;
static KMutex g_group_lock;
static bool g_group_lock_ready;

static GroupPort *group_of(PortHandle *h) { return reinterpret_cast<GroupPort *>(h); }

// 600 less the fullest ring among the other members. Group lock held.
static u16 group_space_locked(const PortHandle *self) {
    u16 fullest = 0;
    for (u32 i = 0; i < g_member_count; ++i) {
        PortHandle *m = g_members[i];
        if (m == self) {
            continue;
        }
        if (m->magic != PORT_MAGIC) {
            evlog_record(GROUP_EVLOG_MEMBER_MAGIC, SYS_HERE(), i, m->magic);
        }
        fullest = std::max(fullest, rbuf_count(group_of(m)->ring));
    }
    return static_cast<u16>(GROUP_RING_BYTES - fullest);
}

static u16 group_rx_available(PortHandle *h) {
    KMutexGuard lock(g_group_lock);
    return rbuf_count(group_of(h)->ring);
}

static u16 group_tx_space(PortHandle *h) {
    if (h == nullptr) {
        evlog_record(GROUP_EVLOG_NULL_PORT, __builtin_return_address(0), 0, 0);
        return 0;
    }
    KMutexGuard lock(g_group_lock);
    return group_space_locked(h);
}

static void group_discard_rx(PortHandle *h) {
    {
        KMutexGuard lock(g_group_lock);
        rbuf_clear(group_of(h)->ring);
    }
    port_trigger_set(&group_of(h)->rx, 0);
}

static u16 group_read(PortHandle *h, void *buf, u16 len) {
    GroupPort *self = group_of(h);
    GroupPort *writer = nullptr;
    u16 writer_space = 0;
    u16 n = 0;
    u16 left = 0;
    {
        KMutexGuard lock(g_group_lock);
        n = rbuf_read(self->ring, buf, len);
        left = rbuf_count(self->ring);
        if (self->last_writer != GROUP_NO_MEMBER) {
            if (self->last_writer >= g_member_count) {
                evlog_record(GROUP_EVLOG_LAST_WRITER, SYS_HERE(), self->last_writer,
                             g_member_count);
                self->last_writer = GROUP_NO_MEMBER;
            } else {
                writer = group_of(g_members[self->last_writer]);
                writer_space = group_space_locked(&writer->handle);
            }
        }
    }
    port_trigger_set(&self->rx, left);
    if (writer != nullptr) {
        port_trigger_set(&writer->tx, writer_space);
    }
    return n;
}

// Every other member takes the same bytes: at most the smallest free space among them, so that
// a writer retrying the rest repeats nothing to anyone.
static u16 group_write(PortHandle *h, const void *data, u16 len) {
    GroupPort *to_set[GROUP_MEMBERS_MAX];
    u16 counts[GROUP_MEMBERS_MAX];
    u32 set_count = 0;
    u16 n = std::min<u16>(len, GROUP_RING_BYTES);
    {
        KMutexGuard lock(g_group_lock);
        u8 w = GROUP_NO_MEMBER;
        for (u32 i = 0; i < g_member_count; ++i) {
            if (g_members[i] == h) {
                w = static_cast<u8>(i);
            }
        }
        if (w == GROUP_NO_MEMBER) {
            evlog_record(GROUP_EVLOG_WRITER_NOT_MEMBER, SYS_HERE(), h->device_word, 0);
        }
        for (u32 i = 0; i < g_member_count; ++i) {
            PortHandle *m = g_members[i];
            if (m != h && m->magic == PORT_MAGIC) {
                n = std::min(n, rbuf_space(group_of(m)->ring));
            }
        }
        for (u32 i = 0; i < g_member_count; ++i) {
            PortHandle *m = g_members[i];
            if (m->magic != PORT_MAGIC) {
                evlog_record(GROUP_EVLOG_WRITE_MAGIC, SYS_HERE(), i, m->magic);
                continue;
            }
            GroupPort *g = group_of(m);
            if (m == h) {
                g->last_writer = GROUP_NO_MEMBER;
                continue;
            }
            g->last_writer = w;
            if (rbuf_write(g->ring, data, n) != n) {
                fatal(0, 0, SYS_HERE());  // n was within every ring's space
            }
            to_set[set_count] = g;
            counts[set_count] = rbuf_count(g->ring);
            ++set_count;
        }
    }
    for (u32 i = 0; i < set_count; ++i) {
        port_trigger_set(&to_set[i]->rx, counts[i]);
    }
    return n;
}

static void group_cancel_rx_notify(PortHandle *h) { port_trigger_cancel(&group_of(h)->rx); }

static void group_notify_rx(PortHandle *h, u16 threshold, u16 timeout_ms, PortNotifyFn cb) {
    if (threshold == 0) {
        evlog_record(GROUP_EVLOG_THRESHOLD_ZERO, __builtin_return_address(0), 0, 0);
    }
    if (cb == nullptr) {
        fatal(0, 0, __builtin_return_address(0));
    }
    GroupPort *self = group_of(h);
    port_trigger_cancel(&self->rx);
    port_trigger_set(&self->rx, group_rx_available(h));
    port_trigger_arm(&self->rx, cb, timeout_ms, threshold, h->device_word);
}

static void group_notify_tx(PortHandle *h, u16 level, PortNotifyFn cb) {
    if (level == 0) {
        evlog_record(GROUP_EVLOG_LEVEL_ZERO, __builtin_return_address(0), 0, 0);
    }
    if (cb == nullptr) {
        fatal(0, 0, __builtin_return_address(0));
    }
    GroupPort *self = group_of(h);
    port_trigger_cancel(&self->tx);
    port_trigger_set(&self->tx, group_tx_space(h));
    port_trigger_arm(&self->tx, cb, 0, level, h->device_word);
}

static void group_close(PortHandle *h);
static void group_link(PortHandle *h, PortHandle **handles, u32 count);

constexpr PortOps kGroupOps = {
    .get_config = nullptr,
    .set_config = nullptr,
    .rx_available = group_rx_available,
    .tx_space = group_tx_space,
    .discard_rx = group_discard_rx,
    .read = group_read,
    .write = group_write,
    .cancel_rx_notify = group_cancel_rx_notify,
    .notify_rx = group_notify_rx,
    .notify_tx = group_notify_tx,
    .device_info = nullptr,
    .set_line_callback = nullptr,
    .close = group_close,
    .set_tx_timeout = nullptr,
    .read_wait = nullptr,
    .write_wait = nullptr,
    .abort_wait = nullptr,
    .link = group_link,
};

static void group_link(PortHandle *h, PortHandle **handles, u32 count) {
    const void *caller = __builtin_return_address(0);
    if (h == nullptr) {
        fatal(0, 0, caller);
    }
    if (handles == nullptr) {
        evlog_record(GROUP_EVLOG_LINK_NULL, caller, 0, 0);
        return;
    }
    if (count > GROUP_MEMBERS_MAX) {
        evlog_record(GROUP_EVLOG_LINK_KIND, caller, count, GROUP_MEMBERS_MAX);
        return;
    }
    for (u32 i = 0; i < count; ++i) {
        if (handles[i] == nullptr || handles[i]->ops != &kGroupOps) {
            evlog_record(GROUP_EVLOG_LINK_KIND, caller, i, 0);
            return;
        }
    }
    PortHandle **list = static_cast<PortHandle **>(mem_alloc(count * sizeof(PortHandle *)));
    std::memcpy(list, handles, count * sizeof(PortHandle *));
    KMutexGuard lock(g_group_lock);
    mem_free(g_members);
    g_members = list;
    g_member_count = static_cast<u8>(count);
    // Member indexes recorded under the old list mean nothing in the new one.
    for (u32 i = 0; i < count; ++i) {
        group_of(list[i])->last_writer = GROUP_NO_MEMBER;
    }
}

void group_unlink(void) {
    if (!g_group_lock_ready) {
        return;
    }
    KMutexGuard lock(g_group_lock);
    mem_free(g_members);
    g_members = nullptr;
    g_member_count = 0;
}

static void group_close(PortHandle *h) {
    GroupPort *self = group_of(h);
    {
        KMutexGuard lock(g_group_lock);
        // A closed port leaves the member list, so no write reaches its freed ring.
        u32 kept = 0;
        for (u32 i = 0; i < g_member_count; ++i) {
            if (g_members[i] != h) {
                g_members[kept++] = g_members[i];
            }
        }
        if (kept != g_member_count) {
            g_member_count = static_cast<u8>(kept);
            for (u32 i = 0; i < kept; ++i) {
                group_of(g_members[i])->last_writer = GROUP_NO_MEMBER;
            }
        }
        port_trigger_destroy(&self->rx);
        port_trigger_destroy(&self->tx);
        rbuf_destroy(self->ring);
        self->handle.magic = 0;
    }
    mem_free(self);
}

int group_port_open(PortHandle **out, u32 device_word) {
    if (!g_group_lock_ready) {
        kmutex_init(&g_group_lock);
        g_group_lock_ready = true;
    }
    GroupPort *g = static_cast<GroupPort *>(mem_calloc(1, sizeof(GroupPort)));
    g->ring = rbuf_create(GROUP_RING_BYTES);
    port_trigger_init(&g->rx, 0);
    port_trigger_init(&g->tx, GROUP_RING_BYTES);
    g->last_writer = GROUP_NO_MEMBER;
    port_handle_init(&g->handle, device_word, &kGroupOps);
    *out = &g->handle;
    return 0;
}

// =============================================================================================
// Pipe ports.

struct PipePort {
    PortHandle handle;
    BytePipe outbound;                // service -> client consumer
    u8 outbound_storage[PIPE_BYTES];
    u8 inbound_storage[PIPE_BYTES];
    BytePipe inbound;                 // client producer -> service
    LevelTrigger rx;                  // value: bytes in the inbound pipe
    LevelTrigger tx;                  // value: free space of the outbound pipe
    PipeProducerFn producer;
    PipeConsumerFn consumer;
    u32 argument;
    u32 client_task;                  // SWPORT_NO_TASK until the first registration
    u8 reserved;    // the client holds the inbound producer lock (a data request is open)
    u8 delivering;  // the client holds the outbound consumer lock (a delivery is open)
    u8 starved;     // a data request found no room; the service's next read asks again
};

static PipePort *pipe_of(PortHandle *h) { return reinterpret_cast<PipePort *>(h); }

// Snapshots of the indexes; the scheduler lock makes them consistent.
static u16 pipe_waiting(const BytePipe *p) { return static_cast<u16>(p->write_index - p->read_index); }
static u16 pipe_free(const BytePipe *p) {
    return static_cast<u16>(p->size - (p->write_index - p->read_index));
}

static void pipe_post(PipePort *p, MsgCallFn fn) {
    void *payload = msg_alloc_call(p->client_task, fn, sizeof(PipePort *));
    std::memcpy(payload, &p, sizeof p);
    msg_post(p->client_task);
}

static PipePort *pipe_payload(void *payload) {
    PipePort *p = nullptr;
    std::memcpy(&p, payload, sizeof p);
    return p;
}

static void pipe_require_client_task(const PipePort *p, const void *caller) {
    const u32 current = task_current();
    if (current != p->client_task) {
        fatal(p->client_task, current, caller);
    }
}

static void pipe_require_not_client_task(const PipePort *p, const void *caller) {
    const u32 current = task_current();
    if (current == p->client_task) {
        fatal(p->client_task, current, caller);
    }
}

// In the client task: hands the unread outbound bytes to the consumer, holding the consumer
// lock until pipe_consumed.
static void pipe_deliver(void *payload) {
    PipePort *p = pipe_payload(payload);
    if (p->delivering != 0 || !kmutex_trylock(&p->outbound.consumer_lock)) {
        return;  // the open delivery's pipe_consumed posts the next one
    }
    const u32 count = p->outbound.write_index - p->outbound.read_index;
    if (count == 0 || p->consumer == nullptr) {
        kmutex_unlock(&p->outbound.consumer_lock);
        return;
    }
    p->delivering = 1;
    p->consumer(&p->handle, p->argument, count, p->outbound.storage + p->outbound.read_index);
}

// In the client task: offers the producer room in the inbound pipe, holding the producer lock
// until pipe_produced. Never waits: without room the request is left to the service's next read.
static void pipe_request(PipePort *p) {
    if (p->producer == nullptr || p->reserved != 0) {
        return;
    }
    {
        KSchedGuard lock;
        if (pipe_free(&p->inbound) < p->inbound.threshold) {
            p->starved = 1;
            return;
        }
    }
    u32 room = 0;
    u8 *destination = rbuf_pipe_reserve(&p->inbound, &room);
    if (room == 0) {
        fatal(0, 0, SYS_HERE());
    }
    p->reserved = 1;
    p->producer(&p->handle, p->argument, room, destination);
}

static void pipe_request_call(void *payload) { pipe_request(pipe_payload(payload)); }

static void pipe_release_reservation(PipePort *p) {
    if (p->reserved != 0) {
        p->reserved = 0;
        kmutex_unlock(&p->inbound.producer_lock);
    }
}

static void pipe_abort_call(void *payload) { pipe_release_reservation(pipe_payload(payload)); }

// After the service took inbound bytes: the receive count, and a starved producer asked again.
static void pipe_after_inbound_read(PipePort *p) {
    u16 waiting = 0;
    bool ask = false;
    {
        KSchedGuard lock;
        waiting = pipe_waiting(&p->inbound);
        if (p->starved != 0 && p->producer != nullptr &&
            pipe_free(&p->inbound) >= p->inbound.threshold) {
            p->starved = 0;
            ask = true;
        }
    }
    port_trigger_set(&p->rx, waiting);
    if (ask) {
        pipe_post(p, pipe_request_call);
    }
}

static u16 pipe_rx_available(PortHandle *h) {
    KSchedGuard lock;
    return pipe_waiting(&pipe_of(h)->inbound);
}

static u16 pipe_tx_space(PortHandle *h) {
    KSchedGuard lock;
    return pipe_free(&pipe_of(h)->outbound);
}

static void pipe_discard_rx(PortHandle *h) {
    PipePort *p = pipe_of(h);
    // The consumer side drops what is waiting; a reservation the client holds stays valid.
    kmutex_lock(&p->inbound.consumer_lock);
    rbuf_pipe_consume(&p->inbound, p->inbound.write_index - p->inbound.read_index);
    pipe_after_inbound_read(p);
}

static u16 pipe_read(PortHandle *h, void *buf, u16 len) {
    PipePort *p = pipe_of(h);
    if (p->producer == nullptr) {
        return 0;
    }
    pipe_require_not_client_task(p, __builtin_return_address(0));
    kmutex_lock(&p->inbound.consumer_lock);
    const u32 n = std::min<u32>(len, p->inbound.write_index - p->inbound.read_index);
    std::memcpy(buf, p->inbound.storage + p->inbound.read_index, n);
    rbuf_pipe_consume(&p->inbound, n);
    pipe_after_inbound_read(p);
    return static_cast<u16>(n);
}

static u16 pipe_write(PortHandle *h, const void *data, u16 len) {
    PipePort *p = pipe_of(h);
    if (p->consumer == nullptr) {
        return len;
    }
    pipe_require_not_client_task(p, __builtin_return_address(0));
    u32 room = 0;
    u8 *destination = rbuf_pipe_reserve(&p->outbound, &room);  // waits while the pipe is full
    const u32 n = std::min<u32>(len, room);
    std::memcpy(destination, data, n);
    p->outbound.write_index += n;
    kmutex_unlock(&p->outbound.producer_lock);
    u16 space = 0;
    {
        KSchedGuard lock;
        space = pipe_free(&p->outbound);
        pipe_post(p, pipe_deliver);
    }
    port_trigger_set(&p->tx, space);
    return static_cast<u16>(n);
}

static u16 pipe_write_wait(PortHandle *h, const void *data, u16 len) {
    const u8 *bytes = static_cast<const u8 *>(data);
    u16 done = 0;
    while (done < len) {
        const u16 asked = static_cast<u16>(len - done);
        const u16 n = pipe_write(h, bytes + done, asked);
        if (n > asked) {
            fatal(n, asked, SYS_HERE());
        }
        if (n == 0) {
            return 0;
        }
        done = static_cast<u16>(done + n);
    }
    return len;
}

static void pipe_cancel_rx_notify(PortHandle *h) { port_trigger_cancel(&pipe_of(h)->rx); }

static void pipe_notify_rx(PortHandle *h, u16 threshold, u16 timeout_ms, PortNotifyFn cb) {
    if (cb == nullptr) {
        fatal(0, 0, __builtin_return_address(0));
    }
    PipePort *p = pipe_of(h);
    port_trigger_cancel(&p->rx);
    port_trigger_set(&p->rx, pipe_rx_available(h));
    port_trigger_arm(&p->rx, cb, timeout_ms, threshold, h->device_word);
}

static void pipe_notify_tx(PortHandle *h, u16 level, PortNotifyFn cb) {
    if (cb == nullptr) {
        fatal(0, 0, __builtin_return_address(0));
    }
    PipePort *p = pipe_of(h);
    port_trigger_cancel(&p->tx);
    port_trigger_set(&p->tx, pipe_tx_space(h));
    port_trigger_arm(&p->tx, cb, 0, level, h->device_word);
}

static void pipe_abort_wait(PortHandle *h) {
    PipePort *p = pipe_of(h);
    if (p->client_task == SWPORT_NO_TASK) {
        return;
    }
    KSchedGuard lock;
    pipe_post(p, pipe_abort_call);
}

static void pipe_close(PortHandle *h) {
    PipePort *p = pipe_of(h);
    port_trigger_destroy(&p->rx);
    port_trigger_destroy(&p->tx);
    rbuf_pipe_reset(&p->outbound);
    rbuf_pipe_reset(&p->inbound);
    rbuf_pipe_destroy(&p->outbound);
    rbuf_pipe_destroy(&p->inbound);
    p->handle.magic = 0;
    mem_free(p);
}

constexpr PortOps kPipeOps = {
    .get_config = nullptr,
    .set_config = nullptr,
    .rx_available = pipe_rx_available,
    .tx_space = pipe_tx_space,
    .discard_rx = pipe_discard_rx,
    .read = pipe_read,
    .write = pipe_write,
    .cancel_rx_notify = pipe_cancel_rx_notify,
    .notify_rx = pipe_notify_rx,
    .notify_tx = pipe_notify_tx,
    .device_info = nullptr,
    .set_line_callback = nullptr,
    .close = pipe_close,
    .set_tx_timeout = nullptr,
    .read_wait = nullptr,
    .write_wait = pipe_write_wait,
    .abort_wait = pipe_abort_wait,
    .link = nullptr,
};

int pipe_port_open(PortHandle **out, u32 device_word) {
    PipePort *p = static_cast<PipePort *>(mem_calloc(1, sizeof(PipePort)));
    rbuf_pipe_init(&p->outbound, p->outbound_storage, 0, PIPE_BYTES);
    rbuf_pipe_init(&p->inbound, p->inbound_storage, 0, PIPE_BYTES);
    port_trigger_init(&p->rx, 0);
    port_trigger_init(&p->tx, PIPE_BYTES);
    p->client_task = SWPORT_NO_TASK;
    port_handle_init(&p->handle, device_word, &kPipeOps);
    *out = &p->handle;
    return 0;
}

void pipe_set_client(PortHandle *port, u32 argument, PipeProducerFn producer,
                     PipeConsumerFn consumer) {
    const void *caller = __builtin_return_address(0);
    if (port == nullptr) {
        fatal(0, 0, caller);
    }
    PipePort *p = pipe_of(port);
    if (p->producer != nullptr) {
        pipe_require_client_task(p, caller);
        pipe_release_reservation(p);
    } else {
        p->client_task = task_current();
    }
    if (p->delivering != 0 && task_current() == p->client_task) {
        p->delivering = 0;
        rbuf_pipe_consume(&p->outbound, 0);  // ends the open delivery: releases the lock
    }
    p->producer = producer;
    p->consumer = consumer;
    p->argument = argument;
    p->starved = 0;
    if (consumer != nullptr) {
        KSchedGuard lock;
        if (pipe_waiting(&p->outbound) != 0) {
            pipe_post(p, pipe_deliver);
        }
    }
    if (producer != nullptr) {
        pipe_request(p);
    }
}

void pipe_consumed(PortHandle *port, u32 n) {
    const void *caller = __builtin_return_address(0);
    if (port == nullptr) {
        fatal(0, 0, caller);
    }
    PipePort *p = pipe_of(port);
    pipe_require_client_task(p, caller);
    if (p->delivering == 0) {
        fatal(0, 0, caller);  // no delivery is open
    }
    p->delivering = 0;
    rbuf_pipe_consume(&p->outbound, n);  // releases the consumer lock, wakes a waiting writer
    u16 space = 0;
    {
        KSchedGuard lock;
        space = pipe_free(&p->outbound);
        if (p->consumer != nullptr && pipe_waiting(&p->outbound) != 0) {
            pipe_post(p, pipe_deliver);
        }
    }
    port_trigger_set(&p->tx, space);
}

void pipe_produced(PortHandle *port, u32 n) {
    const void *caller = __builtin_return_address(0);
    if (port == nullptr) {
        fatal(0, 0, caller);
    }
    PipePort *p = pipe_of(port);
    pipe_require_client_task(p, caller);
    if (p->reserved == 0) {
        evlog_record(PIPE_EVLOG_ABORTED_PRODUCE, caller, n, 0);  // the bytes are dropped
        return;
    }
    if (n > p->inbound.size - p->inbound.write_index) {
        fatal(n, p->inbound.size - p->inbound.write_index, caller);
    }
    p->inbound.write_index += n;
    pipe_release_reservation(p);
    if (n == 0) {
        return;  // nothing now: the client registers again when it has data
    }
    u16 waiting = 0;
    {
        KSchedGuard lock;
        waiting = pipe_waiting(&p->inbound);
        if (p->producer != nullptr) {
            pipe_post(p, pipe_request_call);
        }
    }
    port_trigger_set(&p->rx, waiting);
}

// =============================================================================================
// The sink port.

struct SinkPort {
    PortHandle handle;
    SinkFn function;
    u32 argument;
    u32 client_task;
    KMutex mutex;  // function, argument and client task
};

// One message in flight: its own copy of the text, so a later write cannot change it.
struct SinkMessage {
    SinkPort *port;
    u16 length;
    u8 text[SINK_MESSAGE_MAX];
};

static void sink_deliver(void *payload) {
    SinkMessage *m = static_cast<SinkMessage *>(payload);
    SinkPort *s = m->port;
    SinkFn fn = nullptr;
    u32 argument = 0;
    {
        KMutexGuard lock(s->mutex);
        fn = s->function;
        argument = s->argument;
    }
    if (fn != nullptr) {
        fn(&s->handle, argument, m->length, m->text);
    }
}

static u16 sink_write_wait(PortHandle *h, const void *data, u16 len) {
    SinkPort *s = reinterpret_cast<SinkPort *>(h);
    SinkFn fn = nullptr;
    u32 task = SWPORT_NO_TASK;
    {
        KMutexGuard lock(s->mutex);
        fn = s->function;
        task = s->client_task;
    }
    if (fn == nullptr) {
        return len;
    }
    const u16 n = std::min(len, SINK_MESSAGE_MAX);
    auto *m = static_cast<SinkMessage *>(
        msg_alloc_call(task, sink_deliver, static_cast<u32>(offsetof(SinkMessage, text) + n)));
    m->port = s;
    m->length = n;
    std::memcpy(m->text, data, n);
    msg_post(task);
    return n;
}

static void sink_close(PortHandle *h) {
    SinkPort *s = reinterpret_cast<SinkPort *>(h);
    kmutex_destroy(&s->mutex);
    s->handle.magic = 0;
    mem_free(s);
}

constexpr PortOps kSinkOps = {
    .get_config = nullptr,
    .set_config = nullptr,
    .rx_available = nullptr,
    .tx_space = nullptr,
    .discard_rx = nullptr,
    .read = nullptr,
    .write = nullptr,
    .cancel_rx_notify = nullptr,
    .notify_rx = nullptr,
    .notify_tx = nullptr,
    .device_info = nullptr,
    .set_line_callback = nullptr,
    .close = sink_close,
    .set_tx_timeout = nullptr,
    .read_wait = nullptr,
    .write_wait = sink_write_wait,
    .abort_wait = nullptr,
    .link = nullptr,
};

int sink_port_open(PortHandle **out, u32 device_word) {
    SinkPort *s = static_cast<SinkPort *>(mem_calloc(1, sizeof(SinkPort)));
    kmutex_init(&s->mutex);
    s->client_task = SWPORT_NO_TASK;
    port_handle_init(&s->handle, device_word, &kSinkOps);
    *out = &s->handle;
    return 0;
}

void sink_set_client(PortHandle *port, u32 argument, SinkFn function) {
    if (port == nullptr) {
        fatal(0, 0, __builtin_return_address(0));
    }
    SinkPort *s = reinterpret_cast<SinkPort *>(port);
    const u32 task = task_current();
    KMutexGuard lock(s->mutex);
    s->function = function;
    s->argument = argument;
    s->client_task = task;
}

// =============================================================================================
// The null port: a bare handle.

static u16 null_tx_space(PortHandle *) { return PORT_TX_UNLIMITED; }
static u16 null_write(PortHandle *, const void *, u16 len) { return len; }
static void null_notify_tx(PortHandle *h, u16, PortNotifyFn cb) { cb(h->device_word); }

constexpr PortOps kNullOps = {
    .get_config = nullptr,
    .set_config = nullptr,
    .rx_available = nullptr,
    .tx_space = null_tx_space,
    .discard_rx = nullptr,
    .read = nullptr,
    .write = null_write,
    .cancel_rx_notify = nullptr,
    .notify_rx = nullptr,
    .notify_tx = null_notify_tx,
    .device_info = nullptr,
    .set_line_callback = nullptr,
    .close = nullptr,
    .set_tx_timeout = nullptr,
    .read_wait = nullptr,
    .write_wait = nullptr,
    .abort_wait = nullptr,
    .link = nullptr,
};

int null_port_open(PortHandle **out, u32 device_word) {
    PortHandle *h = static_cast<PortHandle *>(mem_alloc(sizeof(PortHandle)));
    port_handle_init(h, device_word, &kNullOps);
    *out = h;
    return 0;
}
