// callctl/cp_home.cpp
#include "callctl/cp_home.h"

#include <cstring>

#include "platform/byteorder.h"
#include "platform/regs/dsp_p25.h"
#include "callctl/cp_reg.h"
#include "callctl/cp_site.h"
#include "radio_hw/dsp_cmd.h"
#include "callctl/chan_ctx.h"
#include "callctl/cp_chanstate.h"
#include "callctl/scan_engine.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "radio_hw/rf_band.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"

namespace {

constexpr u32 F_LIST_KEY = 0x1E800;
constexpr u32 F_VALUE_A = 0x1E801;
constexpr u32 F_VALUE_B = 0x1E802;
constexpr u32 F_KIND = 0x1E803;
constexpr u32 F_NAME_RECORD = 0x1E804;
constexpr u32 F_NETWORK_LIST = 0x1E625;
constexpr u32 F_NAME_TEXT = 0x14900;
constexpr u8 KIND_HOME = 2;
constexpr u32 DB_CONFIG = 1;
constexpr u32 kRetryMs = 100;
constexpr u32 kSiteMs = 10'000;
constexpr u32 kLcMs = 730;
constexpr u64 kKeptMs = 750;
constexpr u64 kKeptSiteMs = 1750;
constexpr u8 OPTION_NONE = 0xFF;
constexpr u16 RECORD_HOME_MARK = 0x100;
constexpr u32 FATAL_TUNE_REFUSED = 0x5127;

struct Machine {
    u32 state = CP_HOME_OFF;
    u32 sub = CP_HOME_SUB_NONE;
    u32 value_a = 0;
    u32 value_b = 0;
    CpHomeNv nv{CP_HOME_NONE, {CP_HOME_NONE, CP_HOME_NONE, CP_HOME_NONE, CP_HOME_NONE, CP_HOME_NONE,
                               CP_HOME_NONE, CP_HOME_NONE, CP_HOME_NONE}};
    u8 null_tunes = 0;
    Timer *retry = nullptr;
    u32 tuned_rx = 0;  // the last tuning asked for
    u32 tuned_tx = 0;
    // The signalling user (0 until the first start) and what its answers left.
    u16 user = 0;
    u8 maker_seen = 0;
    u64 kept_ms = 0;
    Timer *site_timer = nullptr;  // 10 s: the home-site mark's life
    Timer *lc_timer = nullptr;    // 730 ms: link control seen
    u8 lc_flag = 0;
    u8 dsp_option = OPTION_NONE;
    // The home site's identity as last seen and the two sticky option bits.
    CpHomeIdentity identity{0xFFFF, 0xFFFF, 0xFFFF, {0xFFFF, 0xFFFF}, 0};
    u8 sticky = 0;
};
Machine g;
CpHomeOps g_ops;

CpHomeSite g_sites[CP_HOME_SITES_MAX];
u32 g_site_count = 0;
u16 g_list_network = CP_HOME_NONE;

u8 g_held[CP_HOME_NV_BYTES];
NvSpacedItem g_nv{CP_HOME_NV_ITEM, CP_HOME_NV_BYTES, g_held, TASK_CP};

u32 field(u32 id, u16 instance, u8 width) {
    if (!db_is_open(DB_CONFIG) || !db_has_instance(nullptr, id, instance)) {
        return 0;
    }
    return db_read_field(nullptr, id, instance, 0, width, false, false);
}

u16 network(void) { return chan_get_network_index(); }

bool trunked_and_idle(void) {
    return cp_chanstate_get()->network_type == P25_NET_TRUNKED && scan_is_active() == 0;
}

void save(void) {
    u8 b[CP_HOME_NV_BYTES];
    cp_home_nv_pack(g.nv, b);
    nvdefer_spaced_write(&g_nv, b);
}

// The machine's state and the home-site mark, to the P25 application services.
void report(void) {
    if (g_ops.app_report != nullptr) {
        g_ops.app_report(g.state == CP_HOME_ON_SITE ? 1 : 0, cp_chanstate_get()->home_site_mark);
    }
}

void set_mark(u32 mark) { cp_chanstate_modify()->home_site_mark = mark; }

void set_user(u32 on) {
    if (g.user != 0 && g_ops.sig_enable != nullptr) {
        g_ops.sig_enable(g.user, on);
    }
}

// Command 164 goes out only when the option changes.
void dsp_option(u8 option) {
    if (option == g.dsp_option) {
        return;
    }
    g.dsp_option = option;
    u8 b[DSP_HOME_OPTION_BYTES] = {};
    be16_put(b, DSP_HOME_OPTION_SELECTOR);
    be16_put(b + 2, option);
    dsp_send_cmd164(b);
}

Timer *ensure_timer(Timer *&t, void (*fn)(void)) {
    if (t == nullptr || !tmr_is_valid(t)) {
        t = tmr_create_callback(fn);
    }
    return t;
}

void drop_timer(Timer *&t) {
    if (t != nullptr && tmr_is_valid(t)) {
        tmr_delete(&t);
    }
    t = nullptr;
}

void site_expired_run(void *) {
    set_mark(0);
    report();
}
void site_expired(void) { msg_post_call(TASK_CP, site_expired_run); }
void lc_expired_run(void *) { g.lc_flag = 0; }
void lc_expired(void) { msg_post_call(TASK_CP, lc_expired_run); }

void site_link_check(void) { cp_site_on_link_check(); }

void post_status(u8 with_name) {
    CpHomeStatusMsg m{};
    cp_home_status_build(with_name, &m);
    msg_send_copy(TASK_PERS, &m.head);
}

void recent_to_front(u16 entry) {
    u16 *r = g.nv.recent;
    u32 at = CP_HOME_RECENT - 1;
    for (u32 i = 0; i < CP_HOME_RECENT; ++i) {
        if (r[i] == entry) {
            at = i;
            break;
        }
    }
    for (u32 i = at; i > 0; --i) {
        r[i] = r[i - 1];
    }
    r[0] = entry;
}

void choose(void);

// Back to inactive: the trunking layer takes its own site choice again.
void stop(void) {
    g.state = CP_HOME_INACTIVE;
    report();
    if (g_ops.site_cursor_advance != nullptr) {
        g_ops.site_cursor_advance();
    }
    if (g_ops.site_marks_reset != nullptr) {
        g_ops.site_marks_reset();
    }
    if (g_ops.resume_site_choice != nullptr) {
        g_ops.resume_site_choice();
    }
    site_link_check();
    post_status(0);
    set_user(0);
    drop_timer(g.site_timer);
    drop_timer(g.lc_timer);
    g.lc_flag = 0;
    set_mark(0);
    dsp_option(1);
}

// 1 when the radio already stands on the site whose control channel is at rx_hz.
bool standing_on(u32 rx_hz) {
    CpHomeSiteRecord known{};
    return rx_hz != 0 && g_ops.known_site != nullptr && g_ops.known_site(rx_hz, &known) != 0 &&
           cp_chanstate_get()->home_site_mark != 0;
}

void tune_to(u32 rx, u32 tx) {
    g.tuned_rx = rx;
    g.tuned_tx = tx;
    if (g_ops.tune != nullptr && g_ops.tune(rx, tx) == 0) {
        fatal(FATAL_TUNE_REFUSED, g.state, SYS_HERE());  // our own trunking layer refused
    }
}

void tune_edge(void) {
    g.state = CP_HOME_TUNING_EDGE;
    const u32 edge = rf_band_lower_edge(0);
    tune_to(edge, edge);
}

void tune(void) {
    g.state = CP_HOME_TUNING;
    g.null_tunes = 0;
    report();
    if (g_ops.site_marks_reset != nullptr) {
        g_ops.site_marks_reset();
    }
    if (!standing_on(g.value_a)) {
        if (g_ops.resume_site_choice != nullptr) {
            g_ops.resume_site_choice();
        }
        site_link_check();
        if (g_ops.app_site_changed != nullptr) {
            g_ops.app_site_changed();
        }
    }
    if (rf_band_rx_freq_ok(g.value_a) != 0 && rf_band_tx_freq_ok(g.value_b) != 0) {
        tune_to(g.value_a, g.value_b);
    } else {
        const u32 edge = rf_band_lower_edge(0);
        tune_to(edge, edge);
    }
}

void after_tune(void) {
    if (g.state != CP_HOME_TUNING && g.state != CP_HOME_TUNING_EDGE) {
        return;
    }
    if (g.sub == CP_HOME_SUB_STOP) {
        g.sub = CP_HOME_SUB_NONE;
        tune_edge();
        return;
    }
    if (g.sub == CP_HOME_SUB_RESTART) {
        g.sub = CP_HOME_SUB_NONE;
        g.state = CP_HOME_CHOOSING;
        choose();
        save();
        return;
    }
    if (g.state == CP_HOME_TUNING_EDGE) {
        stop();
        return;
    }
    g.state = CP_HOME_ON_SITE;
    report();
    set_user(1);
    g.maker_seen = 0;
    CpHomeSiteRecord known{};
    if (g_ops.known_site != nullptr && g_ops.known_site(g.value_a, &known) != 0) {
        // The radio knows the site at the entry's frequency: that channel is the control channel.
        known.kind = CP_HOME_SITE_KIND;
        if (g_ops.use_site != nullptr) {
            g_ops.use_site(known);
        }
        return;
    }
    const CpHomeSiteRecord record{g.value_a, g.value_b, 0, 0, 0, 0, 0, CP_HOME_SITE_KIND, g.sticky};
    if (g_ops.use_site != nullptr) {
        g_ops.use_site(record);
    }
    cp_reg_reset();
    if (g.site_timer != nullptr && tmr_is_valid(g.site_timer)) {
        (void)tmr_stop(g.site_timer);
    }
    set_mark(0);
    report();
    site_link_check();
    if (g_ops.app_site_changed != nullptr) {
        g_ops.app_site_changed();
    }
}

// Takes the entry: its values, the front of the recently used list, then the hunt stops.
void use(u16 entry) {
    g.value_a = field(F_VALUE_A, entry, 32);
    g.value_b = field(F_VALUE_B, entry, 32);
    if (g_ops.ui_selection != nullptr) {
        g_ops.ui_selection(entry);
    }
    recent_to_front(entry);
    save();
    if (g.state == CP_HOME_CHOOSING) {
        post_status(1);
        g.state = CP_HOME_STOPPING_HUNT;
        report();
        if (g_ops.stop_hunt != nullptr) {
            g_ops.stop_hunt();
        }
    }
}

// One pass over the choices; only an entry that passes the membership test is taken.
u16 find_usable(void) {
    const u16 net = network();
    const CpHomeSiteList list = cp_get_site_list();
    if (g.value_a != 0) {
        for (u32 i = 0; i < list.count; ++i) {
            if (list.entries[i].value_a == g.value_a && cp_home_entry_usable(list.entries[i].instance, net)) {
                return list.entries[i].instance;
            }
        }
    }
    for (u16 r : g.nv.recent) {
        if (cp_home_entry_usable(r, net) != 0) {
            return r;
        }
    }
    for (u32 i = 0; i < list.count; ++i) {
        if (list.entries[i].kind == KIND_HOME && cp_home_entry_usable(list.entries[i].instance, net)) {
            return list.entries[i].instance;
        }
    }
    return CP_HOME_NONE;
}

void choose(void) {
    g.state = CP_HOME_CHOOSING;
    report();
    if (!trunked_and_idle()) {
        g.state = CP_HOME_GIVEN_UP;
        report();
        if (g_ops.resume_site_choice != nullptr) {
            g_ops.resume_site_choice();
        }
        return;
    }
    if (cp_home_entry_usable(g.nv.selected, network()) != 0) {
        use(g.nv.selected);
        return;
    }
    const u16 found = find_usable();
    if (found == CP_HOME_NONE) {
        // Nothing on the network's list can be the home site: no more choosing until the user
        // selects again.
        evlog_record(CP_HOME_EVLOG_NO_USABLE, SYS_HERE(), g.nv.selected, network());
        g.value_a = 0;
        g.value_b = 0;
        stop();
        return;
    }
    g.nv.selected = found;
    use(found);
}

void reevaluate(void) {
    switch (g.state) {
    case CP_HOME_STOPPING_HUNT:
    case CP_HOME_TUNING:
    case CP_HOME_TUNING_EDGE:
        if (g.sub != CP_HOME_SUB_NONE) {
            g.sub = CP_HOME_SUB_RESTART;
        }
        break;
    case CP_HOME_CHOOSING:
    case CP_HOME_ON_SITE:
    case CP_HOME_GIVEN_UP:
        choose();
        break;
    default:
        break;
    }
    save();
}

void retry_run(void *) {
    if (g.state == CP_HOME_TUNING) {
        tune_to(g.tuned_rx, g.tuned_tx);  // the same tuning again (the entry's or the band edge)
    }
}
void retry_expired(void) { msg_post_call(TASK_CP, retry_run); }

}  // namespace

