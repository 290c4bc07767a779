// radio_hw/dsp_diag.cpp
#include "radio_hw/dsp_diag.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "platform/regs/dsp_diag.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/dsp_opcodes.h"
#include "runtime/hrt.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"

namespace {

struct Marks {
    u16 free[2];
    u16 peaks[4];
    u8 free_enabled;
    u8 peak_enabled;
    u8 free_dirty;
    u8 peak_dirty;
    Timer *timer;
    u8 armed;
};

struct Echo {
    u8 running;
    u16 base;
    u32 sent_us;
    u32 interval_us;
    Timer *timeout;
    DspEchoStats stats;
};

struct Log {
    u8 enabled;
    u16 settings[DSP_LOG_SETTINGS];
    struct {
        u8 valid;
        u8 pad;
        u8 bytes[32];
    } ring[DSP_LOG_ENTRIES];
    u32 write;
};

Marks g_marks = {};

// NV items 45 and 46 hold big-endian u16 words.
void put_words(const u16 *w, u32 n, u8 *out) {
    for (u32 i = 0; i < n; ++i) {
        be16_put(out + 2 * i, w[i]);
    }
}
void read_words(u32 item, u16 *w, u32 n) {
    u8 b[8] = {};
    nv_read(item, b, 2 * n);
    for (u32 i = 0; i < n; ++i) {
        w[i] = be16_get(b + 2 * i);
    }
}
Echo g_echo = {};
constexpr Log initial_log() {
    Log l{};
    for (u16 &v : l.settings) {
        v = DSP_LOG_SETTING_DEFAULT;
    }
    return l;
}
Log g_log = initial_log();

void write_marks(void) {
    if (g_marks.free_dirty == 0 && g_marks.peak_dirty == 0) {
        return;
    }
    if (!nv_begin()) {
        evlog_record(DSP_DIAG_EVLOG_NV, SYS_HERE(), g_marks.free_dirty ? DSP_DIAG_NV_FREE
                                                                       : DSP_DIAG_NV_PEAKS, 0);
        return;  // still dirty: the next chance writes them
    }
    if (g_marks.free_dirty != 0) {
        u8 b[4];
        put_words(g_marks.free, 2, b);
        nv_write(DSP_DIAG_NV_FREE, b, sizeof b);
        g_marks.free_dirty = 0;
    }
    if (g_marks.peak_dirty != 0) {
        u8 b[8];
        put_words(g_marks.peaks, 4, b);
        nv_write(DSP_DIAG_NV_PEAKS, b, sizeof b);
        g_marks.peak_dirty = 0;
    }
    nv_end(nullptr);
}

void marks_timer_cp(void *) {
    g_marks.armed = 0;
    write_marks();
}
void marks_alarm(void) { msg_post_call(TASK_CP, marks_timer_cp); }

// A mark changed: written when the minute that the first change starts is over.
void marks_changed(void) {
    if (g_marks.armed != 0) {
        return;
    }
    if (g_marks.timer == nullptr) {
        g_marks.timer = tmr_create_callback(marks_alarm);
    }
    g_marks.armed = 1;
    tmr_start(g_marks.timer, DSP_DIAG_NV_WRITE_MS);
}

// ---- echo ----------------------------------------------------------------------------------

void send_probe(void);

void echo_timeout_cp(void *) {
    ++g_echo.stats.timeouts;
    if (g_echo.running != 0) {
        send_probe();
    }
}
void echo_timeout_alarm(void) { msg_post_call(TASK_CP, echo_timeout_cp); }

void send_probe(void) {
    g_echo.base = static_cast<u16>(sys_time_us());
    g_echo.sent_us = static_cast<u32>(sys_time_us());
    u8 probe[2 * DSP_DIAG_ECHO_WORDS];
    for (u32 i = 0; i < DSP_DIAG_ECHO_WORDS; ++i) {
        be16_put(probe + 2 * i, static_cast<u16>(g_echo.base + i));
    }
    tmr_start(g_echo.timeout, DSP_DIAG_ECHO_TIMEOUT_MS);
    dsp_send_cmd93(probe);
}

void next_probe_cp(void *) {
    if (g_echo.running != 0) {
        send_probe();
    }
}
void next_probe_hr(void) { msg_post_call(TASK_CP, next_probe_cp); }

// ---- opcode receivers ------------------------------------------------------------------------

void fatal_report_iohi(void *payload) { dsp_on_fatal_report(static_cast<const u8 *>(payload)); }

void op_fatal(u16, const u8 *record, u32 size) {
    if (size < 12) {
        return;
    }
    std::memcpy(msg_alloc_call(TASK_IO_HI, fatal_report_iohi, 12), record, 12);
    msg_post(TASK_IO_HI);
}

void echo_cp(void *payload) { dsp_echo_on_reply(static_cast<const u8 *>(payload)); }
void op_echo(u16, const u8 *record, u32 size) {
    if (size < 2 * DSP_DIAG_ECHO_WORDS) {
        return;
    }
    std::memcpy(msg_alloc_call(TASK_CP, echo_cp, 2 * DSP_DIAG_ECHO_WORDS), record,
                2 * DSP_DIAG_ECHO_WORDS);
    msg_post(TASK_CP);
}

void log_cp(void *payload) { dsp_log_record(static_cast<const u8 *>(payload)); }
void op_log(u16, const u8 *record, u32 size) {
    if (size < 32) {
        return;
    }
    std::memcpy(msg_alloc_call(TASK_CP, log_cp, 32), record, 32);
    msg_post(TASK_CP);
}

void send_log_settings(void) {
    u8 settings[2 * DSP_LOG_SETTINGS];
    for (u32 i = 0; i < DSP_LOG_SETTINGS; ++i) {
        be16_put(settings + 2 * i, g_log.settings[i]);
    }
    dsp_send_cmd92(g_log.enabled, settings);
}

}  // namespace

