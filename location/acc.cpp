// location/acc.cpp
#include "location/acc.h"

#include <cstring>

#include "board/adc.h"
#include "board/expander.h"
#include "board/ioline.h"
#include "console/cmdarg.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

constexpr u32 kNone = 2;

struct AccessorySense {
    u8 bytes[ACC_BYTES];
    AccCallback callbacks[ACC_BYTES];
    u32 mode;
    u32 previous;  // the detect line's last state; kNone for none
    u32 mismatches;
    KMutex mutex;
    u8 ready;
};
AccessorySense g_acc;

struct Lock {
    Lock() {
        if (g_acc.ready) {
            kmutex_lock(&g_acc.mutex);
        }
    }
    ~Lock() {
        if (g_acc.ready) {
            kmutex_unlock(&g_acc.mutex);
        }
    }
};

// Sets one byte; its callback when the value changed (after the lock is released by the caller).
AccCallback store(u32 index, u32 value, bool *changed) {
    Lock lock;
    *changed = g_acc.bytes[index] != value;
    g_acc.bytes[index] = static_cast<u8>(value);
    return g_acc.callbacks[index];
}

void set_and_tell(u32 index, u32 value) {
    bool changed = false;
    const AccCallback cb = store(index, value, &changed);
    if (cb != nullptr) {
        cb(value);
    }
}

u32 in_window(u16 mv, u16 low, u16 high) { return mv >= low && mv <= high ? 1 : 0; }

// The two decisions from two readings of the identification voltage (2: none or undecided).
void read_voltage(u32 *r1, u32 *r2) {
    *r1 = kNone;
    *r2 = kNone;
    const u16 first = adc_read(ACC_VOLTAGE_CHANNEL, ADC_FORM_SCALED_MV, 1);
    if (first <= ACC_NONE_MAX_MV) {
        return;
    }
    task_sleep_ms(2);
    const u16 second = adc_read(ACC_VOLTAGE_CHANNEL, ADC_FORM_SCALED_MV, 1);
    if (second <= ACC_NONE_MAX_MV) {
        return;
    }
    g_acc.previous = kNone;
    const u32 a1 = in_window(first, ACC_1_LOW_MV, ACC_1_HIGH_MV);
    const u32 b1 = in_window(second, ACC_1_LOW_MV, ACC_1_HIGH_MV);
    *r1 = a1 == b1 ? a1 : kNone;
    const u32 a2 = in_window(first, ACC_2_LOW_MV, ACC_2_HIGH_MV);
    const u32 b2 = in_window(second, ACC_2_LOW_MV, ACC_2_HIGH_MV);
    *r2 = a2 == b2 ? a2 : kNone;
}

// Bytes 1 and 2 take their new values; the callbacks of bytes that went to 0 run first, then
// those that went to 1.
void apply(u32 v1, u32 v2) {
    const u32 want[2] = {v1, v2};
    AccCallback cbs[2] = {};
    u32 now[2] = {};
    bool changed[2] = {};
    {
        Lock lock;
        for (u32 i = 0; i < 2; ++i) {
            const u32 index = i + 1;
            if (want[i] != kNone && want[i] != g_acc.bytes[index]) {
                g_acc.bytes[index] = static_cast<u8>(want[i]);
                changed[i] = true;
            }
            now[i] = g_acc.bytes[index];
            cbs[i] = g_acc.callbacks[index];
        }
    }
    for (u32 level = 0; level < 2; ++level) {
        for (u32 i = 0; i < 2; ++i) {
            if (changed[i] && now[i] == level && cbs[i] != nullptr) {
                cbs[i](level);
            }
        }
    }
}

// After byte 3 changed, and at start.
void monitoring_switch() {
    const u32 line3 = acc_get(3);
    if (g_acc.mode == ACC_MODE_IDLE && line3 != 0) {
        const u32 r = ioline_start_monitor(ACC_DETECT_LINE, IOLINE_ACTIVE_HIGH, ACC_DETECT_DEBOUNCE_MS, 0);
        if (r == 0) {
            g_acc.mode = ACC_MODE_LINE_AND_VOLTAGE;
        } else {
            g_acc.mode = ACC_MODE_VOLTAGE;
            evlog_record(ACC_EVLOG_MONITOR, SYS_HERE(), r, 0);
        }
    } else if (line3 == 0 && g_acc.mode != ACC_MODE_IDLE) {
        set_and_tell(1, 0);
        set_and_tell(2, 0);
        const u32 r = ioline_release(ACC_DETECT_LINE);
        if (r != 0) {
            fatal(r, ACC_DETECT_LINE, SYS_HERE());
        }
        g_acc.mode = ACC_MODE_IDLE;
        g_acc.previous = kNone;
    }
    g_acc.mismatches = 0;
}

