// tests/ui/ui_sinks.h: every mailbox task as a sink on the TASKS rung of the boot ladder with the
// databases closed: a thread that takes each message from the task's mailbox and keeps a copy of
// its bytes. A task given a handler also plays its task's loop: it runs deferred calls and hands
// every other message to the handler before keeping it. No init hook runs. Built once per
// process.
#pragma once
#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/kernel/kernel.h"
#include "runtime/mailbox.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "tests/support/boot_ladder.h"

namespace ui_sinks {

using Bytes = std::vector<u8>;

// The messages each sink took, in order, as bytes (a deferred call keeps its head only).
inline std::vector<Bytes> &taken(u32 task) {
    static std::vector<Bytes> messages[TASK_COUNT];
    return messages[task];
}
inline void clear_all() {
    for (u32 t = 0; t < TASK_COUNT; ++t) {
        taken(t).clear();
    }
}
inline MessageId id_of(const Bytes &m) {
    MessageId id;
    std::memcpy(&id, m.data() + 2, sizeof id);
    return id;
}
inline std::vector<MessageId> ids(u32 task) {
    std::vector<MessageId> out;
    for (const Bytes &m : taken(task)) {
        out.push_back(id_of(m));
    }
    return out;
}
inline u32 word_at(const Bytes &m, size_t offset) {
    u32 v = 0;
    std::memcpy(&v, m.data() + offset, sizeof v);
    return v;
}

inline TaskHandler &handler_of(u32 task) {
    static TaskHandler handlers[TASK_COUNT];
    return handlers[task];
}

inline void sink_main(uintptr_t task) {
    Mailbox *mb = task_mailbox(static_cast<u32>(task));
    for (;;) {
        TaskMessage *m = mbox_slot_message(mbox_receive(mb));
        if (TaskHandler h = handler_of(static_cast<u32>(task)); h != nullptr) {
            if (m->id == MSG_ID_CALL) {
                CallMessage *c = reinterpret_cast<CallMessage *>(m);
                c->function(c->payload);
            } else {
                h(m);
            }
        }
        const size_t n = m->id == MSG_ID_CALL ? sizeof(TaskMessage) : m->length;
        const u8 *p = reinterpret_cast<const u8 *>(m);
        taken(static_cast<u32>(task)).emplace_back(p, p + n);
        msg_release(mb, m);  // as the task layer does: a call's heap payload is freed
    }
}

// A message of length bytes to task: id, the four node bytes, then body at offset 12.
inline void send(u32 task, MessageId id, std::initializer_list<u8> nodes, const Bytes &body = {},
                 u32 length = 0) {
    Bytes m(length != 0 ? length : 12 + body.size(), 0);
    const TaskMessage head{static_cast<u16>(m.size()), id, MSG_KIND_INLINE};
    std::memcpy(m.data(), &head, sizeof head);
    size_t i = 8;
    for (u8 n : nodes) {
        m[i++] = n;
    }
    if (!body.empty()) {
        std::memcpy(m.data() + 12, body.data(), std::min(body.size(), m.size() - 12));
    }
    msg_send_copy(task, reinterpret_cast<const TaskMessage *>(m.data()));
}

// handlers: {task, handler} pairs; every other mailbox task only keeps what it takes. rung: the
// boot ladder's rung (BOARD for tests that reach the board's registers).
inline void up_once(std::initializer_list<std::pair<u32, TaskHandler>> handlers,
                    BootRung rung = BootRung::TASKS) {
    static bool up = false;
    if (up) {
        return;
    }
    up = true;
    for (const auto &[task, h] : handlers) {
        handler_of(task) = h;
    }
    boot_ladder_up(rung);
    db_init(true);  // the databases initialised, none open: a radio without a configuration
    static KThread threads[TASK_COUNT];
    alignas(16) static u8 stacks[TASK_COUNT][KSTACK_BYTES(16384)];
    for (u32 task = 0; task < TASK_COUNT; ++task) {
        const TaskTableEntry *e = task_entry(task);
        if (e->mailbox_storage == nullptr) {
            continue;
        }
        mbox_init(task_mailbox(task), e->mailbox_storage, e->mailbox_units, 0, 0, 0);
        kthread_create(&threads[task], 16, sink_main, task, "sink", stacks[task],
                       sizeof stacks[task]);
        kthread_resume(&threads[task]);
    }
    kernel_run_until_blocked();
}

// Runs step in the engine task and lets everything it started settle.
inline void in_engine(std::function<void()> step) {
    static std::function<void()> pending;
    pending = std::move(step);
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { pending(); });
    kernel_run_until_blocked();
}

}  // namespace ui_sinks