void cp_home_nv_pack(const CpHomeNv &nv, u8 out[CP_HOME_NV_BYTES]) {
    be16_put(out, nv.selected);
    for (u32 i = 0; i < CP_HOME_RECENT; ++i) {
        be16_put(out + 2 + 2 * i, nv.recent[i]);
    }
}

CpHomeNv cp_home_nv_unpack(const u8 in[CP_HOME_NV_BYTES]) {
    CpHomeNv nv{};
    nv.selected = be16_get(in);
    for (u32 i = 0; i < CP_HOME_RECENT; ++i) {
        nv.recent[i] = be16_get(in + 2 + 2 * i);
    }
    return nv;
}

namespace {

// Adds the entries of the list with the key. With dedupe an entry whose values A, B and kind
// equal those of an entry already present is skipped. 0 when the list is full.
bool add_list(u32 key, u8 flag, bool dedupe) {
    u16 first = 0;
    u16 last = db_record_count(nullptr, F_LIST_KEY | 0xFF);
    if (!db_find_range(nullptr, F_LIST_KEY, key, &first, &last)) {
        return true;
    }
    for (u32 i = first; i < last; ++i) {
        const u16 instance = static_cast<u16>(i);
        const CpHomeSite e{field(F_VALUE_A, instance, 32), field(F_VALUE_B, instance, 32), instance,
                           static_cast<u8>(field(F_KIND, instance, 8)), flag};
        bool present = false;
        for (u32 j = 0; dedupe && j < g_site_count && !present; ++j) {
            present = g_sites[j].value_a == e.value_a && g_sites[j].value_b == e.value_b && g_sites[j].kind == e.kind;
        }
        if (present) {
            continue;
        }
        if (g_site_count == CP_HOME_SITES_MAX) {
            // The programmed lists are outside input: the first entries are kept.
            evlog_record_input(CP_HOME_EVLOG_LIST_FULL, SYS_HERE(), last - first, 0);
            return false;
        }
        g_sites[g_site_count++] = e;
    }
    return true;
}

}  // namespace

