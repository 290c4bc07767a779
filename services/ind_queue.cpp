// services/ind_queue.cpp: the audible indication queue: ten requests plus the sounding one,
// sounded one at a time in order of priority through the playback queue of the CP task.
#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "radio_hw/plat_adapt.h"
#include "radio_hw/vann_pb.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/ind.h"
#include "services/ind_internal.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/engine/ui_event_table.h"
#include "ui/engine/uimsg_head.h"

namespace {

// Tone records (record 4 of database 1).
constexpr u32 F_TONE_FIRST_STEP = 0x10401;
constexpr u32 F_TONE_REPEAT = 0x10402;
constexpr u32 F_TONE_CODE_1 = 0x10403;
constexpr u32 F_TONE_CODE_0 = 0x10404;
constexpr u32 F_TONE_MODE = 0x10407;
constexpr u32 F_TONE_PRIORITY = 0x10408;
constexpr u32 F_TONE_STEPS = 0x10409;
constexpr u32 F_TONE_STYLE_0 = 0x1040A;
constexpr u32 F_TONE_STYLE_1 = 0x1040B;
constexpr u32 F_TONE_LEVEL = 0x1040C;
constexpr u32 F_TONE_COUNT = 0x104FF;
// Tone step records (record 0x3C).
constexpr u32 F_STEP_A = 0x13C00;
constexpr u32 F_STEP_B = 0x13C01;
constexpr u32 F_STEP_TIME_1 = 0x13C02;
constexpr u32 F_STEP_C = 0x13C03;
constexpr u32 F_STEP_TIME_2 = 0x13C04;
// Indication records (record 0xF4).
constexpr u32 F_IND_REPEAT = 0x1F400;
constexpr u32 F_IND_MODE = 0x1F404;
constexpr u32 F_IND_PRIORITY = 0x1F405;
// General levels and styles.
constexpr u32 F_GENERAL_LEVEL = 0x12209;
constexpr u32 F_GENERAL_STYLE_0 = 0x12610;
constexpr u32 F_GENERAL_STYLE_1 = 0x12611;
// Kind 10's repeat, by the request's user value.
constexpr u32 F_KIND10_REPEAT = 0x10B01;
constexpr u32 F_KIND10_COUNT = 0x10B03;
// Code sources of the radio-state requests.
constexpr u32 F_CHANNEL_CODE = 0x1052D;
constexpr u32 F_LIST_CODE = 0x11032;
constexpr u32 F_KIND2_CODE = 0x1F100;
constexpr u32 F_KIND3_CODE = 0x10803;
constexpr u32 F_KIND8_A = 0x1F800;
constexpr u32 F_KIND8_B = 0x1F801;
constexpr u32 F_KIND9_CODE = 0x1262A;
constexpr u32 F_KIND10_CODE = 0x1DC09;
constexpr u32 F_KIND11_CODE = 0x12630;
constexpr u32 F_KIND12_CODE = 0x10B00;

constexpr u16 kTimeTable[12] = {0, 3000, 5000, 8000, 10000, 15000, 20000, 6000, 8200, 9000, 11000, 12000};
constexpr u16 kKindRecord[13] = {IND_NO_RECORD, 1, 2, 4, 14, 15, 13, 12, 6, 8, 11, 9, 10};
constexpr u32 kSuspendCheckMs = 300;
constexpr u32 kLinger = 50;

struct Request {
    u32 type;
    u32 kind;
    u32 code;
    u8 active;
    u32 priority;
    IndDoneFn done;
    u16 user;
    u32 mode;
    u8 repeat;
};

struct State {
    Request slots[IND_QUEUE_SLOTS]{};
    Request cur{};
    bool sounding = false;
    bool stop_asked = false;  // a stop of the sounding indication is on its way
    VannTonePattern *steps = nullptr;  // the sounding tone's pattern table (firmware heap)
    u32 step_count = 0;
    bool pending = false;
    bool suspended = false;
    void (*suspend_done)(void) = nullptr;
    Timer *suspend_timer = nullptr;
    IndStartObserver observer = nullptr;
    // Code 46's follow-up.
    void (*followup_action)(void) = nullptr;
    bool followup_timer = false;
    bool followup_ran = false;
    u32 followup_state = 0;
    IndDoneFn followup_done = nullptr;
};
State g;

void require_pers(void) {
    const u32 task = task_current();
    if (task != TASK_PERS) {
        fatal(task, TASK_PERS, SYS_HERE());
    }
}

bool db1_open(void) { return db_initialised() && db_is_open(1); }

// The tone level is the playback's, in the CP task.
void post_tone_level(const u8 *setting) {
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        vann_set_tone_level(static_cast<const u8 *>(payload));
    }, VANN_TONE_LEVEL_RECORD_BYTES);
    std::memcpy(p, setting, VANN_TONE_LEVEL_RECORD_BYTES);
    msg_post(TASK_CP);
}

