// p25sig/trunking/p25rx_decide.cpp
#include "p25sig/trunking/p25rx_decide.h"

#include <cstring>

#include "callctl/chan_lock.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_job.h"
#include "callctl/sess_mode.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "p25sig/trunking/cc_scan.h"
#include "p25sig/trunking/site_table.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_qos.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"

namespace {
constexpr u32 RX_HOOKS = 6;
constexpr u32 FATAL_RX_HOOKS_FULL = 6030;

struct RxHookSlot {
    TrunkRxHook hook;
    u32 priority;
};

struct Decide {
    RxHookSlot hooks[RX_HOOKS];
    P25RxDecideView view;
    u16 metric_first = P25RX_VALUE_NONE;
    u16 metric_second = 0xB0FF;
    u16 metric_third = 0;
    u16 current = P25RX_VALUE_NONE;
    u32 last_rx_status = 0xFF;
} g;

constexpr u32 P25RX_WINDOW_MAX = 1000;
constexpr u32 P25RX_MISS_MS = 45;
constexpr u16 P25RX_MSG_QUALITY = 0x2C0A;
constexpr u32 P25RX_FATAL_RX_MODE = 6031;
constexpr s32 P25RX_EVLOG_MISS_UNDERFLOW = 6160;

constexpr u32 scale_of(u32 w) { return (5000u * 65536u + w / 2) / w; }

struct QualityMeter {
    u8 ring[P25RX_WINDOW_MAX] = {};
    u16 position = 0;
    u16 window = 100;
    u32 scale = scale_of(100);
    u16 misses = 0;
    u16 ratio = 10000;
    u32 samples = 0;
    bool initialised = false;
    bool active = false;
    bool valid = false;
    bool report_to_pers = false;
    bool traffic_above = true;
    bool control_above = true;
    Timer *miss_timer = nullptr;
} g_meter;

void meter_reset(void) {
    std::memset(g_meter.ring, 0, sizeof g_meter.ring);
    g_meter.position = 0;
    g_meter.misses = 0;
    g_meter.samples = 0;
    g_meter.valid = false;
    g_meter.ratio = 10000;
    g_meter.initialised = true;
    {
        KSchedGuard lock;
        g.current = P25RX_VALUE_NONE;
    }
    if (g_meter.miss_timer != nullptr) {
        tmr_stop(g_meter.miss_timer);
    }
}

void miss_call(void *) { p25rx_quality_report(0); }
void miss_alarm(void) { msg_post_call(TASK_CP, miss_call); }

struct Stats {
    u32 counter[4] = {};  // NV items 26..29
    bool enabled = false;
    bool counted = false;
    bool header_seen = false;
    bool count_third = true;
    bool loaded = false;
    bool dirty = false;
    bool written_once = false;
    u64 last_write_ms = 0;
    u32 nv_writes = 0;
    Timer *timer = nullptr;
} g_stats;

void stats_write(void) {
    g_stats.dirty = false;
    g_stats.written_once = true;
    g_stats.last_write_ms = sys_time_ms();
    if (!nv_begin()) {
        return;
    }
    for (u32 item = 26; item <= 29; ++item) {
        u8 b[4];
        be32_put(b, g_stats.counter[item - 26]);
        nv_write(item, b, 4);
    }
    nv_end(nullptr);
    ++g_stats.nv_writes;
}

void stats_flush_call(void *) { p25rx_stats_flush(); }
void stats_alarm(void) { msg_post_call(TASK_CP, stats_flush_call); }

void stats_changed(void) {
    g_stats.dirty = true;
    const u64 now = sys_time_ms();
    if (!g_stats.written_once || now - g_stats.last_write_ms >= P25RX_STATS_MIN_MS) {
        stats_write();
        return;
    }
    if (g_stats.timer == nullptr) {
        g_stats.timer = tmr_create_callback(stats_alarm);
    }
    if (tmr_is_running(g_stats.timer) == 0) {
        tmr_start(g_stats.timer, static_cast<u32>(P25RX_STATS_MIN_MS - (now - g_stats.last_write_ms)));
    }
}
}  // namespace

// MINIMAL BODY until call control's call services and site machine start from here: the
// receive-status hooks are cleared, trunking starts and the call statistics are loaded.
void p25_layer_start(void) {
    ++g.view.layer_starts;
    for (RxHookSlot &s : g.hooks) {
        s = {};
    }
    g.last_rx_status = 0xFF;
    trunk_start();
    p25rx_stats_load();
}

u32 p25rx_nac_accepted(void) {
    const P25ChannelState *s = cp_chanstate_get();
    return cp_chanstate_accepts_nac(s, s->last_nac) ? 1 : 0;
}

// MINIMAL BODY until the call-audio decision is built: every call may be heard.
u32 p25rx_call_audio_allowed(void) { return 1; }

u32 p25rx_audio_allowed_any(void) {
    return cp_chanstate_get()->network_type == P25_NET_TRUNKED ? p25rx_call_audio_allowed() : 1;
}