CpHomeSiteList cp_get_site_list(void) {
    const u16 net = network();
    if (net == g_list_network) {
        return {g_site_count, g_sites};
    }
    g_list_network = net;
    g_site_count = 0;
    if (!db_is_open(DB_CONFIG) || !db_has_instance(nullptr, F_NETWORK_LIST, net) ||
        !db_has_instance(nullptr, F_LIST_KEY, 0)) {
        return {0, g_sites};
    }
    if (!add_list(field(F_NETWORK_LIST, net, 16), 0, false)) {
        return {g_site_count, g_sites};
    }
    // Then the lists the trunking layer's system table names, each with its entry's flag.
    u32 cursor = 0;
    u16 key = 0;
    u8 flag = 0;
    while (g_ops.system_list != nullptr && g_ops.system_list(&cursor, &key, &flag) != 0) {
        if (!add_list(key, flag, true)) {
            break;
        }
    }
    return {g_site_count, g_sites};
}

u32 cp_home_entry_usable(u16 entry, u16 net) {
    if (entry == CP_HOME_NONE || net == CP_HOME_NONE || !db_is_open(DB_CONFIG) ||
        !db_has_instance(nullptr, F_LIST_KEY, entry) || !db_has_instance(nullptr, F_NETWORK_LIST, net)) {
        return 0;
    }
    return field(F_LIST_KEY, entry, 16) == field(F_NETWORK_LIST, net, 16) &&
                   field(F_KIND, entry, 8) == KIND_HOME
               ? 1
               : 0;
}