u8 level_byte(u32 level) { return static_cast<u8>(level * 51 / 4); }

u32 general_level(void) { return db1_open() ? ind_cfg(F_GENERAL_LEVEL, 0) : 2; }

u32 general_style(u32 level_set) {
    return ind_cfg(level_set == 0 ? F_GENERAL_STYLE_0 : F_GENERAL_STYLE_1, 0) & 0xFF;
}

// Posts the tone setting and the indication volume of a request with the given level set.
void apply_levels(const Request &r, u32 level_set) {
    u32 style = 6;
    u32 level = 21;
    if (r.type == IND_TYPE_TONE) {
        const u16 rec = ind_find_tone_record(r.code);
        if (rec == IND_NO_RECORD) {
            evlog_record(IND_EVLOG_NO_TONE_RECORD, SYS_HERE(), r.code, 0xFFFF);
        } else {
            style = ind_cfg(level_set == 0 ? F_TONE_STYLE_0 : F_TONE_STYLE_1, rec);
            level = ind_cfg(F_TONE_LEVEL, rec);
        }
    }
    if (style == 6) {
        style = general_style(level_set);
    }
    if (level == 21) {
        level = general_level();
    }
    if (level > 20) {
        evlog_record(IND_EVLOG_LEVEL_RANGE, SYS_HERE(), level, r.code);
        level = 20;
    }
    // The tone setting {u32 1, u32 1 for level set 0, u16 code, the style as the level step}.
    u8 setting[VANN_TONE_LEVEL_RECORD_BYTES] = {};
    be32_put(setting + 0, 1);
    be32_put(setting + 4, level_set == 0 ? 1 : 0);
    be16_put(setting + 8, static_cast<u16>(r.code));
    setting[10] = static_cast<u8>(style);
    post_tone_level(setting);
    const u8 volume = level_byte(level);
    plat_post_vann_volume(volume);
}

u16 time_of(u32 selector, u16 step) {
    if (selector > 11) {
        evlog_record(IND_EVLOG_STEP_SELECTOR, SYS_HERE(), selector, step);
        selector = 11;
    }
    return kTimeTable[selector];
}

void free_steps(void) {
    mem_free(g.steps);
    g.steps = nullptr;
    g.step_count = 0;
}

// The tone step list of a tone record; a step record the configuration lacks ends the list.
void build_steps(u16 rec) {
    free_steps();
    u32 count = ind_cfg(F_TONE_STEPS, rec);
    count = count < 256 ? count : 256;
    const u32 first = ind_cfg(F_TONE_FIRST_STEP, rec);
    if (count == 0) {
        return;
    }
    g.steps = static_cast<VannTonePattern *>(mem_calloc(count, sizeof(VannTonePattern)));
    for (u32 i = 0; i < count; ++i) {
        const u16 step = static_cast<u16>(first + i);
        if (!db_has_instance(nullptr, F_STEP_A, step)) {
            break;
        }
        VannTonePattern s{};
        s.mask = static_cast<u16>(ind_cfg(F_STEP_A, step));
        s.bits = static_cast<u8>(ind_cfg(F_STEP_B, step));
        s.freq_a = time_of(ind_cfg(F_STEP_TIME_1, step), step);
        s.freq_b = time_of(ind_cfg(F_STEP_TIME_2, step), step);
        s.bit_time = static_cast<u16>(ind_cfg(F_STEP_C, step));
        g.steps[g.step_count++] = s;
    }
    // The player reads the table's end from its first entry: the entries actually loaded.
    if (g.step_count != 0) {
        g.steps[0].last = static_cast<u8>(g.step_count - 1);
    }
}