// MINIMAL BODY until the call acceptance is built: nothing vetoes the audio.
u32 p25rx_gate_veto(void) { return 0; }

// MINIMAL BODY until the trunked receive path is built: mode word 0.
u32 p25rx_rx_path_mode(void) { return 0; }

void p25rx_quality_report(u32 good) {
    if (good != 0) {
        ++g.view.good;
    } else {
        ++g.view.bad;
    }
    QualityMeter &q = g_meter;
    if (!q.initialised) {
        meter_reset();
    }
    const u32 link = trunk_get_link_state();
    if (link == TRUNK_LINK_ON_TRAFFIC) {
        const u16 v = p25rx_quality_value(10000);
        if (v <= 9499 && q.traffic_above) {
            qos_log_write(4);
        }
        q.traffic_above = v > 9499;
    }
    if (!q.active || scan_is_running() != 0 || sess_mode_is_busy() != 0 ||
        link == TRUNK_LINK_GOTO_TRAFFIC || link == TRUNK_LINK_ON_TRAFFIC || cp_job_is_active() != 0 ||
        cp_channel_lock_active() != 0) {
        return;
    }
    u8 &slot = q.ring[q.position];
    if (slot != 0) {
        if (q.misses == 0) {
            evlog_record(P25RX_EVLOG_MISS_UNDERFLOW, SYS_HERE(), q.position, q.window);
        } else {
            --q.misses;
        }
    }
    slot = good != 0 ? 0 : 1;
    if (good != 0) {
        if (q.miss_timer != nullptr) {
            tmr_stop(q.miss_timer);
        }
    } else {
        ++q.misses;
        if (q.miss_timer == nullptr) {
            q.miss_timer = tmr_create_callback(miss_alarm);
        }
        tmr_start(q.miss_timer, P25RX_MISS_MS);
    }
    ++q.samples;
    if (q.samples >= 100) {
        q.valid = true;
    }
    if (++q.position >= q.window) {
        q.position = 0;
    }
    u32 ratio = ((q.window - q.misses) * q.scale + 0x4000u) >> 15;
    if (ratio > 9999) {
        ratio = 10000;
    }
    q.ratio = static_cast<u16>(ratio);
    {
        KSchedGuard lock;
        g.current = q.valid ? q.ratio : P25RX_VALUE_NONE;
    }
    site_note_quality(q.ratio, q.valid ? 1 : 0);
    if (q.valid) {
        if (q.ratio <= 6999 && q.control_above) {
            qos_log_write(0);
        }
        q.control_above = q.ratio > 6999;
    }
    if (q.report_to_pers) {
        // Body: u32 0, then the sample's byte.
        u8 *m = static_cast<u8 *>(mem_alloc(16));
        if (m != nullptr) {
            std::memset(m, 0, 16);
            TaskMessage *tm = reinterpret_cast<TaskMessage *>(m);
            tm->length = 16;
            tm->kind = 0x28;
            m[12] = good != 0 ? 1 : 0;
            msg_send(TASK_PERS, P25RX_MSG_QUALITY, tm);
        }
    }
}

void p25rx_quality_set_window(u32 delay_ms) {
    u32 w = delay_ms / 45 + 100;
    if (w > P25RX_WINDOW_MAX) {
        w = P25RX_WINDOW_MAX;
    }
    if (w != g_meter.window) {
        g_meter.window = static_cast<u16>(w);
        g_meter.scale = scale_of(w);
        meter_reset();
    }
}

void p25rx_quality_start(u32 activate) {
    meter_reset();
    if (activate != 0) {
        g_meter.active = true;
    }
}

void p25rx_quality_activate(void) {
    if (!g_meter.active) {
        p25rx_quality_start(1);
    }
}

void p25rx_quality_stop(void) {
    meter_reset();
    g_meter.active = false;
}

u16 p25rx_quality_ratio(void) { return g_meter.ratio; }

u16 p25rx_quality_value(u16 limit) {
    u16 v = 0;
    const bool trunked = cp_chanstate_get()->network_type == P25_NET_TRUNKED;
    if (!trunked || trunk_get_link_state() == TRUNK_LINK_ON_TRAFFIC) {
        v = g.metric_first;
    } else {
        v = g_meter.valid ? g_meter.ratio : P25RX_VALUE_NONE;
    }
    return v != P25RX_VALUE_NONE && v > limit ? limit : v;
}

u16 p25rx_current_value(u16 limit) {
    u16 v = 0;
    {
        KSchedGuard lock;
        v = g.current;
    }
    return v != P25RX_VALUE_NONE && v > limit ? limit : v;
}

void p25rx_quality_set_report(u32 flag) { g_meter.report_to_pers = flag != 0; }