void cp_home_set_ops(const CpHomeOps &ops) { g_ops = ops; }

void cp_home_status_build(u8 with_name, CpHomeStatusMsg *m) {
    *m = CpHomeStatusMsg{};
    m->head = TaskMessage{sizeof *m, PERS_MSG_HOME_STATUS, MSG_KIND_INLINE};
    m->with_name = with_name;
    if (with_name != 0 && g.nv.selected != CP_HOME_NONE) {
        const u16 name_record = static_cast<u16>(field(F_NAME_RECORD, g.nv.selected, 16));
        if (db_is_open(DB_CONFIG) && db_has_instance(nullptr, F_NAME_TEXT, name_record)) {
            (void)db_read_string(nullptr, F_NAME_TEXT, name_record, 31, 0, m->name, false);
        }
    }
    m->name[31] = 0;
    m->name_length = static_cast<u8>(strnlen(m->name, 31));
}

void cp_home_start(void) {
    if (g.state != CP_HOME_OFF) {
        return;
    }
    g.state = CP_HOME_INACTIVE;
    u8 b[CP_HOME_NV_BYTES];
    if (nvdefer_spaced_read(&g_nv, b) == 1) {
        g.nv = cp_home_nv_unpack(b);
    }
    nvdefer_register(cp_home_flush);
    if (g.user != 0 || g_ops.sig_alloc_user == nullptr) {
        return;
    }
    // The answers and the link-control watcher, on behalf of a user that stays disabled until
    // the radio stands on the home site.
    g.user = g_ops.sig_alloc_user();
    set_user(0);
    const auto attach = [](u32 key, u32 watcher) {
        if (g_ops.sig_register == nullptr || g_ops.sig_register(key, g.user, watcher) == 0) {
            evlog_record(CP_HOME_EVLOG_REGISTER, SYS_HERE(), key, g.user);
        }
    };
    for (u32 key : CP_HOME_ANSWER_KEYS) {
        attach(key, 0);
    }
    for (u32 key : CP_HOME_WATCH_KEYS) {
        attach(key, 1);
    }
}

