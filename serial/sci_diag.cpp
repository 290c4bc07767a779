// serial/sci_diag.cpp
#include "serial/sci_diag.h"

#include <cstdio>
#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "lines/ioline_variant.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "serial/sci_ext.h"
#include "serial/sci_frame.h"
#include "serial/sci_internal.h"
#include "serial/sci_report.h"
#include "serial/sci_services.h"
#include "serial/sci_text.h"
#include "serial/sdi.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 F_HOLD_SECONDS = 0x1EC06, F_HOLD_FLAG = 0x1EC07;
constexpr u32 kTextMax = 10;
constexpr u32 kNoLevel = 0xFF;

struct Diag {
    DiagOps ops;
    s16 signal = DIAG_NO_SIGNAL;
    char signal_text[kTextMax + 1];
    u16 level_word = DIAG_NONE_C;
    u8 enable_value;
    u8 enable_b;
    u8 enable_c;
    Timer *periodic;
};
Diag d;

struct Hold {
    u32 hold_ms;
    u32 flag;
    u8 on;
    u8 second;
    u32 line_level = kNoLevel;
    Timer *hold;
    Timer *pause;
};
Hold h;

u32 op(u32 (*f)(void), u32 none) { return f != nullptr ? f() : none; }

const u8 *bytes(const TaskMessage *m) { return reinterpret_cast<const u8 *>(m); }
u8 at8(const TaskMessage *m, u32 offset) { return offset < m->length ? bytes(m)[offset] : 0; }
u16 at16(const TaskMessage *m, u32 offset) {
    return offset + 2 <= m->length ? be16_get(bytes(m) + offset) : 0;
}
u32 at32(const TaskMessage *m, u32 offset) {
    return offset + 4 <= m->length ? be32_get(bytes(m) + offset) : 0;
}

// The reply 0x1CE6 to the PERS task: the request's node bytes, the platform code, the request
// type and three values.
void reply(const TaskMessage *request, u32 type, u32 v1, u32 v2, u32 v3) {
    alignas(8) u8 b[DIAG_REPLY_BYTES] = {};
    auto *head = reinterpret_cast<TaskMessage *>(b);
    head->length = DIAG_REPLY_BYTES;
    head->id = DIAG_MSG_REPLY;
    head->kind = 0;
    b[8] = at8(request, 8);
    b[9] = at8(request, 9);
    b[10] = board_local_platform();
    be32_put(b + 12, type);
    be32_put(b + 16, v1);
    be32_put(b + 20, v2);
    be32_put(b + 24, v3);
    msg_send_copy(TASK_PERS, head);
}

void periodic_expired(void) {
    msg_post_call(TASK_PERS, [](void *) { diag_periodic_report(); });
}

void d_report_in_task(void *payload) {
    u16 v[3];
    std::memcpy(v, payload, sizeof v);
    diag_send_d_report(v[0], v[1], v[2]);
}

void diag_post_d_report(u16 value, u16 b, u16 c) {
    const u16 v[3] = {value, b, c};
    void *p = msg_alloc_call(TASK_PERS, d_report_in_task, sizeof v);
    std::memcpy(p, v, sizeof v);
    msg_post(TASK_PERS);
}

void write_line(const char *text, u32 length) {
    SciPortContext *c = sci_get_context();
    if (c != nullptr) {
        sci_write_raw(c, reinterpret_cast<const u8 *>(text), static_cast<u16>(length));
    }
}

// ---- hold sequence -------------------------------------------------------------------------

void set_line(u32 level) {
    h.line_level = level;
    ioline_post_line_change(HOLD_LINE, level);
}

void send_state(u32 code) {
    alignas(8) u8 b[20] = {};
    auto *head = reinterpret_cast<TaskMessage *>(b);
    head->length = sizeof b;
    head->id = HOLD_MSG_STATE;
    b[8] = board_local_platform();
    b[10] = board_local_platform();
    be32_put(b + 12, code);
    be32_put(b + 16, h.flag);
    msg_send_copy(TASK_PERS, head);
}