// The playback's end, in the CP task: back to the PERS task as 0x1CA2.
void send_end(u32 result, u32 source) {
    UiMessageBuf<24> m(IND_MSG_PLAYBACK_END);
    const u8 own = board_local_platform();
    m.address(own, 0, own, 0);
    m.put32(16, result <= 7 ? result : 255);
    m.put32(20, source);
    msg_send_copy(TASK_PERS, m.msg());
}
void end_tone(u32 result) { send_end(result, IND_TYPE_TONE); }
void end_kind(u32 result) { send_end(result, IND_TYPE_KIND); }
void end_fixed(u32 result) { send_end(result, IND_TYPE_FIXED); }

void recompute_pending(void) {
    g.pending = false;
    for (const Request &r : g.slots) {
        if (r.active != 0 && r.code != 0) {
            g.pending = true;
        }
    }
}

void suspension_check(void *);

void run_suspension_check(void) {
    if (!g.suspended) {
        return;
    }
    if (!g.sounding) {
        if (g.suspend_timer != nullptr) {
            tmr_delete(&g.suspend_timer);
        }
        void (*done)(void) = g.suspend_done;
        g.suspend_done = nullptr;
        if (done != nullptr) {
            done();
        }
        return;
    }
    if (g.suspend_timer == nullptr) {
        g.suspend_timer = tmr_create_callback([] { msg_post_call(TASK_PERS, suspension_check); });
    }
    tmr_start(g.suspend_timer, kSuspendCheckMs);
}

void suspension_check(void *) { run_suspension_check(); }

void enqueue(const Request &in);

void finish(void) {
    if (!g.sounding) {
        return;
    }
    const Request r = g.cur;
    g.sounding = false;
    g.stop_asked = false;
    free_steps();
    g.cur = Request{};
    if (r.code != 0) {
        if (r.repeat != 0 && ind_is_audible(r.type, r.kind, r.code) != 0) {
            enqueue(r);
        } else if (r.done != nullptr) {
            r.done(r.code, r.type, r.user);
        }
    }
    recompute_pending();
    if (g.suspended) {
        run_suspension_check();
    }
}

void stop_playback(void) {
    if (!g.stop_asked) {
        g.stop_asked = true;
        vann_post_playback_stop(nullptr);
    }
}

bool plays_to_end(const Request &r) {
    if (r.type != IND_TYPE_TONE) {
        return false;
    }
    switch (r.code) {
    case 48: case 49: case 53: case 54: case 55: case 56: case 64: case 84: case 86: case 92:
    case 93: case 94:
        return false;
    default:
        return true;
    }
}

// Priority, mode and repeat of a request from its record; false when it is dropped.
bool read_request_record(Request *r) {
    if (r->type == IND_TYPE_TONE) {
        const u16 rec = ind_find_tone_record(r->code);
        if (rec == IND_NO_RECORD) {
            return false;
        }
        r->priority = ind_cfg(F_TONE_PRIORITY, rec);
        r->mode = ind_cfg(F_TONE_MODE, rec);
        r->repeat = ind_cfg(F_TONE_REPEAT, rec) != 0 ? 1 : 0;
        return true;
    }
    const u16 rec = r->type == IND_TYPE_FIXED ? 3 : ind_kind_record(r->kind);
    if (rec == IND_NO_RECORD) {
        r->priority = 1;
        r->mode = 0;
        r->repeat = 0;
        return true;
    }
    r->priority = ind_cfg(F_IND_PRIORITY, rec);
    r->mode = ind_cfg(F_IND_MODE, rec);
    r->repeat = ind_cfg(F_IND_REPEAT, rec) != 0 ? 1 : 0;
    if (r->type == IND_TYPE_KIND && r->kind == 10 &&
        (ind_cfg(F_KIND10_REPEAT, r->user) != 0 || ind_cfg(F_KIND10_COUNT, r->user) != 0)) {
        r->repeat = 1;
    }
    return true;
}