void cp_home_on_start_msg(void) {
    switch (g.state) {
    case CP_HOME_INACTIVE:
        choose();
        break;
    case CP_HOME_STOPPING_HUNT:
    case CP_HOME_TUNING:
    case CP_HOME_TUNING_EDGE:
        g.sub = CP_HOME_SUB_RESTART;
        break;
    default:
        break;
    }
}

void cp_home_on_stop_msg(void) {
    if (g.state == CP_HOME_OFF) {
        return;
    }
    if (!trunked_and_idle()) {
        g.state = CP_HOME_INACTIVE;
        post_status(0);
        return;
    }
    switch (g.state) {
    case CP_HOME_CHOOSING:
    case CP_HOME_GIVEN_UP:
        stop();
        break;
    case CP_HOME_STOPPING_HUNT:
    case CP_HOME_TUNING:
        g.sub = CP_HOME_SUB_STOP;
        break;
    case CP_HOME_ON_SITE:
        tune_edge();
        break;
    default:
        break;
    }
}

void cp_home_select(u16 entry) {
    if (entry == g.nv.selected && cp_home_is_active() != 0) {
        post_status(1);
        return;
    }
    g.nv.selected = entry;
    reevaluate();
}

void cp_home_post_select(u16 entry) {
    auto *p = static_cast<u16 *>(msg_alloc_call(
        TASK_CP, [](void *payload) { cp_home_select(*static_cast<const u16 *>(payload)); }, sizeof entry));
    *p = entry;
    msg_post(TASK_CP);
}