void hold_set_state(u8 on) {
    h.on = on;
    send_state(on != 0 ? 10 : 11);
}

void hold_expired_in_task(void *);
void pause_expired_in_task(void *);
void hold_expired(void) { msg_post_call(TASK_PERS, hold_expired_in_task); }
void pause_expired(void) { msg_post_call(TASK_PERS, pause_expired_in_task); }

void start(Timer **t, void (*fn)(void), u32 ms) {
    if (*t == nullptr) {
        *t = tmr_create_callback(fn);
    }
    tmr_start(*t, ms);
}
bool running(Timer *t) { return t != nullptr && tmr_is_running(t) != 0; }

void hold_start_timer(u32 ms) {
    if (running(h.pause) || running(h.hold)) {
        return;
    }
    start(&h.hold, hold_expired, ms);
}

void hold_restart(void) {
    start(&h.hold, hold_expired, HOLD_RESTART_MS);
    set_line(1);
}

void hold_expired_in_task(void *) {
    if (h.on == 0) {
        hold_set_state(1);
    }
    if (h.second != 0) {
        msg_send_byte(TASK_PERS, HOLD_MSG_SECOND, 0);
        return;
    }
    h.second = 1;
    start(&h.pause, pause_expired, HOLD_PAUSE_MS);
    set_line(0);
}

void pause_expired_in_task(void *) { hold_restart(); }

}  // namespace

void diag_set_ops(const DiagOps *ops) { d.ops = ops != nullptr ? *ops : DiagOps{}; }

// ---- sources -------------------------------------------------------------------------------

u16 diag_metric_b(void) {
    if (op(d.ops.personality, 0) == 2 && d.ops.metric_b != nullptr) {
        return static_cast<u16>(d.ops.metric_b());
    }
    return DIAG_NONE_B;
}

u16 diag_metric_c(void) {
    const u32 personality = op(d.ops.personality, 0);
    if (personality == 2) {
        return d.ops.quality_capped != nullptr ? static_cast<u16>(d.ops.quality_capped(10000))
                                               : DIAG_NONE_C;
    }
    return personality == 1 ? DIAG_NONE_C : d.level_word;
}

u32 diag_status_word(void) {
    const u32 mode = op(d.ops.active_mode, 0xFF);
    const u32 mode_bits = mode <= 3 ? mode + 1 : 0;
    u32 net_bits = 5;
    switch (op(d.ops.network_type, 0xFF)) {
    case 0: net_bits = 1; break;
    case 1: net_bits = 0; break;
    case 2: net_bits = 3; break;
    case 3: net_bits = 2; break;
    case 6: {
        const u32 sub = op(d.ops.sub_mode, 0);
        net_bits = sub == 1 ? 0 : (sub == 2 ? 1 : 5);
        break;
    }
    default: break;
    }
    return mode_bits | net_bits << 4 | (op(d.ops.link_state_class, 0) & 0xF) << 8;
}

u8 sci_status_level_percent(void) {
    const u32 mode = op(d.ops.active_mode, 0xFF);
    u32 v = DIAG_NONE_C;
    if (mode == 1 || mode == 2) {
        v = d.ops.quality_capped != nullptr ? d.ops.quality_capped(10000) : DIAG_NONE_C;
    } else if (mode == 3) {
        v = d.level_word;
    }
    return v > 10000 ? 255 : static_cast<u8>((v + 50) / 100);
}

s16 sci_status_rssi(void) {
    if (op(d.ops.rf_flag, 0) != 0 && op(d.ops.active_mode, 0xFF) != 2) {
        return DIAG_NO_SIGNAL;
    }
    return d.signal;
}

// ---- requests ------------------------------------------------------------------------------

