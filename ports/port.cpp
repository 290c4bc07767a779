// ports/port.cpp
#include "ports/port.h"

#include <cstring>

#include "BaseLibrary/small_services.h"
#include "platform/kernel/kernel.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/timer.h"

void port_handle_init(PortHandle *h, u32 device_word, const PortOps *ops) {
    h->magic = PORT_MAGIC;
    h->device_word = device_word;
    h->ops = ops;
}

// The common check: null is fatal; a wrong magic is recorded under line and refused.
static bool port_usable(PortHandle *h, s32 line, const void *caller) {
    if (h == nullptr) {
        fatal(0, 0, caller);
    }
    if (h->magic != PORT_MAGIC) {
        evlog_record(line, caller, 0, 0);
        return false;
    }
    return true;
}

// The three operations that stop the system on a wrong magic.
static void port_require(PortHandle *h, const void *caller) {
    if (h == nullptr) {
        fatal(0, 0, caller);
    }
    if (h->magic != PORT_MAGIC) {
        fatal(PORT_MAGIC, h->magic, caller);
    }
}

template <class Fn>
static Fn port_slot(Fn fn, const void *caller) {
    if (fn == nullptr) {
        fatal(0, 0, caller);
    }
    return fn;
}

void port_get_config(PortHandle *h, PortConfig *out) {
    const void *caller = __builtin_return_address(0);
    port_require(h, caller);
    if (h->ops->get_config == nullptr) {
        *out = PORT_CONFIG_DEFAULT;
        return;
    }
    h->ops->get_config(h, out, PORT_CONFIG_BYTES);
}

void port_set_config(PortHandle *h, const PortConfig *cfg) {
    if (!port_usable(h, PORT_EVLOG_SET_CONFIG, __builtin_return_address(0)) ||
        h->ops->set_config == nullptr) {
        return;
    }
    h->ops->set_config(h, cfg);
}

u16 port_rx_available(PortHandle *h) {
    const void *caller = __builtin_return_address(0);
    if (!port_usable(h, PORT_EVLOG_RX_AVAILABLE, caller)) {
        return 0;
    }
    return port_slot(h->ops->rx_available, caller)(h);
}

u16 port_tx_space(PortHandle *h) {
    const void *caller = __builtin_return_address(0);
    if (!port_usable(h, PORT_EVLOG_TX_SPACE, caller)) {
        return 0;
    }
    return port_slot(h->ops->tx_space, caller)(h);
}

void port_discard_rx(PortHandle *h) {
    const void *caller = __builtin_return_address(0);
    if (!port_usable(h, PORT_EVLOG_DISCARD_RX, caller)) {
        return;
    }
    port_slot(h->ops->discard_rx, caller)(h);
}

u16 port_read(PortHandle *h, void *buf, u16 len) {
    const void *caller = __builtin_return_address(0);
    if (!port_usable(h, PORT_EVLOG_READ, caller)) {
        return 0;
    }
    return port_slot(h->ops->read, caller)(h, buf, len);
}

u16 port_write(PortHandle *h, const void *data, u16 len) {
    const void *caller = __builtin_return_address(0);
    if (!port_usable(h, PORT_EVLOG_WRITE, caller)) {
        return 0;
    }
    return port_slot(h->ops->write, caller)(h, data, len);
}

void port_cancel_rx_notify(PortHandle *h) {
    const void *caller = __builtin_return_address(0);
    port_require(h, caller);
    port_slot(h->ops->cancel_rx_notify, caller)(h);
}

void port_notify_rx(PortHandle *h, u16 threshold, u16 timeout_ms, PortNotifyFn cb) {
    const void *caller = __builtin_return_address(0);
    if (!port_usable(h, PORT_EVLOG_NOTIFY_RX, caller)) {
        return;
    }
    if (!sys_is_code_pointer(cb)) {
        evlog_record(PORT_EVLOG_NOTIFY_RX_CODE, caller, sys_addr32(reinterpret_cast<void *>(cb)),
                     0);
    }
    if (threshold > PORT_RX_THRESHOLD_MAX) {
        fatal(PORT_RX_THRESHOLD_MAX, threshold, caller);
    }
    port_slot(h->ops->notify_rx, caller)(h, threshold, timeout_ms, cb);
}

void port_notify_tx(PortHandle *h, u16 level, PortNotifyFn cb) {
    const void *caller = __builtin_return_address(0);
    if (!port_usable(h, PORT_EVLOG_NOTIFY_TX, caller)) {
        return;
    }
    if (!sys_is_code_pointer(cb)) {
        evlog_record(PORT_EVLOG_NOTIFY_TX_CODE, caller, sys_addr32(reinterpret_cast<void *>(cb)),
                     0);
    }
    if (level > PORT_TX_LEVEL_MAX && level != PORT_LEVEL_REFERENCE) {
        fatal(PORT_TX_LEVEL_MAX, level, caller);
    }
    port_slot(h->ops->notify_tx, caller)(h, level, cb);
}

u32 port_device_info(PortHandle *h) {
    port_require(h, __builtin_return_address(0));
    if (h->ops->device_info == nullptr) {
        return h->device_word;
    }
    return h->ops->device_info(h);
}

void port_set_line_callback(PortHandle *h, PortNotifyFn cb) {
    const void *caller = __builtin_return_address(0);
    if (!port_usable(h, PORT_EVLOG_LINE_CALLBACK, caller)) {
        return;
    }
    if (!sys_is_code_pointer(cb)) {
        evlog_record(PORT_EVLOG_LINE_CALLBACK_CODE, caller,
                     sys_addr32(reinterpret_cast<void *>(cb)), 0);
    }
    if (h->ops->set_line_callback == nullptr) {
        return;
    }
    h->ops->set_line_callback(h, cb);
}