void enqueue(const Request &in) {
    require_pers();
    if (g.suspended) {
        return;
    }
    Request r = in;
    if (!read_request_record(&r)) {
        return;
    }
    if (r.type == IND_TYPE_TONE) {
        if (r.code == 81) {
            ind_stop_current();
        }
        if (r.mode == 4 && g.sounding && g.cur.code != 0) {
            return;
        }
    }
    Request *slot = nullptr;
    for (Request &s : g.slots) {
        if (s.active == 0) {
            slot = &s;
            break;
        }
    }
    if (slot == nullptr) {
        Request *lowest = &g.slots[0];
        for (Request &s : g.slots) {
            if (s.priority < lowest->priority) {
                lowest = &s;
            }
        }
        if (lowest->priority >= r.priority) {
            return;
        }
        slot = lowest;
    }
    *slot = r;
    slot->active = 1;
    if (r.code != 0) {
        g.pending = true;
    }
    TaskMessage m{};
    m.length = sizeof m;
    m.id = IND_MSG_SERVICE;
    msg_send_copy(TASK_PERS, &m);
}

Request *best_request(void) {
    Request *best = nullptr;
    for (Request &s : g.slots) {
        if (s.active != 0 && (best == nullptr || s.priority > best->priority)) {
            best = &s;
        }
    }
    return best;
}

// Makes the best request the sounding one and queues its playback; false when it ended at once.
bool sound_best(Request *best) {
    g.cur = *best;
    *best = Request{};
    g.sounding = true;
    const Request &r = g.cur;
    if (ind_is_audible(r.type, r.kind, r.code) == 0) {
        finish();
        return false;
    }
    if (r.type == IND_TYPE_TONE) {
        build_steps(ind_find_tone_record(r.code));
        if (g.step_count == 0) {
            finish();
            return false;
        }
    }
    if (r.mode == 4) {
        apply_levels(r, ind_mode4_level_set());
    } else {
        apply_levels(r, ind_level_set());
    }
    VannPlaybackItem item{};
    item.kind = r.type;
    item.linger = kLinger;
    item.short_release = r.code == 81 ? 1 : 0;
    switch (r.type) {
    case IND_TYPE_TONE:
        item.done = end_tone;
        item.pattern = g.steps;
        break;
    case IND_TYPE_KIND:
        item.done = end_kind;
        item.number = static_cast<u16>(r.code);
        break;
    default: item.done = end_fixed; break;
    }
    if (vann_queue_playback(1, &item) != 0) {
        finish();
        return false;
    }
    if (g.observer != nullptr) {
        IndStartReport rep{};
        rep.type = r.type;
        if (r.type == IND_TYPE_TONE) {
            rep.code = r.code;
        }
        if (r.type == IND_TYPE_KIND) {
            rep.user = r.user;
            rep.kind = r.kind;
        }
        g.observer(rep);
    }
    return true;
}

// Code 46's wrapper.
void code46_followup_done(u32, u32, u16) {
    if (!g.followup_ran && g.followup_action != nullptr) {
        g.followup_ran = true;
        g.followup_action();
    }
}

void code46_done(u32 code, u32 type, u16 user) {
    g.followup_state = 2;
    if (g.followup_timer) {
        g.followup_timer = false;
        if (!g.followup_ran) {
            Request r{};
            r.type = IND_TYPE_TONE;
            r.code = 81;
            r.done = code46_followup_done;
            enqueue(r);
        }
    }
    if (g.followup_done != nullptr) {
        g.followup_done(code, type, user);
    }
}