void diag_request(const TaskMessage *m) {
    const u32 type = at32(m, 12);
    const u16 period = at16(m, 16);
    switch (type) {
    case 6:
        reply(m, type, diag_metric_b(), 0, diag_status_word());
        return;
    case 10:
        reply(m, type, op(d.ops.rx_frequency, 0), op(d.ops.tx_frequency, 0), diag_status_word());
        return;
    case 23:
        diag_send_txrx_report(op(d.ops.tx_frequency, 0), op(d.ops.rx_frequency, 0));
        return;
    case 11:
        reply(m, type, diag_metric_c(), 0, diag_status_word());
        return;
    case 12:
        msg_send_byte(TASK_CP, 0x1857, 0);
        return;
    case 24:
        if (period == 0) {
            d.enable_value = d.enable_b = d.enable_c = 0;
            if (d.periodic != nullptr) {
                tmr_delete(&d.periodic);
            }
            return;
        }
        if (d.periodic != nullptr) {
            tmr_delete(&d.periodic);
        }
        d.periodic = tmr_create_callback(periodic_expired);
        tmr_start_periodic(d.periodic, period);
        return;
    case 28: {
        alignas(8) u8 b[12] = {};
        auto *head = reinterpret_cast<TaskMessage *>(b);
        head->length = sizeof b;
        head->id = 0x1858;
        msg_send_copy(TASK_CP, head);
        return;
    }
    default:
        reply(m, type, 0, 0, 0);
        return;
    }
}

namespace {
void rx_measurement(u32 on) {
    if (d.ops.rx_measurement != nullptr) {
        d.ops.rx_measurement(on);
    }
}

void claim(u32 kind) {
    if (op(d.ops.assigned_id_in_use, 0) == 0 && d.ops.claim_session != nullptr) {
        d.ops.claim_session(kind);
    }
}

void test_condition(const TaskMessage *m, u8 on) {
    const u32 condition = at32(m, 12);
    switch (condition) {
    case 0: case 1: case 2: case 3: case 4: case 5:
        if (on != 0) {
            if (d.ops.test_start != nullptr) {
                d.ops.test_start(condition);
            }
        } else if (condition == 0 || condition == 3) {
            diag_mode_restore();
        }
        break;
    case 6:
        if (op(d.ops.personality, 0) == 2) {
            rx_measurement(on);
        }
        if (on == 0) {
            diag_mode_restore();
        }
        break;
    case 7:
        if (on != 0) {
            claim(1);
        }
        break;
    case 8:
        if (on != 0) {
            claim(2);
        }
        break;
    case 25: d.enable_value = on; break;
    case 26:
        d.enable_b = on;
        if (op(d.ops.personality, 0) == 2) {
            rx_measurement(on);
        }
        break;
    case 27: d.enable_c = on; break;
    default: break;
    }
}
}  // namespace

void diag_start_request(const TaskMessage *m) { test_condition(m, 1); }
void diag_stop_request(const TaskMessage *m) { test_condition(m, 0); }

void diag_mode_restore(void) {
    if (d.ops.test_stop != nullptr) {
        d.ops.test_stop([] { claim(1); });
    }
}

void diag_post_smlog_reply(const TaskMessage *request, u32 type, u32 result, u32 state) {
    alignas(8) u8 b[24] = {};
    auto *head = reinterpret_cast<TaskMessage *>(b);
    head->length = sizeof b;
    head->id = DIAG_MSG_SMLOG_REPLY;
    head->kind = 0;
    b[8] = at8(request, 8);
    b[9] = at8(request, 9);
    b[10] = board_local_platform();
    b[11] = board_local_sub_id();
    be32_put(b + 12, type);
    be32_put(b + 16, result);
    be32_put(b + 20, state);
    msg_send_copy(TASK_PERS, head);
}

void diag_smlog_request(const TaskMessage *m) {
    const u32 type = at32(m, 12);
    u32 result = 0;
    u32 state = 0;
    switch (type) {
    case 1:
        result = d.ops.smlog_start != nullptr ? (d.ops.smlog_start() != 0 ? 1 : 0) : 1;
        break;
    case 2:
        if (d.ops.smlog_stop != nullptr) {
            d.ops.smlog_stop();
        }
        break;
    case 3:
        state = op(d.ops.smlog_active, 0) != 0 ? 1 : 2;
        break;
    default:
        break;
    }
    diag_post_smlog_reply(m, type, result, state);
}