void p25rx_store_dsp_metrics(const P25RxDspMetrics *report) {
    const bool third_changed = report->third != g.metric_third;
    g.metric_first = report->first;
    g.metric_second = report->second;
    g.metric_third = report->third;
    (void)third_changed;  // the outbound request queue takes it as its slot time once it exists
    const bool trunked = cp_chanstate_get()->network_type == P25_NET_TRUNKED;
    if (!trunked || trunk_get_link_state() == TRUNK_LINK_ON_TRAFFIC) {
        KSchedGuard lock;
        g.current = report->first;
    }
}

u16 p25rx_get_dsp_metric_b(void) { return g.metric_second; }
u16 p25rx_get_dsp_metric_c(void) { return g.metric_third; }

// ---- Call statistics: the counters change in RAM; NV takes them at most once per
// P25RX_STATS_MIN_MS (a timer writes what is left).

void p25rx_note_voice_header(void) {
    ++g.view.voice_headers;
    g_stats.header_seen = true;
}

void p25rx_count_voice_frame(void) {
    ++g.view.voice_frames;
    if (!g_stats.enabled || g_stats.counted) {
        return;
    }
    g_stats.counted = true;
    ++g_stats.counter[29 - 26];
    if (!g_stats.header_seen) {
        ++g_stats.counter[28 - 26];
    }
    if (g_stats.count_third) {
        g_stats.count_third = false;
        ++g_stats.counter[27 - 26];
        if (!g_stats.header_seen) {
            ++g_stats.counter[26 - 26];
        }
    }
    stats_changed();
}

void p25rx_stats_load(void) {
    u8 b[4] = {};
    for (u32 item = 26; item <= 29; ++item) {
        nv_read(item, b, 4);
        g_stats.counter[item - 26] = be32_get(b);
    }
    u8 on = 0;
    nv_read(30, &on, 1);
    g_stats.enabled = on != 0;
    g_stats.count_third = true;
    g_stats.loaded = true;
}

void p25rx_stats_reset(void) {
    for (u32 &c : g_stats.counter) {
        c = 0;
    }
    stats_write();
}

void p25rx_stats_enable(u32 on) {
    g_stats.enabled = on != 0;
    if (nv_begin()) {
        const u8 b = on != 0 ? 1 : 0;
        nv_write(30, &b, 1);
        nv_end(nullptr);
    }
}

void p25rx_stats_flush(void) {
    if (g_stats.dirty) {
        stats_write();
    }
}

u32 p25rx_stats_counter(u32 item) { return item >= 26 && item <= 29 ? g_stats.counter[item - 26] : 0; }
u32 p25rx_stats_nv_writes(void) { return g_stats.nv_writes; }

u32 trunk_rx_status(void) {
    const P25ChannelState *s = cp_chanstate_get();
    switch (s->rx_mode) {
    case 0: return 0;
    case 1: return 2;
    case 2:
        if (s->network_type == P25_NET_TRUNKED) {
            return 1;
        }
        return g.last_rx_status == 0 ? 1 : 2;
    case 3: return 2;
    default: fatal(P25RX_FATAL_RX_MODE, s->rx_mode, SYS_HERE());
    }
}

u32 p25rx_last_rx_status(void) { return g.last_rx_status; }

void p25rx_on_rx_status_change(u32 mode) {
    if (mode > 3) {
        fatal(P25RX_FATAL_RX_MODE, mode, SYS_HERE());
    }
    if (mode == 0 || mode == 3) {
        g.last_rx_status = 0xFF;
        const u32 link = trunk_get_link_state();
        if (cp_chanstate_get()->network_type == P25_NET_TRUNKED && link != TRUNK_LINK_GOTO_TRAFFIC &&
            link != TRUNK_LINK_ON_TRAFFIC) {
            p25rx_quality_report(0);
        }
        g_stats.counted = false;
        g_stats.header_seen = false;
    } else if (mode == 1) {
        g.last_rx_status = 0xFF;
    }
    for (u32 pass = 0; pass < 2; ++pass) {
        for (RxHookSlot &h : g.hooks) {
            if (h.hook != nullptr && (pass == 0) == (h.priority == 0)) {
                h.hook();
            }
        }
    }
}

void p25rx_decide_reset_for_tests(void) {
    if (g_meter.miss_timer != nullptr) {
        tmr_delete(&g_meter.miss_timer);
    }
    if (g_stats.timer != nullptr) {
        tmr_delete(&g_stats.timer);
    }
    g = Decide{};
    g_meter = QualityMeter{};
    g_stats = Stats{};
}

// MINIMAL BODY until the receive-status change is built: the hooks are kept, never run.
void trunk_add_rx_hook(TrunkRxHook hook, u32 priority) {
    for (RxHookSlot &s : g.hooks) {
        if (s.hook == nullptr) {
            s = {hook, priority};
            return;
        }
    }
    fatal(FATAL_RX_HOOKS_FULL, priority, SYS_HERE());
}

P25RxDecideView &p25rx_decide_view(void) { return g.view; }