// The radio-state handling's completion: 0x1CA2 {user, 8, type} to the PERS task.
void radio_state_done(u32, u32 type, u16 user) {
    UiMessageBuf<24> m(IND_MSG_PLAYBACK_END);
    const u8 own = board_local_platform();
    m.address(own, 0, own, 0);
    m.put32(12, user);
    m.put32(16, IND_RESULT_RADIO_STATE);
    m.put32(20, type);
    msg_send_copy(TASK_PERS, m.msg());
}

bool field_present(u32 field, u16 instance, u16 element = 0) {
    return db1_open() && db_has_instance(nullptr, field, instance) &&
           db_field_element_count(nullptr, field, instance) > element;
}

// The code of a radio-state request; 0 when none.
u32 resolve_code(const IndRadioStateRequest &q) {
    if (!db1_open()) {
        return 0;
    }
    if (q.type == IND_TYPE_FIXED) {
        return q.value;
    }
    if (q.type == IND_TYPE_TONE) {
        return key_map_function(q.value);
    }
    if (q.type != IND_TYPE_KIND) {
        return 0;
    }
    switch (q.kind) {
    case 1: {
        if (q.value == 0xFFFF) {
            return 0;
        }
        const u16 entry = cfg_find_entry(q.second_value, q.value, false);
        if (entry != 0xFFFF) {
            return ind_cfg(F_CHANNEL_CODE, cfg_entry_channel(entry));
        }
        const u16 list = cfg_list_find(q.second_value, q.value);
        return list != 0xFFFF ? ind_cfg(F_LIST_CODE, list) : 0;
    }
    case 2: return q.value != 0 ? ind_cfg(F_KIND2_CODE, static_cast<u16>(q.value - 1)) : 0;
    case 3: return q.value != 0 ? ind_cfg(F_KIND3_CODE, static_cast<u16>(q.value - 1)) : 0;
    case 8:
        if (q.value == 49) {
            return ind_cfg(q.second_value != 0 ? F_KIND8_A : F_KIND8_B, 0);
        }
        if (q.value == 98) {
            return ind_cfg(q.second_value == 1 ? F_KIND8_B : F_KIND8_A, 5);
        }
        return 0;
    case 9: return ind_cfg(F_KIND9_CODE, 0);
    case 10:
        return q.value >= 1 && q.value <= 3 ? ind_cfg(F_KIND10_CODE, 0, static_cast<u16>(q.value - 1))
                                            : 0;
    case 11: return ind_cfg(F_KIND11_CODE, 0);
    case 12: return ind_cfg(F_KIND12_CODE, q.value);
    default: return 0;
    }
}

void request_now(u32 type, u32 kind, u32 code, IndDoneFn done, u16 user) {
    if (type < IND_TYPE_TONE || type > IND_TYPE_FIXED) {
        return;
    }
    if (code == 0) {
        if (done != nullptr) {
            done(0, type, user);
        }
        return;
    }
    Request r{};
    r.type = type;
    r.kind = kind;
    r.code = code;
    r.done = done;
    r.user = user;
    if (type == IND_TYPE_TONE && code == 46) {
        g.followup_done = done;
        r.done = code46_done;
    }
    enqueue(r);
}

struct PostedRequest {
    u32 type;
    u32 kind;
    u32 code;
    IndDoneFn done;
    u16 user;
};

void posted_request(void *payload) {
    PostedRequest p;
    std::memcpy(&p, payload, sizeof p);
    request_now(p.type, p.kind, p.code, p.done, p.user);
}

}  // namespace

u32 ind_cfg(u32 field, u16 instance, u16 element) {
    if (!field_present(field, instance, element)) {
        return 0;
    }
    return db_read_field(nullptr, field, instance, element, 32, false, false);
}