// ---- monitors --------------------------------------------------------------------------------

void dsp_post_peakmon_poll(void) { msg_post_call(TASK_CP, dsp_peakmon_poll); }
void dsp_post_resmon_poll(void) { msg_post_call(TASK_CP, dsp_resmon_poll); }

void dsp_resmon_enable(void) {
    g_marks.free_enabled = 1;
    read_words(DSP_DIAG_NV_FREE, g_marks.free, 2);
    nvdefer_register(dsp_diag_flush);
}

void dsp_peakmon_enable(void) {
    g_marks.peak_enabled = 1;
    read_words(DSP_DIAG_NV_PEAKS, g_marks.peaks, 4);
    nvdefer_register(dsp_diag_flush);
}

void dsp_resmon_poll(void *) {
    if (g_marks.free_enabled == 0) {
        return;
    }
    u16 amounts[2] = {};
    dsp_send_cmd95(amounts);
    static constexpr u16 kAux[2] = {DSP_DIAG_FREE_A_AUX, DSP_DIAG_FREE_B_AUX};
    static constexpr s32 kLine[2] = {DSP_DIAG_EVLOG_FREE_A, DSP_DIAG_EVLOG_FREE_B};
    bool changed = false;
    for (u32 i = 0; i < 2; ++i) {
        const u16 v = amounts[i];
        if (v < g_marks.free[i]) {
            g_marks.free[i] = v;
            changed = true;
            if (v <= DSP_DIAG_FREE_RECORD) {
                evlog_record(kLine[i], SYS_HERE(), v, kAux[i]);
            }
            if (v <= DSP_DIAG_FREE_FATAL) {
                fatal(v, kAux[i], SYS_HERE());  // our own DSP has run out: restart it
            }
        }
    }
    if (changed) {
        g_marks.free_dirty = 1;
        marks_changed();
    }
}

void dsp_peakmon_poll(void *) {
    if (g_marks.peak_enabled == 0) {
        return;
    }
    u16 peaks[4] = {};
    dsp_send_cmd94(peaks);
    bool changed = false;
    for (u32 i = 0; i < 4; ++i) {
        if (peaks[i] > g_marks.peaks[i]) {
            g_marks.peaks[i] = peaks[i];
            changed = true;
        }
    }
    if (changed) {
        g_marks.peak_dirty = 1;
        marks_changed();
    }
}

void dsp_resmon_read(u16 out[2]) { read_words(DSP_DIAG_NV_FREE, out, 2); }
void dsp_peakmon_read(u16 out[4]) { read_words(DSP_DIAG_NV_PEAKS, out, 4); }

void dsp_resmon_clear(void) {
    if (nv_begin()) {
        nv_invalidate(DSP_DIAG_NV_FREE);
        nv_end(nullptr);
    }
    read_words(DSP_DIAG_NV_FREE, g_marks.free, 2);
    g_marks.free_dirty = 0;
}

void dsp_peakmon_clear(void) {
    if (nv_begin()) {
        nv_invalidate(DSP_DIAG_NV_PEAKS);
        nv_end(nullptr);
    }
    read_words(DSP_DIAG_NV_PEAKS, g_marks.peaks, 4);
    g_marks.peak_dirty = 0;
}

void dsp_diag_flush(void) {
    if (g_marks.timer != nullptr) {
        tmr_stop(g_marks.timer);
    }
    g_marks.armed = 0;
    write_marks();
}

