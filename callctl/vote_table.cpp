// callctl/vote_table.cpp
#include "callctl/vote_table.h"

#include <cstring>

#include "callctl/chan_record.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "ports/port.h"
#include "ports/portmgr.h"
#include "radio_hw/rf_band.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

namespace {

constexpr u32 F_LIST_FIRST_MEMBER = 0x11019;
constexpr u32 F_MEMBER_ENTRY = 0x11201;
constexpr u32 F_MEMBER_NEXT = 0x11202;
constexpr u32 R_MEMBER = 0x112FF;
constexpr u32 F_ENTRY_CHANNEL = 0x10701;
constexpr u32 F_CHANNEL_RX_FREQUENCY = 0x10510;
constexpr u32 F_CHANNEL_0511 = 0x10511;
constexpr u32 F_CHANNEL_DETECT_LEVEL = 0x10513;
constexpr u32 F_CHANNEL_RASTER_INVERT = 0x10501;
constexpr u32 F_CHANNEL_0504 = 0x10504;
constexpr u32 F_CHANNEL_RX_SUBAUD_TYPE = 0x10515;
constexpr u32 F_NETWORK_11504 = 0x11504;
constexpr u32 ADAPTIVE_LEVEL_START = 8;

struct VoteTable {
    u16 cursor;
    u16 pass_start;
    u16 pass_cursor;
    u16 last_tuned;
    u16 selected;
    u16 count;
    VoteChannelStatus status[VOTE_MAX_CHANNELS];
    VoteTuneDescriptor descriptor[VOTE_MAX_CHANNELS];
    VoteSampleResult result[VOTE_MAX_CHANNELS];
};

struct VoteLines {
    u8 on[8];
    u16 sc_period_s;
    Timer *sc_period_timer;
    PortHandle *port;
    u32 sr_window_start_ms;
    u8 sr_count;
    u8 sr_active;
    u32 vt_start_ms;
    u8 vt_active;
    u32 ct_decided_ms;
    u8 ct_decided;
    u32 ct_locked_ms;
    u8 ct_locked;
    u32 rt_start_ms;
    u8 rt_active;
    u8 sc_pass;  // a periodic pass is open
};

VoteTable g_table;
bool g_exists = false;
Timer *g_decay_timer = nullptr;
Timer *g_interference_timer = nullptr;
bool g_interference_running = false;
u32 g_system_kind = 0;
VoteLines g_lines{};

u32 now_ms() { return static_cast<u32>(sys_time_ms()); }

bool usable(u16 i) { return g_table.status[i].excluded == 0; }

void clear_result(VoteSampleResult *r) { *r = VoteSampleResult{0, VOTE_NO_RSSI, 0, 0, 0}; }

void init_status(u16 i, u16 entry, u8 adaptive, u32 detect_level) {
    VoteChannelStatus &s = g_table.status[i];
    s = VoteChannelStatus{};
    s.entry = entry;
    s.rssi = VOTE_NO_RSSI;
    s.interference_rssi = VOTE_NO_RSSI;
    s.adaptive = adaptive;
    s.detect_level = detect_level;
    VoteTuneDescriptor &d = g_table.descriptor[i];
    d = VoteTuneDescriptor{};
    d.adaptive = adaptive;
    d.detect_level = detect_level;
    d.enabled = 1;
    clear_result(&g_table.result[i]);
}

void empty_table() {
    std::memset(&g_table, 0, sizeof g_table);
    g_table.last_tuned = VOTE_NONE;
    g_table.selected = VOTE_NONE;
    g_exists = true;
}

void write_line(const char *text, u32 length) {
    if (g_lines.port != nullptr) {
        port_write(g_lines.port, text, static_cast<u16>(length));
    }
}

void write_ic() {
    if (g_lines.on[VOTE_SEL_IC] != 0) {
        char line[VOTE_LINE_MAX];
        write_line(line, vote_fmt_ic(line));
    }
}

// The low width decimal digits of value, zero-filled.
void put_digits(char *out, u32 width, u32 value) {
    for (u32 i = width; i > 0; --i) {
        out[i - 1] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

// ---- the table --------------------------------------------------------------------------------

u16 vote_table_build(u16 list) {
    if (!db_is_open(1)) {
        fatal(1, list, SYS_HERE());
    }
    empty_table();
    chan_cache_clear();
    const u16 members = db_record_count(nullptr, R_MEMBER);
    const u16 first = static_cast<u16>(db_read_field(nullptr, F_LIST_FIRST_MEMBER, list, 0, 16,
                                                     false, false));
    u16 item = first;
    // The chain ends where it returns to its first item (or at item 0, none); a programmed loop
    // that never returns ends after as many steps as the member record has instances.
    for (u32 steps = 0; steps <= members && item != 0 && item < members; ++steps) {
        if (g_table.count >= VOTE_MAX_CHANNELS) {
            // A programmed list longer than the table votes over its first 50 members.
            evlog_record_input(VOTE_EVLOG_LONG_LIST, SYS_HERE(), list, item);
            break;
        }
        const u16 entry = static_cast<u16>(db_read_field(nullptr, F_MEMBER_ENTRY, item, 0, 16,
                                                         false, false));
        const u16 channel = static_cast<u16>(db_read_field(nullptr, F_ENTRY_CHANNEL, entry, 0, 16,
                                                           false, false));
        const u16 type = cfg_channel_network_type(channel);
        u16 network = 0;
        const bool has_network = cfg_channel_network_index(channel, &network);
        const u32 f11504 = has_network
                               ? db_read_field(nullptr, F_NETWORK_11504, network, 0, 16, false,
                                               false)
                               : 0;
        const u32 rx_type = db_read_field(nullptr, F_CHANNEL_RX_SUBAUD_TYPE, channel, 0, 8, false,
                                          false);
        const u8 adaptive = (type != 1 && type != 2) || (f11504 == 0 && rx_type != 0) ? 1 : 0;
        const u32 level = adaptive != 0
                              ? ADAPTIVE_LEVEL_START
                              : db_read_field(nullptr, F_CHANNEL_DETECT_LEVEL, channel, 0, 32,
                                              false, false);
        const u16 i = g_table.count++;
        init_status(i, entry, adaptive, level);
        VoteTuneDescriptor &d = g_table.descriptor[i];
        d.field_0511 = db_read_field(nullptr, F_CHANNEL_0511, channel, 0, 16, false, false) & 0xFFFF;
        d.rx_frequency = db_read_field(nullptr, F_CHANNEL_RX_FREQUENCY, channel, 0, 32, false,
                                       false);
        const u32 on_raster = rf_freq_on_raster(d.rx_frequency) != 0 ? 1 : 0;
        const u32 invert =
            db_read_field(nullptr, F_CHANNEL_RASTER_INVERT, channel, 0, 1, false, false) != 0 ? 1
                                                                                             : 0;
        d.on_raster = static_cast<u8>(on_raster ^ invert);
        d.field_0504 = static_cast<u8>(db_read_field(nullptr, F_CHANNEL_0504, channel, 0, 1, false,
                                                     false) & 1);
        item = static_cast<u16>(db_read_field(nullptr, F_MEMBER_NEXT, item, 0, 16, false, false));
        if (item == first) {
            break;
        }
    }
    if (g_decay_timer == nullptr) {
        g_decay_timer = tmr_create_message_to(VOTE_MSG_DECAY, TASK_CP);
        tmr_start_periodic(g_decay_timer, VOTE_DECAY_MS);
    }
    if (g_interference_timer == nullptr) {
        g_interference_timer = tmr_create_message_to(VOTE_MSG_INTERFERENCE, TASK_CP);
    }
    return g_table.count;
}

void vote_table_free(void) {
    if (g_decay_timer != nullptr) {
        tmr_delete(&g_decay_timer);
    }
    if (g_interference_timer != nullptr) {
        tmr_delete(&g_interference_timer);
    }
    g_interference_running = false;
    g_exists = false;
}

bool vote_table_exists(void) { return g_exists; }

void vote_table_set_for_tests(u16 count, const u16 *entries, const u8 *adaptive,
                              const u32 *detect_levels) {
    empty_table();
    g_table.count = count;
    for (u16 i = 0; i < count; ++i) {
        init_status(i, entries[i], adaptive[i], detect_levels[i]);
    }
}

u16 vote_usable_count(void) {
    u16 n = 0;
    for (u16 i = 0; i < g_table.count; ++i) {
        n = static_cast<u16>(n + (usable(i) ? 1 : 0));
    }
    return n;
}
u16 vote_get_count(void) { return g_table.count; }
u16 vote_channel_entry(u16 index) {
    return index < g_table.count ? g_table.status[index].entry : CFG_NONE;
}
u16 vote_find_channel(u16 entry) {
    for (u16 i = 0; i < g_table.count; ++i) {
        if (usable(i) && g_table.status[i].entry == entry) {
            return i;
        }
    }
    return VOTE_NONE;
}
VoteChannelStatus *vote_status(u16 index) { return &g_table.status[index]; }
VoteTuneDescriptor *vote_descriptor(u16 index) { return &g_table.descriptor[index]; }
VoteSampleResult *vote_result(u16 index) { return &g_table.result[index]; }
VoteTuneDescriptor *vote_descriptors(void) { return g_table.descriptor; }
VoteSampleResult *vote_results(void) { return g_table.result; }
void vote_exclude(u16 index) {
    if (index < g_table.count) {
        g_table.status[index].excluded = 1;
    }
}

// ---- choosing channels ------------------------------------------------------------------------

void vote_pick_first(u16 *index) {
    u16 pick = 0;
    for (u16 i = 0; i < g_table.count; ++i) {
        if (usable(i)) {
            pick = i;
            break;
        }
    }
    g_table.cursor = pick;
    if (pick < g_table.count) {
        g_table.status[pick].visited = 1;
    }
    *index = pick;
}

u32 vote_pick_next(u16 *index) {
    const u16 n = g_table.count;
    u16 pick = 0;
    bool found = false;
    for (u16 step = 1; n != 0 && step <= n; ++step) {
        const u16 i = static_cast<u16>((g_table.cursor + step) % n);
        if (usable(i) && g_table.status[i].visited == 0) {
            pick = i;
            found = true;
            break;
        }
    }
    if (!found) {
        // Every usable channel visited: the round goes on with the next usable one after the
        // cursor (the cursor's own channel last), so that an idle pass never leaves the sampler
        // on one channel while a call starts on another.
        for (u16 step = 1; n != 0 && step <= n; ++step) {
            const u16 i = static_cast<u16>((g_table.cursor + step) % n);
            if (usable(i)) {
                pick = i;
                break;
            }
        }
    }
    u32 fresh = 0;
    if (pick < n) {
        fresh = g_table.status[pick].visited == 0 ? 1 : 0;
        g_table.status[pick].visited = 1;
    }
    g_table.cursor = pick;
    *index = pick;
    return fresh;
}

void vote_pass_begin(u16 current, u16 start, u16 *out) {
    g_table.pass_start = current;
    g_table.pass_cursor = start;
    *out = start;
}

u32 vote_pass_next(u16 *index) {
    const u16 n = g_table.count;
    const u16 ps = g_table.pass_start;
    u16 pick = 0;
    bool found = false;
    if (ps < n && g_table.status[ps].sampled == 0 && usable(ps)) {
        pick = ps;
        found = true;
    }
    for (u16 step = 1; !found && n != 0 && step <= n; ++step) {
        const u16 i = static_cast<u16>((g_table.pass_cursor + step) % n);
        if (usable(i) && g_table.status[i].sampled == 0) {
            pick = i;
            found = true;
        }
    }
    if (!found) {
        // Every usable channel visited: the round goes on with the next usable one after the
        // cursor (the cursor's own channel last), so that an idle pass never leaves the sampler
        // on one channel while a call starts on another.
        for (u16 step = 1; n != 0 && step <= n; ++step) {
            const u16 i = static_cast<u16>((g_table.pass_cursor + step) % n);
            if (usable(i)) {
                pick = i;
                break;
            }
        }
    }
    g_table.pass_cursor = pick;
    *index = pick;
    return pick < n && g_table.status[pick].sampled == 0 ? 1 : 0;
}

// ---- samples and results ----------------------------------------------------------------------

void vote_record_sample(u16 index, u8 valid, s16 rssi) {
    if (index >= g_table.count) {
        return;
    }
    VoteChannelStatus &s = g_table.status[index];
    s.sampled = 1;
    s.valid = valid;
    s.rssi = rssi;
}

void vote_take_result(u16 index) {
    if (index >= g_table.count || g_table.result[index].present == 0) {
        return;
    }
    const VoteSampleResult &r = g_table.result[index];
    VoteChannelStatus &s = g_table.status[index];
    s.valid = r.decode == 1 ? 1 : 0;
    s.sampled = 1;
    s.rssi = r.rssi;
}

bool vote_result_rssi(u16 index, s16 *rssi) {
    const VoteSampleResult &r = g_table.result[index];
    *rssi = r.present != 0 ? r.rssi : VOTE_NO_RSSI;
    return r.present != 0 && r.rssi != VOTE_NO_RSSI;
}
bool vote_result_decoded(u16 index) {
    return g_table.result[index].present != 0 && g_table.result[index].decode != 0;
}
bool vote_result_full(u16 index) {
    return g_table.result[index].present != 0 && g_table.result[index].decode == 1;
}
bool vote_result_detected(u16 index) {
    return g_table.result[index].present != 0 && g_table.result[index].detect != 0;
}
bool vote_result_detected_1(u16 index) {
    return g_table.result[index].present != 0 && g_table.result[index].detect == 1;
}

// ---- interference -----------------------------------------------------------------------------

s16 vote_interference_window(s16 level) { return static_cast<s16>(10 * (level < -1249 ? 5 : 4)); }

void vote_mark_interferer(u16 index, s16 rssi) {
    if (index >= g_table.count) {
        return;
    }
    g_table.status[index].interfered = 1;
    g_table.status[index].interference_rssi = rssi;
    if (g_interference_timer != nullptr && !g_interference_running) {
        tmr_start(g_interference_timer, VOTE_INTERFERENCE_MS);
        g_interference_running = true;
    }
    write_ic();
}

void vote_clear_interferer(u16 index) {
    if (index >= g_table.count) {
        return;
    }
    g_table.status[index].interfered = 0;
    g_table.status[index].interference_rssi = VOTE_NO_RSSI;
    bool any = false;
    for (u16 i = 0; i < g_table.count; ++i) {
        any = any || g_table.status[i].interfered != 0;
    }
    if (!any && g_interference_timer != nullptr) {
        tmr_stop(g_interference_timer);
        g_interference_running = false;
    }
    write_ic();
}

void vote_clear_all_interferers(void) {
    g_interference_running = false;
    for (u16 i = 0; i < g_table.count; ++i) {
        g_table.status[i].interfered = 0;
        g_table.status[i].interference_rssi = VOTE_NO_RSSI;
    }
    write_ic();
}

bool vote_is_interfering(u16 index) {
    const VoteChannelStatus &s = g_table.status[index];
    if (s.interfered == 0) {
        return false;
    }
    const s32 w = vote_interference_window(s.interference_rssi);
    return s.rssi >= s.interference_rssi - w && s.rssi <= s.interference_rssi + w;
}

void vote_check_interference(u16 index, u8 clear, u8 keep, u32 dsp_activity, u32 squelch,
                             s16 present_rssi) {
    if (index >= g_table.count) {
        return;
    }
    if (clear == 0 && (dsp_activity == 1 || dsp_activity == 2)) {
        vote_mark_interferer(index, present_rssi);
    } else if (clear == 0 && squelch == 1) {
        if (keep == 0) {
            vote_mark_interferer(index, present_rssi);
        }
    } else if ((clear != 0 || squelch == 2) && g_table.status[index].interfered != 0) {
        vote_clear_interferer(index);
    }
}

// ---- ranking ----------------------------------------------------------------------------------

void vote_rank_channels(void) {
    VoteChannelStatus *st = g_table.status;
    for (u16 i = 0; i < g_table.count; ++i) {
        st[i].rank = 0;
    }
    for (u16 a = 0; a < g_table.count; ++a) {
        if (st[a].sampled == 0 || st[a].valid == 0 || st[a].rssi == VOTE_NO_RSSI ||
            vote_is_interfering(a)) {
            continue;
        }
        u32 best_weaker = 0;
        u32 largest_stronger = 0;
        for (u16 b = 0; b < a; ++b) {
            if (st[b].rank == 0) {
                continue;
            }
            if (st[b].rssi < st[a].rssi) {
                if (best_weaker == 0 || st[b].rank < best_weaker) {
                    best_weaker = st[b].rank;
                }
                st[b].rank += 1;
            } else if (st[b].rank > largest_stronger) {
                largest_stronger = st[b].rank;
            }
        }
        st[a].rank = best_weaker != 0 ? best_weaker : largest_stronger + 1;
    }
    if (g_lines.on[VOTE_SEL_CR] != 0) {
        char line[VOTE_LINE_MAX];
        write_line(line, vote_fmt_cr(line));
    }
}

u32 vote_better_exists(u16 index, s16 rssi) {
    const VoteChannelStatus &cur = g_table.status[index];
    bool interfered = false;
    if (cur.interfered != 0) {
        const s32 w = vote_interference_window(cur.interference_rssi);
        interfered = rssi >= cur.interference_rssi - w && rssi <= cur.interference_rssi + w;
    }
    for (u16 i = 0; i < g_table.count; ++i) {
        const VoteChannelStatus &s = g_table.status[i];
        if (s.sampled == 0 || s.valid == 0 || vote_is_interfering(i)) {
            continue;
        }
        if (interfered || s.rssi > rssi) {
            return 1;
        }
    }
    return 0;
}

bool vote_rank_first(u16 *index) {
    for (u16 i = 0; i < g_table.count; ++i) {
        if (g_table.status[i].rank == 1) {
            *index = i;
            return true;
        }
    }
    return false;
}

bool vote_rank_next(u16 index, u16 *next) {
    if (index >= g_table.count || g_table.status[index].rank == 0) {
        return false;
    }
    const u32 want = g_table.status[index].rank + 1;
    for (u16 i = 0; i < g_table.count; ++i) {
        if (g_table.status[i].rank == want) {
            *next = i;
            return true;
        }
    }
    return false;
}

// ---- detect levels ----------------------------------------------------------------------------

void vote_raise_detect_level(u16 index) {
    if (index >= g_table.count) {
        return;
    }
    VoteChannelStatus &s = g_table.status[index];
    if (s.adaptive != 0 && s.detect_level <= 16) {
        s.detect_level += 4;
        g_table.descriptor[index].detect_level = s.detect_level;
    }
}

void vote_decay_detect_levels(void) {
    for (u16 i = 0; i < g_table.count; ++i) {
        VoteChannelStatus &s = g_table.status[i];
        if (s.adaptive != 0 && s.detect_level > 11) {
            s.detect_level -= 4;
            g_table.descriptor[i].detect_level = s.detect_level;
        }
    }
}

// ---- tuning and selection ---------------------------------------------------------------------

u32 vote_tune_channel(u16 index, const VoteTuneRequest &request) {
    if (index >= g_table.count || g_table.status[index].excluded != 0) {
        return 0;
    }
    const u16 entry = g_table.status[index].entry;
    if (entry == CFG_NONE) {
        fatal(index, entry, SYS_HERE());
    }
    chan_stage_tune_put(request.block);
    StagedSquelch sql{};
    sql.adjust = 1;
    sql.force_mode = request.force_mode;
    sql.force_level = static_cast<u8>(g_table.descriptor[index].adaptive);
    sql.step_override = g_table.descriptor[index].detect_level;
    chan_stage_sql_put(sql);
    const u16 channel = static_cast<u16>(db_read_field(nullptr, F_ENTRY_CHANNEL, entry, 0, 16,
                                                       false, false));
    chan_select_channel(channel, 0);
    g_table.last_tuned = index;
    return 1;
}

void vote_prepare_descriptors(void) {
    for (u16 i = 0; i < g_table.count; ++i) {
        g_table.descriptor[i].enabled = usable(i) ? 1 : 0;
    }
}
void vote_disable_descriptor(u16 index) {
    if (index < g_table.count) {
        g_table.descriptor[index].enabled = 0;
    }
}
void vote_clear_visited(void) {
    for (u16 i = 0; i < g_table.count; ++i) {
        g_table.status[i].visited = 0;
    }
}
void vote_clear_samples(void) {
    for (u16 i = 0; i < g_table.count; ++i) {
        g_table.status[i].sampled = 0;
        g_table.status[i].valid = 0;
        g_table.status[i].rssi = VOTE_NO_RSSI;
    }
}
void vote_select_last_tuned(void) { g_table.selected = g_table.last_tuned; }
void vote_clear_selected(void) { g_table.selected = VOTE_NONE; }
u16 vote_get_selected(void) {
    if (g_table.selected > 49) {
        fatal(g_table.selected, 49, SYS_HERE());
    }
    return g_table.selected;
}
u16 vote_last_tuned(void) { return g_table.last_tuned; }
void vote_set_last_tuned_for_tests(u16 index) { g_table.last_tuned = index; }

u32 vote_system_kind(u8 preamble_check, u32 preamble_ms, u32 dwell_ms, u32 usable_count) {
    if (preamble_check == 0) {
        return 1;
    }
    const u32 others = usable_count - 1;  // unsigned, as the radio has always computed it
    if (preamble_ms >= 85 * others + dwell_ms + 65) {
        return 3;
    }
    if (preamble_ms < 50 * others + 35) {
        return 1;
    }
    return 2;
}
void vote_set_system_kind(u32 kind) { g_system_kind = kind; }

// ---- line texts -------------------------------------------------------------------------------

u32 vote_fmt_sample(char *out, bool periodic, u16 index, u8 y, s16 rssi, u32 squelch,
                    u32 dsp_activity, bool interferer, u32 detect_level) {
    std::memcpy(out, "SC:xx:y:zzz:s:i:aa\r", 19);
    out[0] = periodic ? 'S' : 'V';
    put_digits(out + 3, 2, index);
    out[6] = y == VOTE_Y_VALID ? 'V' : (y == VOTE_Y_INVALID ? 'I' : '?');
    const s32 tenths = rssi < 0 ? -static_cast<s32>(rssi) : 0;
    put_digits(out + 8, 3, static_cast<u32>((tenths + 5) / 10));
    out[12] = squelch == 1 ? 'A' : (dsp_activity == 1 ? 'P' : (dsp_activity == 2 ? 'S' : 'U'));
    out[14] = interferer ? 'I' : 'N';
    put_digits(out + 16, 2, detect_level);
    return 19;
}

u32 vote_fmt_number(char *out, const char *tag, u32 width, u32 value) {
    out[0] = tag[0];
    out[1] = tag[1];
    out[2] = ':';
    put_digits(out + 3, width, value);
    out[3 + width] = '\r';
    return 4 + width;
}

u32 vote_fmt_ic(char *out) {
    std::memcpy(out, "IC:          \r", 14);
    const u16 n = g_table.count < 10 ? g_table.count : 10;
    for (u16 i = 0; i < n; ++i) {
        if (g_table.status[i].interfered != 0) {
            out[3 + i] = static_cast<char>('0' + i % 10);
        }
    }
    return 14;
}

u32 vote_fmt_cr(char *out) {
    std::memcpy(out, "CR:          \r", 14);
    u16 index = 0;
    bool have = vote_rank_first(&index);
    for (u32 pos = 0; have && pos < 10; ++pos) {
        out[3 + pos] = static_cast<char>('0' + index % 10);
        u16 next = 0;
        have = vote_rank_next(index, &next);
        index = next;
    }
    return 14;
}

u32 vote_fmt_vs(char *out, u32 kind) {
    static const char *const kTexts[] = {"VS:Voting System Unknown", "VS:Non Digital Preamble",
                                         "VS:Partial Digital Preamble",
                                         "VS:Full Digital Preamble"};
    static_assert(sizeof("VS:Partial Digital Preamble\r") <= VOTE_LINE_MAX);
    const char *text = kTexts[kind <= 3 ? kind : 0];
    const u32 n = static_cast<u32>(std::strlen(text));
    std::memcpy(out, text, n);
    out[n] = '\r';
    return n + 1;
}

// ---- switches and writers ---------------------------------------------------------------------

void vote_status_configure(u32 selector, u8 on, u16 period_s, PortHandle *port) {
    g_lines.port = port;
    if (selector > VOTE_SEL_VS) {
        return;
    }
    g_lines.on[selector] = on != 0 ? 1 : 0;
    if (selector == VOTE_SEL_SC) {
        g_lines.sc_period_s = period_s;
        g_lines.sc_pass = 0;
        if (on != 0 && period_s != 0) {
            if (g_lines.sc_period_timer != nullptr && !tmr_is_valid(g_lines.sc_period_timer)) {
                evlog_record(VOTE_EVLOG_PERIOD_TIMER, SYS_HERE(),
                             static_cast<u32>(reinterpret_cast<uintptr_t>(g_lines.sc_period_timer)),
                             0);
                g_lines.sc_period_timer = nullptr;
            }
            if (g_lines.sc_period_timer == nullptr) {
                g_lines.sc_period_timer = tmr_create_message_to(VOTE_MSG_SC_PERIOD, TASK_CP);
            }
            tmr_start(g_lines.sc_period_timer, static_cast<u32>(period_s) * 1000);
        } else if (g_lines.sc_period_timer != nullptr) {
            tmr_delete(&g_lines.sc_period_timer);
        }
    } else if (selector == VOTE_SEL_VS && on != 0) {
        vote_line_vs();
    }
}

void vote_status_on_message(const TaskMessage *message) {
    constexpr u32 PORTS = 16;
    u32 selector = 0, period = 0, port = PORTS;
    const u8 *m = reinterpret_cast<const u8 *>(message);
    if (message->length >= 24) {
        std::memcpy(&selector, m + 8, sizeof selector);
        std::memcpy(&period, m + 16, sizeof period);
        std::memcpy(&port, m + 20, sizeof port);
    }
    if (message->length < 24 || port >= PORTS) {
        evlog_record_input(VOTE_EVLOG_CONFIG, SYS_HERE(), message->length, port);
        return;
    }
    vote_status_configure(selector, m[12], static_cast<u16>(period & 0xFFFF),
                          portmgr_port_handle(port));
}

void vote_status_restart(void) {
    g_lines.on[VOTE_SEL_SC] = 1;
    g_lines.sc_pass = 0;
    if (g_lines.sc_period_timer != nullptr && g_lines.sc_period_s != 0) {
        tmr_start(g_lines.sc_period_timer, static_cast<u32>(g_lines.sc_period_s) * 1000);
    }
}

void vote_status_reset_for_tests(void) {
    if (g_lines.sc_period_timer != nullptr) {
        tmr_delete(&g_lines.sc_period_timer);
    }
    g_lines = VoteLines{};
    g_system_kind = 0;
}

bool vote_line_on(u32 selector) { return selector <= VOTE_SEL_VS && g_lines.on[selector] != 0; }

void vote_line_sc(u16 index, u8 y, s16 rssi, u32 squelch, u32 dsp_activity) {
    if (g_lines.on[VOTE_SEL_SC] == 0 || index >= g_table.count) {
        return;
    }
    if (g_lines.sc_period_s != 0 && index == 0) {
        if (g_lines.sc_pass != 0) {
            // The pass is complete: no more lines until the period timer turns them on again.
            g_lines.sc_pass = 0;
            g_lines.on[VOTE_SEL_SC] = 0;
            return;
        }
        g_lines.sc_pass = 1;
    }
    char line[VOTE_LINE_MAX];
    write_line(line, vote_fmt_sample(line, true, index, y, rssi, squelch, dsp_activity,
                                     g_table.status[index].interfered != 0,
                                     g_table.status[index].detect_level));
}

void vote_line_vc(u16 index, u8 y, s16 rssi, u32 squelch, u32 dsp_activity) {
    if (g_lines.on[VOTE_SEL_VC] == 0 || index >= g_table.count) {
        return;
    }
    char line[VOTE_LINE_MAX];
    write_line(line, vote_fmt_sample(line, false, index, y, rssi, squelch, dsp_activity,
                                     g_table.status[index].interfered != 0,
                                     g_table.status[index].detect_level));
}

void vote_line_sr(void) {
    if (g_lines.on[VOTE_SEL_SR] == 0) {
        return;
    }
    const u32 now = now_ms();
    if (g_lines.sr_active == 0) {
        g_lines.sr_active = 1;
        g_lines.sr_count = 0;
        g_lines.sr_window_start_ms = now;
        return;
    }
    g_lines.sr_count = static_cast<u8>(g_lines.sr_count + 1);
    const u32 elapsed = now - g_lines.sr_window_start_ms;
    if (elapsed > 999) {
        char line[VOTE_LINE_MAX];
        write_line(line, vote_fmt_number(line, "SR", 2, g_lines.sr_count * 1000u / elapsed));
        g_lines.sr_count = 0;
        g_lines.sr_window_start_ms = now;
    }
}

void vote_line_vt_start(void) {
    if (g_lines.on[VOTE_SEL_VTCT] != 0 && g_lines.vt_active == 0) {
        g_lines.vt_active = 1;
        g_lines.vt_start_ms = now_ms();
    }
}

void vote_line_vt_end(void) {
    if (g_lines.on[VOTE_SEL_VTCT] == 0 || g_lines.vt_active == 0) {
        return;
    }
    char line[VOTE_LINE_MAX];
    write_line(line, vote_fmt_number(line, "VT", 4, now_ms() - g_lines.vt_start_ms));
    g_lines.vt_active = 0;
}

void vote_line_ct(u32 mark) {
    if (g_lines.on[VOTE_SEL_VTCT] == 0 && g_lines.on[VOTE_SEL_CCRT] == 0) {
        return;
    }
    const u32 now = now_ms();
    switch (mark) {
    case 0:
        g_lines.ct_decided = 1;
        g_lines.ct_decided_ms = now;
        g_lines.ct_locked = 0;
        return;
    case 1:
        g_lines.ct_locked = 1;
        g_lines.ct_locked_ms = now;
        return;
    case 2: {
        u32 lock = now;
        if (g_lines.ct_decided != 0) {
            g_lines.ct_decided = 0;
            lock = g_lines.ct_locked != 0 ? g_lines.ct_locked_ms : now;
            if (g_lines.on[VOTE_SEL_VTCT] != 0) {
                char line[VOTE_LINE_MAX];
                write_line(line, vote_fmt_number(line, "CT", 4, lock - g_lines.ct_decided_ms));
            }
        }
        if (g_lines.on[VOTE_SEL_CCRT] != 0 && g_lines.rt_active == 0) {
            g_lines.rt_active = 1;
            g_lines.rt_start_ms = lock;
        }
        return;
    }
    case 3:
        g_lines.ct_decided = 0;
        g_lines.ct_locked = 0;
        return;
    default:
        return;
    }
}

void vote_line_cc(u16 index) {
    if (g_lines.on[VOTE_SEL_CCRT] != 0) {
        char line[VOTE_LINE_MAX];
        write_line(line, vote_fmt_number(line, "CC", 2, index));
    }
}

void vote_line_rt(void) {
    if (g_lines.on[VOTE_SEL_CCRT] == 0 || g_lines.rt_active == 0) {
        return;
    }
    char line[VOTE_LINE_MAX];
    write_line(line, vote_fmt_number(line, "RT", 6, now_ms() - g_lines.rt_start_ms));
    g_lines.rt_active = 0;
}

void vote_line_rt_clear(void) { g_lines.rt_active = 0; }

void vote_line_vs(void) {
    if (g_lines.on[VOTE_SEL_VS] != 0) {
        char line[VOTE_LINE_MAX];
        write_line(line, vote_fmt_vs(line, g_system_kind));
    }
}