void line0_work(void *payload) {
    u32 value = 0;
    std::memcpy(&value, payload, sizeof value);
    set_and_tell(0, value);
}

void line3_work(void *payload) {
    u32 value = 0;
    std::memcpy(&value, payload, sizeof value);
    set_and_tell(3, value);
    monitoring_switch();
}

void post(MsgCallFn fn, u32 value) {
    void *at = msg_alloc_call(TASK_IO_HI, fn, sizeof value);
    std::memcpy(at, &value, sizeof value);
    msg_post(TASK_IO_HI);
}

}  // namespace

void acc_init(void) {
    if (!g_acc.ready) {
        kmutex_init(&g_acc.mutex);
        g_acc.ready = 1;
    }
    g_acc.mode = ACC_MODE_IDLE;
    g_acc.mismatches = 0;
    g_acc.previous = kNone;
    monitoring_switch();
}

void acc_poll(void) {
    if (g_acc.mode == ACC_MODE_IDLE) {
        return;
    }
    u32 r1 = kNone;
    u32 r2 = kNone;
    read_voltage(&r1, &r2);
    u32 b1 = r1;
    if (g_acc.mode == ACC_MODE_LINE_AND_VOLTAGE) {
        const u32 e = ioline_read(ACC_DETECT_LINE) != 0 ? 1 : 0;
        const u32 p = g_acc.previous;
        if (p != kNone) {
            b1 = e != p ? e : r1;
        } else {
            b1 = r1 == kNone ? e : (r1 != 0 ? 1 : 0);
        }
        g_acc.previous = e;
        if (e == 1 && r1 == 0) {
            if (++g_acc.mismatches > ACC_MISMATCH_LIMIT) {
                g_acc.mode = ACC_MODE_VOLTAGE;
                g_acc.previous = kNone;
            }
        } else {
            g_acc.mismatches = 0;
        }
    }
    apply(b1, r2);
}

u32 acc_get(u32 index) {
    if (index >= ACC_BYTES) {
        evlog_record(ACC_EVLOG_GET_INDEX, __builtin_return_address(0), index, 0);
        return 0;
    }
    Lock lock;
    return g_acc.bytes[index];
}

u32 acc_set_callback(u32 index, AccCallback callback) {
    if (index >= ACC_BYTES) {
        evlog_record(ACC_EVLOG_REGISTER_INDEX, __builtin_return_address(0), index, 0);
        return 0;
    }
    Lock lock;
    g_acc.callbacks[index] = callback;
    return g_acc.bytes[index];
}

void acc_post_line0(u32 value) { post(line0_work, value); }
void acc_post_line3(u32 value) { post(line3_work, value); }

u32 acc_set_output(u32 bit, u32 value) {
    if (bit > 1) {
        evlog_record(ACC_EVLOG_OUTPUT_BIT, __builtin_return_address(0), bit, 0);
        return 0;
    }
    const u32 mask = 1u << bit;
    const u32 old = expander_bits_all_set(ACC_EXPANDER_PORT, mask);
    expander_set_bits(ACC_EXPANDER_PORT, mask, value);
    return old;
}

void acc_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (command == nullptr || reply == nullptr) {
        evlog_record(ACC_EVLOG_CONSOLE_RECORD, __builtin_return_address(0), 0, 0);
        return;
    }
    const CmdArg *arg = &command->body.arg;
    const u32 n = cmdarg_is_tag(arg, CMDARG_TAG_INT) != 0 ? cmdarg_int_count(arg) : 0;
    if (n == 1 && cmdarg_int_in_range(arg, 0, 0, 4) != 0) {
        const u32 byte = acc_get(static_cast<u32>(cmdarg_int_get(arg, 0)));
        cmdarg_init(&reply->body.arg, CMDARG_TAG_INT);
        cmdarg_int_append(&reply->body.arg, static_cast<s32>(byte));
        reply->body.code = CMDARG_STATUS_DONE;
        return;
    }
    if (n == 2 && cmdarg_int_in_range(arg, 0, 0, 1) != 0 &&
        cmdarg_int_in_range(arg, 1, 0, 1) != 0) {
        acc_set_output(static_cast<u32>(cmdarg_int_get(arg, 0)),
                       static_cast<u32>(cmdarg_int_get(arg, 1)));
        reply->body.code = CMDARG_STATUS_DONE;
        return;
    }
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
}

u32 acc_mode(void) { return g_acc.mode; }

void acc_reset_for_tests(void) {
    if (g_acc.ready) {
        kmutex_destroy(&g_acc.mutex);
    }
    g_acc = AccessorySense{};
    g_acc.previous = kNone;
}