void cp_home_after_hunt_stop(void) {
    if (g.state != CP_HOME_STOPPING_HUNT) {
        return;
    }
    switch (g.sub) {
    case CP_HOME_SUB_STOP:
        g.sub = CP_HOME_SUB_NONE;
        stop();
        break;
    case CP_HOME_SUB_RESTART:
        g.sub = CP_HOME_SUB_NONE;
        choose();
        save();
        break;
    default:
        tune();
        break;
    }
}

void cp_home_on_tuned(u32 result) {
    if (result != 0) {
        after_tune();
        return;
    }
    if (g.null_tunes++ != 0) {
        fatal(FATAL_TUNE_REFUSED, 0x100 | g.state, SYS_HERE());  // the second null result
    }
    tmr_start(ensure_timer(g.retry, retry_expired), kRetryMs);
}

u32 cp_home_is_active(void) { return g.state > CP_HOME_INACTIVE ? 1 : 0; }

u32 cp_home_on_site(void) {
    return g.state == CP_HOME_ON_SITE && cp_chanstate_get()->home_site_mark != 0 ? 1 : 0;
}

u32 cp_home_recent_lc(void) { return cp_home_is_active() != 0 ? g.lc_flag : 0; }

void cp_home_on_answer(const CpHomeAnswer &a) {
    g.kept_ms = sys_time_ms() + kKeptMs;
    constexpr u32 maker = u32{MAKER_MFID} << 8;
    switch (a.key) {
    case 0x00:
    case 0x02:
        if (g.state == CP_HOME_ON_SITE) {
            dsp_option(1);
        }
        return;
    case maker | 0x00:
    case maker | 0x02:
        if (g.state == CP_HOME_ON_SITE) {
            dsp_option(0);
        }
        return;
    case maker | 0x0B: {
        g.maker_seen = 1;
        const u32 mark = cp_chanstate_get()->home_site_mark;
        if (cp_chanstate_get()->network_type != P25_NET_TRUNKED || cp_home_is_active() == 0 ||
            a.site_flag == 0 || (mark != 0 && mark != a.site_value)) {
            return;
        }
        tmr_start(ensure_timer(g.site_timer, site_expired), kSiteMs);
        set_mark(a.site_value);
        report();
        const u32 hz = g_ops.channel_hz != nullptr ? g_ops.channel_hz(a.channel, 0) : 0;
        const CpHomeSiteRecord record{hz, 0, a.wacn, a.system_id, 0, a.site_value, a.channel,
                                      CP_HOME_SITE_KIND, CP_HOME_SITE_FLAGS_MESSAGE};
        if (g_ops.use_site != nullptr) {
            g_ops.use_site(record);
        }
        g.kept_ms = sys_time_ms() + kKeptSiteMs;
        return;
    }
    case maker | 0x27:
        if (g.state == CP_HOME_ON_SITE) {
            const TaskMessage m{sizeof(TaskMessage), PERS_MSG_HOME_MAKER, MSG_KIND_INLINE};
            msg_send_copy(TASK_PERS, &m);
        }
        return;
    default:
        if (g.maker_seen != 0 && g.state == CP_HOME_ON_SITE && g_ops.maker_time != nullptr) {
            g_ops.maker_time(g.kept_ms);
        }
        return;
    }
}