u16 ind_find_tone_record(u32 code) {
    if (g.suspended || !db1_open()) {
        return IND_NO_RECORD;
    }
    const u16 count = db_record_count(nullptr, F_TONE_COUNT);
    for (u32 field : {F_TONE_CODE_1, F_TONE_CODE_0}) {
        for (u16 i = 0; i < count; ++i) {
            if (field_present(field, i) && ind_cfg(field, i) == code) {
                return i;
            }
        }
    }
    return IND_NO_RECORD;
}

u16 ind_kind_record(u32 kind) { return kind >= 1 && kind <= 12 ? kKindRecord[kind] : IND_NO_RECORD; }

void ind_reapply_levels(bool mode4) {
    if (!g.sounding) {
        return;
    }
    const Request &r = g.cur;
    if (mode4) {
        if (r.mode == 4) {
            apply_levels(r, ind_mode4_level_set());
        }
        return;
    }
    if (r.mode == 4 || r.code == 98) {
        return;
    }
    apply_levels(r, ind_level_set());
}

void ind_radio_state_done(u32 code, u32 type, u16 user) { radio_state_done(code, type, user); }

void p25app_query_with_callback(u32 code, IndDoneFn done, u16 user) {
    ind_request(IND_TYPE_TONE, 0, code, done, user);
}

void ind_request(u32 type, u32 kind, u32 code, IndDoneFn done, u16 user) {
    if (task_current() == TASK_PERS) {
        request_now(type, kind, code, done, user);
        return;
    }
    const PostedRequest p{type, kind, code, done, user};
    void *payload = msg_alloc_call(TASK_PERS, posted_request, sizeof p);
    std::memcpy(payload, &p, sizeof p);
    msg_post(TASK_PERS);
}

void ind_cancel(u32 type, u32 code) {
    require_pers();
    for (Request &s : g.slots) {
        if (s.active != 0 && s.type == type && s.code == code) {
            s = Request{};
        }
    }
    recompute_pending();
    if (g.sounding && g.cur.type == type && g.cur.code == code) {
        g.cur.repeat = 0;
        stop_playback();
    }
}

void ind_stop_current(void) {
    if (!g.sounding) {
        return;
    }
    g.cur.repeat = 0;
    if (!plays_to_end(g.cur)) {
        stop_playback();
    }
}

void ind_radio_state_request(const IndRadioStateRequest &q) {
    const u32 code = resolve_code(q);
    switch (q.action) {
    case 0:
        if (code != 0) {
            request_now(q.type, q.kind, code, radio_state_done, q.value);
        }
        break;
    case 1:
        if (code != 0) {
            ind_cancel(q.type, code);
        }
        break;
    case 2: ind_stop_current(); break;
    default: break;
    }
}

void ind_service_queue(void) {
    require_pers();
    Request *best = best_request();
    if (best == nullptr) {
        return;
    }
    if (g.sounding && best->priority > g.cur.priority && g.cur.repeat != 0) {
        stop_playback();
    }
    while (!g.sounding && (best = best_request()) != nullptr) {
        sound_best(best);
    }
}

void ind_finish_and_service(const TaskMessage *) {
    finish();
    ind_service_queue();
}

void ind_set_start_observer(IndStartObserver observer) { g.observer = observer; }

void ind_suspend(void (*done)(void)) {
    g.suspend_done = done;
    g.suspended = true;
    run_suspension_check();
}

bool ind_suspended(void) { return g.suspended; }

void ind_set_followup(void (*action)(void), bool timer_valid) {
    g.followup_action = action;
    g.followup_timer = timer_valid;
    g.followup_ran = false;
    g.followup_state = 1;
}

bool ind_sounding(u32 *type, u32 *code) {
    if (type != nullptr) {
        *type = g.cur.type;
    }
    if (code != nullptr) {
        *code = g.cur.code;
    }
    return g.sounding;
}

u32 ind_queued(void) {
    u32 n = 0;
    for (const Request &s : g.slots) {
        n += s.active;
    }
    return n;
}

void ind_reset_for_tests(void) {
    if (g.suspend_timer != nullptr) {
        tmr_delete(&g.suspend_timer);
    }
    free_steps();
    g = State{};
    ind_word_reset_for_tests();
}