// ---- fatal report --------------------------------------------------------------------------

void dsp_on_fatal_report(const u8 *r) {
    const u16 severity = be16_get(r);
    const u32 a = be32_get(r + 4);
    const u32 b = be32_get(r + 8);
    if (severity >= 2) {
        fatal(b, a, SYS_HERE());  // our own DSP stopped: the radio restarts it
    }
    evlog_record(DSP_DIAG_EVLOG_FATAL_REPORT, SYS_HERE(), b, a);
}

void dsp_diag_register(void) {
    dsp_opcode_set_handler(DSP_DIAG_OP_FATAL, op_fatal);
    dsp_opcode_set_handler(DSP_DIAG_OP_ECHO, op_echo);
    dsp_opcode_set_handler(DSP_DIAG_OP_LOG, op_log);
}

// ---- echo ----------------------------------------------------------------------------------

u32 dsp_echo_start(void) {
    if (g_echo.running != 0) {
        return 1;
    }
    g_echo.running = 1;
    g_echo.stats = DspEchoStats{0, 0, 0, 0, 0, 0xFFFFFFFFu};
    g_echo.interval_us = DSP_DIAG_ECHO_INTERVAL_US;
    if (g_echo.timeout == nullptr) {
        g_echo.timeout = tmr_create_callback(echo_timeout_alarm);
    }
    send_probe();
    return 1;
}

u32 dsp_echo_stop(void) {
    g_echo.running = 0;
    return 1;
}

void dsp_echo_stats(DspEchoStats *out) { *out = g_echo.stats; }

void dsp_echo_on_reply(const u8 *record) {
    if (g_echo.timeout != nullptr) {
        tmr_stop(g_echo.timeout);
    }
    const u32 now = static_cast<u32>(sys_time_us());
    u32 rtt = now - g_echo.sent_us;
    if (now < g_echo.sent_us) {
        evlog_record(DSP_DIAG_EVLOG_CLOCK_BACK, SYS_HERE(), now, g_echo.sent_us);
    }
    DspEchoStats &s = g_echo.stats;
    if (rtt > DSP_DIAG_ECHO_MAX_US) {
        rtt = s.average_us;
    }
    bool good = true;
    for (u32 i = 0; i < DSP_DIAG_ECHO_WORDS; ++i) {
        const u16 want = static_cast<u16>(g_echo.base + i + DSP_DIAG_ECHO_OFFSET);
        good = good && be16_get(record + 2 * i) == want;
    }
    if (s.count == 0) {
        s.average_us = rtt;
    }
    ++s.count;
    if (!good) {
        ++s.errors;
    }
    if (rtt > s.maximum_us) {
        s.maximum_us = rtt;
    }
    if (rtt < s.minimum_us) {
        s.minimum_us = rtt;
    }
    s.average_us = (17 * s.average_us + 3 * rtt) / 20;
    if (g_echo.running != 0) {
        tmr_hr_call_after(g_echo.interval_us, next_probe_hr);
    }
}

// ---- data log ------------------------------------------------------------------------------

void dsp_log_enable(void) {
    g_log.enabled = 1;
    send_log_settings();
}

void dsp_log_disable(void) {
    g_log.enabled = 0;
    send_log_settings();
}

void dsp_log_clear(void) {
    for (auto &e : g_log.ring) {
        e.valid = 0;
    }
    g_log.write = 0;
}

void dsp_log_set(u32 index, u16 value) {
    if (index >= DSP_LOG_SETTINGS) {
        fatal(index, DSP_LOG_SETTINGS, SYS_HERE());
    }
    g_log.settings[index] = value;
    send_log_settings();
}

void dsp_log_record(const u8 *entry) {
    if (g_log.enabled == 0) {
        return;
    }
    auto &e = g_log.ring[g_log.write];
    e.valid = 1;
    std::memcpy(e.bytes, entry, 32);
    g_log.write = (g_log.write + 1) % DSP_LOG_ENTRIES;
}

const u8 *dsp_log_entry(u32 age) {
    if (age >= DSP_LOG_ENTRIES) {
        fatal(age, DSP_LOG_ENTRIES, SYS_HERE());
    }
    const auto &e = g_log.ring[(age + g_log.write) % DSP_LOG_ENTRIES];
    return e.valid != 0 ? e.bytes : nullptr;
}

u8 dsp_log_enabled(void) { return g_log.enabled; }

void dsp_diag_reset_for_test(void) {
    g_marks = Marks{};
    g_echo = Echo{};
    g_log = initial_log();
}