void cp_home_post_answer(const CpHomeAnswer &answer) {
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        CpHomeAnswer a;
        std::memcpy(&a, payload, sizeof a);
        cp_home_on_answer(a);
    }, sizeof answer);
    std::memcpy(p, &answer, sizeof answer);
    msg_post(TASK_CP);
}

void cp_home_on_lc(void) {
    tmr_start(ensure_timer(g.lc_timer, lc_expired), kLcMs);
    g.lc_flag = 1;
}

u32 cp_home_check_channel(CpHomeChannel *record) {
    if (cp_home_is_active() == 0) {
        return 1;
    }
    if (g.state != CP_HOME_ON_SITE) {
        return 0;
    }
    if (g.value_a != 0 && g.value_b != 0 && g_ops.channel_hz != nullptr &&
        g_ops.channel_hz(record->rx_channel, 0) == g.value_a &&
        g_ops.channel_hz(record->tx_channel, 1) == g.value_b) {
        record->words[0] |= RECORD_HOME_MARK;
        record->words[1] |= RECORD_HOME_MARK;
        g.sticky |= record->options & (CP_HOME_SITE_OPTION_A | CP_HOME_SITE_OPTION_B);
        record->options |= g.sticky;
        return 1;
    }
    site_link_check();
    return 0;
}

void cp_home_check_site(void) {
    if (g.state != CP_HOME_ON_SITE || g_ops.channel_type == nullptr || g_ops.channel_type() != 2 ||
        cp_home_on_site() == 0 || g_ops.site_identity == nullptr) {
        return;
    }
    CpHomeIdentity now{};
    if (g_ops.site_identity(&now) == 0) {
        return;
    }
    const bool changed = now.system_id != g.identity.system_id || now.rfss_id != g.identity.rfss_id ||
                         now.site_id != g.identity.site_id || now.values[0] != g.identity.values[0] ||
                         now.values[1] != g.identity.values[1];
    if (changed) {
        g.identity = now;
    }
    const auto refresh = [] {
        if (g_ops.refresh_sites != nullptr) {
            g_ops.refresh_sites();
        }
        const P25ChannelState *c = cp_chanstate_get();
        cp_reg_site_changed({cp_get_call_talkgroup(), c->site_system_id, c->site_wacn});
    };
    if ((now.options & 1u) != 0) {
        if (g.site_timer == nullptr || !tmr_is_valid(g.site_timer) || tmr_is_running(g.site_timer) == 0) {
            tmr_start(ensure_timer(g.site_timer, site_expired), kSiteMs);
        }
        refresh();
    } else {
        drop_timer(g.site_timer);
        if (changed) {
            refresh();
        }
    }
}

u8 cp_home_dsp_option(void) { return g.dsp_option; }

void cp_home_get_values(u32 *value_a, u32 *value_b) {
    const bool active = cp_home_is_active() != 0;
    *value_a = active ? g.value_a : 0;
    *value_b = active ? g.value_b : 0;
}

u32 cp_home_state(void) { return g.state; }
CpHomeNv cp_home_nv(void) { return g.nv; }

void cp_home_flush(void) { nvdefer_spaced_flush(&g_nv); }

void cp_home_reset_for_tests(void) {
    drop_timer(g.retry);
    drop_timer(g.site_timer);
    drop_timer(g.lc_timer);
    g = Machine{};
    g_ops = CpHomeOps{};
    g_list_network = CP_HOME_NONE;
    g_site_count = 0;
    g_nv = NvSpacedItem{CP_HOME_NV_ITEM, CP_HOME_NV_BYTES, g_held, TASK_CP};
}