void diag_set_signal_value(const TaskMessage *m) {
    d.signal = static_cast<s16>(at16(m, 22));
    std::memset(d.signal_text, 0, sizeof d.signal_text);
    for (u32 i = 0; i < kTextMax && at8(m, 25 + i) != 0; ++i) {
        d.signal_text[i] = static_cast<char>(at8(m, 25 + i));
    }
}

namespace {

constexpr u32 kConditionValue = 25;  // 25, 26 and 27: the "D:" line's three values
constexpr u32 kPeriodStepMs = 10;

void post_test_condition(u32 condition, u32 start) {
    u8 *m = sci_request(20);
    be32_put(m + 12, condition);
    be32_put(m + 16, start != 0 ? 0 : 1);  // sub-code 0 starts, 1 stops
    sci_send_request(TASK_PERS, DIAG_MSG_TEST, m);
}

void post_diag_request(u32 type, u16 period_ms) {
    u8 *m = sci_request(20);
    be32_put(m + 12, type);
    be16_put(m + 16, period_ms);
    sci_send_request(TASK_PERS, DIAG_MSG_REQUEST, m);
}

}  // namespace

u32 sci_w_cp(SciPortContext *context, u32 sub, u16 length, const char *data) {
    switch (sub) {
    case 0:
    case 1: {
        if (length != 1 || (data[0] != '0' && data[0] != '1')) {
            return SCI_ERR_PARAM;
        }
        const u32 start = data[0] == '1' ? 1 : 0;
        const u32 condition = sub == 0 ? 0 : 3;
        if (start != 0 && condition == 0 && sci_call_in_progress() != 0) {
            return SCI_ERR_BUSY;
        }
        post_test_condition(condition, start);
        msg_send_byte(TASK_PERS, start != 0 ? 0x2C56 : 0x2C55, 0);
        return SCI_OK;
    }
    case 2:
        if (length != 0) {
            return SCI_ERR_PARAM;
        }
        post_diag_request(23, 0);
        return SCI_OK;
    case 3: {
        u32 hi = 0;
        u32 lo = 0;
        if (length != 7 || !sci_hex2(data + 3, &hi) || !sci_hex2(data + 5, &lo)) {
            return SCI_ERR_PARAM;
        }
        bool any = false;
        for (u32 i = 0; i < 3; ++i) {
            if (data[i] != '0' && data[i] != '1') {
                return SCI_ERR_PARAM;
            }
            any = any || data[i] == '1';
        }
        // The request carries the period in 16 bits of milliseconds: a longer one is refused
        // rather than cut short.
        const u32 period_ms = (hi << 8 | lo) * kPeriodStepMs;
        if (period_ms > 0xFFFF) {
            return SCI_ERR_PARAM;
        }
        if (sdi_is_active() != 0) {
            return SCI_OK;
        }
        for (u32 i = 0; i < 3; ++i) {
            post_test_condition(kConditionValue + i, data[i] == '1' ? 1 : 0);
        }
        post_diag_request(24, any ? static_cast<u16>(period_ms) : 0);
        return SCI_OK;
    }
    case 4:
    case 7:
        return sci_test_switch(sub, length, length, data);  // the kind is the text's length
    default:
        (void)context;
        return SCI_ERR_UNKNOWN;
    }
}

void diag_post_2c02(u8 a, u8 b) {
    alignas(8) u8 buf[12] = {};
    auto *head = reinterpret_cast<TaskMessage *>(buf);
    head->length = sizeof buf;
    head->id = 0x2C02;
    buf[8] = a;
    buf[9] = b;
    msg_send_copy(TASK_PERS, head);
}

// ---- the lines -----------------------------------------------------------------------------