u16 port_read_wait(PortHandle *h, void *buf, u16 len) {
    const void *caller = __builtin_return_address(0);
    if (!port_usable(h, PORT_EVLOG_READ_WAIT, caller)) {
        return 0;
    }
    return port_slot(h->ops->read_wait, caller)(h, buf, len);
}

u16 port_write_wait(PortHandle *h, const void *data, u16 len) {
    const void *caller = __builtin_return_address(0);
    if (!port_usable(h, PORT_EVLOG_WRITE_WAIT, caller)) {
        return 0;
    }
    if (h->ops->write_wait != nullptr) {
        return h->ops->write_wait(h, data, len);
    }
    return port_slot(h->ops->write, caller)(h, data, len);
}

void port_abort_wait(PortHandle *h) {
    const void *caller = __builtin_return_address(0);
    if (!port_usable(h, PORT_EVLOG_ABORT_WAIT, caller)) {
        return;
    }
    port_slot(h->ops->abort_wait, caller)(h);
}

void port_link(PortHandle **handles, u32 count) {
    const void *caller = __builtin_return_address(0);
    PortHandle *first = handles != nullptr && count != 0 ? handles[0] : nullptr;
    if (count == 0) {
        evlog_record(PORT_EVLOG_LINK_COUNT, caller, 0, 0);
        return;
    }
    if (first == nullptr) {
        evlog_record(PORT_EVLOG_LINK_FIRST_NULL, caller, 0, 0);
        return;
    }
    if (first->magic != PORT_MAGIC) {
        evlog_record(PORT_EVLOG_LINK_FIRST_MAGIC, caller, 0, 0);
        return;
    }
    if (first->ops->link == nullptr) {
        return;
    }
    PortHandle **copy = static_cast<PortHandle **>(mem_alloc(count * sizeof(PortHandle *)));
    std::memcpy(copy, handles, count * sizeof(PortHandle *));
    for (u32 i = 0; i < count; ++i) {
        if (copy[i] == nullptr) {
            evlog_record(PORT_EVLOG_LINK_ELEMENT_NULL, caller, i, 0);
            mem_free(copy);
            return;
        }
        if (copy[i]->magic != PORT_MAGIC) {
            evlog_record(PORT_EVLOG_LINK_ELEMENT_MAGIC, caller, i, 0);
            mem_free(copy);
            return;
        }
    }
    first->ops->link(first, copy, count);
    mem_free(copy);
}

// ---------------------------------------------------------------------------------------------
// LevelTrigger.

static void trigger_check(const LevelTrigger *t, const void *caller) {
    if (t->magic != PORT_TRIGGER_MAGIC) {
        fatal(PORT_TRIGGER_MAGIC, t->magic, caller);
    }
}

static bool trigger_holds(const LevelTrigger *t) {
    return t->level == PORT_LEVEL_REFERENCE ? t->value == t->reference : t->value >= t->level;
}

static void port_trigger_expired(uintptr_t *arg) {
    LevelTrigger *t = reinterpret_cast<LevelTrigger *>(*arg);
    PortNotifyFn cb = nullptr;
    u32 argument = 0;
    {
        KSchedGuard lock;
        cb = t->callback;
        argument = t->argument;
        t->callback = nullptr;
    }
    if (cb != nullptr) {
        cb(argument);
    }
}

void port_trigger_init(LevelTrigger *t, u16 reference) {
    t->magic = PORT_TRIGGER_MAGIC;
    t->timeout_ms = 0;
    t->level = 0;
    t->value = reference;
    t->reference = reference;
    t->callback = nullptr;
    t->argument = 0;
    t->timer = nullptr;
}

void port_trigger_arm(LevelTrigger *t, PortNotifyFn callback, u16 timeout_ms, u16 level,
                      u32 argument) {
    const void *caller = __builtin_return_address(0);
    trigger_check(t, caller);
    if (level == 0) {
        fatal(0, 0, caller);
    }
    ksched_lock();
    t->timeout_ms = timeout_ms;
    t->level = level;
    t->argument = argument;
    t->callback = callback;
    if (t->timer != nullptr) {
        tmr_stop(t->timer);  // a previous arming's time-out ends with it
    }
    if (callback != nullptr && trigger_holds(t)) {
        t->callback = nullptr;
        ksched_unlock();
        callback(argument);
        return;
    }
    if (timeout_ms != 0) {
        if (t->timer == nullptr) {
            t->timer = tmr_create_callback_arg(port_trigger_expired, reinterpret_cast<uintptr_t>(t));
        }
        tmr_start(t->timer, timeout_ms);
    }
    ksched_unlock();
}

void port_trigger_set(LevelTrigger *t, u16 value) {
    trigger_check(t, __builtin_return_address(0));
    PortNotifyFn cb = nullptr;
    u32 argument = 0;
    {
        KSchedGuard lock;
        t->value = value;
        if (t->callback != nullptr && trigger_holds(t)) {
            if (t->timer != nullptr) {
                tmr_stop(t->timer);
            }
            cb = t->callback;
            argument = t->argument;
            t->callback = nullptr;
        }
    }
    if (cb != nullptr) {
        cb(argument);
    }
}

void port_trigger_cancel(LevelTrigger *t) {
    trigger_check(t, __builtin_return_address(0));
    KSchedGuard lock;
    t->callback = nullptr;
    if (t->timer != nullptr) {
        tmr_stop(t->timer);
    }
}

void port_trigger_destroy(LevelTrigger *t) {
    trigger_check(t, __builtin_return_address(0));
    KSchedGuard lock;
    t->callback = nullptr;
    if (t->timer != nullptr) {
        tmr_delete(&t->timer);
    }
    t->magic = PORT_TRIGGER_DEAD;
}