u32 diag_format_d_line(char *out, u32 size, u16 value, u16 b, u16 c) {
    const u32 first = static_cast<u16>(~(value == DIAG_NONE_VALUE ? 0 : value));
    int n;
    if (b == DIAG_NONE_B) {
        n = c == DIAG_NONE_C ? std::snprintf(out, size, "D:%03u:----:--\r", first)
                             : std::snprintf(out, size, "D:%03u:----:%02u\r", first, c / 100u);
    } else {
        n = c == DIAG_NONE_C
                ? std::snprintf(out, size, "D:%03u:%d.%d:--\r", first, b / 100, b % 100)
                : std::snprintf(out, size, "D:%03u:%d.%d:%02u\r", first, b / 100, b % 100,
                                c / 100u);
    }
    return n < 0 ? 0 : (static_cast<u32>(n) < size ? static_cast<u32>(n) : size - 1);
}

u32 diag_format_txrx_line(char *out, u32 size, u32 tx, u32 rx) {
    // The fraction is the remaining Hz, six digits with their leading zeros.
    const int n = std::snprintf(out, size, "TxRx:%3u.%06u:%3u.%06u\r", tx / 1000000u,
                                tx % 1000000u, rx / 1000000u, rx % 1000000u);
    return n < 0 ? 0 : (static_cast<u32>(n) < size ? static_cast<u32>(n) : size - 1);
}

void diag_send_d_report(u16 value, u16 b, u16 c) {
    char line[40];
    write_line(line, diag_format_d_line(line, sizeof line, value, b, c));
}

void diag_send_txrx_report(u32 tx, u32 rx) {
    char line[48];
    write_line(line, diag_format_txrx_line(line, sizeof line, tx, rx));
}

void diag_periodic_report(void) {
    const s16 rssi = sci_status_rssi();
    u16 value = rssi == DIAG_NO_SIGNAL ? DIAG_NONE_VALUE : static_cast<u16>(rssi);
    u16 b = diag_metric_b();
    u16 c = diag_metric_c();
    if (value != DIAG_NONE_VALUE && d.enable_value == 0) {
        value = 0;
    }
    if (b != DIAG_NONE_B && d.enable_b == 0) {
        b = 0;
    }
    if (c != DIAG_NONE_C && d.enable_c == 0) {
        c = 0;
    }
    diag_post_d_report(value, b, c);
}

// ---- the hold sequence ---------------------------------------------------------------------

bool hold_init(bool (*add_listener)(void (*listener)(u32 event))) {
    if (!db_is_open(1)) {
        return false;
    }
    const u32 seconds = db_read_field(nullptr, F_HOLD_SECONDS, 0, 0, 8, false, false);
    h.flag = db_read_field(nullptr, F_HOLD_FLAG, 0, 0, 8, false, false) == 1 ? 1 : 0;
    h.hold_ms = seconds * 1000;
    if (seconds == 0) {
        return false;
    }
    if (add_listener == nullptr || !add_listener(hold_listener)) {
        evlog_record(HOLD_EVLOG_REGISTER, nullptr, seconds, 0);
        return false;
    }
    return true;
}

void hold_configure(u32 hold_ms, u32 flag) {
    h.hold_ms = hold_ms;
    h.flag = flag;
}

void hold_listener(u32 event) {
    switch (event) {
    case 27:
        hold_start_timer(h.hold_ms);
        return;
    case 24:
        hold_restart();
        return;
    case 30:
        if (h.hold != nullptr) {
            tmr_stop(h.hold);
        }
        if (h.pause != nullptr) {
            tmr_stop(h.pause);
        }
        if (h.on != 0) {
            hold_set_state(0);
        }
        h.second = 0;
        set_line(1);
        return;
    default:
        return;
    }
}

u32 hold_line_level(void) { return h.line_level; }
u32 hold_state_on(void) { return h.on; }

void diag_reset_for_tests(void) {
    for (Timer **t : {&d.periodic, &h.hold, &h.pause}) {
        if (*t != nullptr) {
            tmr_delete(t);
        }
    }
    d = Diag{};
    h = Hold{};
}
