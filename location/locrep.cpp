// location/locrep.cpp
#include "location/locrep.h"

#include <algorithm>
#include <cstring>

#include "BaseLibrary/text_strings.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "location/gps_request.h"
#include "location/locrep_sentence.h"
#include "radio_hw/plat_sel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kDb = 1;
constexpr u32 REFUSING_SLOT = 3;

struct JobSlot {
    u32 state;
    LocrepCompletionFn done;
    LocrepBuilderFn builder;
    u32 kind;
    u8 long_form;
    u8 custom_flag;
    char header[LOCREP_HEADER_CHARS];
    u8 submitted;  // the service request was taken: only then is the active request ended
};

struct State {
    JobSlot slots[LOCREP_JOB_SLOTS];
    LocrepRequest request;
    char header[LOCREP_HEADER_CHARS + 1];
    u16 report_channel;
    u32 mode;
    u32 answer_delay_ms;
    Timer *answer_timer;
    u8 answer_long;
    u8 answer_custom;
    char answer_header[LOCREP_HEADER_CHARS];
    GpsFix last_fix;
    s32 option_cached;  // -1 until read
};

State g{.option_cached = -1};
LocrepEnvironment g_env{};

bool db_open(void) { return db_is_open(kDb); }

bool field_present(u32 id, u16 instance) {
    return db_open() && db_has_instance(nullptr, id, instance) &&
           db_field_element_count(nullptr, id, instance) != 0;
}

// A field of the programmed configuration, or fallback when the database is closed or the field
// was not programmed.
u32 read_field(u32 id, u16 instance, u32 fallback) {
    return field_present(id, instance) ? db_read_field(nullptr, id, instance, 0, 32, false, false)
                                       : fallback;
}

u8 bcd(u32 x) { return static_cast<u8>((x / 10 % 10) << 4 | x % 10); }
u8 digit(u32 x, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        x /= 10;
    }
    return static_cast<u8>(x % 10);
}

void send_fix_query(u16 slot) {
    static u32 s_id;
    if (s_id == 0) {
        s_id = gps_fix_callback_register([](const GpsFixAnswer *answer) {
            const u16 tag = answer->tag;
            if (tag >= LOCREP_JOB_SLOTS || g.slots[tag].state != LOCREP_WAIT_FIX) {
                evlog_record(LOCREP_EVLOG_FIX_TAG, SYS_HERE(), tag,
                             tag < LOCREP_JOB_SLOTS ? g.slots[tag].state : 0);
                return;
            }
            JobSlot &s = g.slots[tag];
            s.state = LOCREP_SUBMITTED;
            if (s.builder != nullptr) {
                s.builder(&answer->fix, LocrepJobHandle{tag}, s.kind, s.long_form, s.custom_flag,
                          s.custom_flag != 0 ? s.header : nullptr);
            }
        });
    }
    auto *m = static_cast<TaskMessage *>(mem_calloc(1, 16));
    m->length = 16;
    m->kind = MSG_KIND_BUILT;
    u8 *b = reinterpret_cast<u8 *>(m);
    std::memcpy(b + 8, &slot, sizeof slot);
    std::memcpy(b + 12, &s_id, sizeof s_id);
    msg_send(TASK_PERS, GPS_MSG_FIX_REQUEST, m);
}

void finish(u32 slot, u32 state, u32 success, u32 sreq_event) {
    JobSlot &s = g.slots[slot];
    s.state = state;
    const LocrepCompletionFn done = s.done;
    const bool submitted = s.submitted != 0;
    if (slot != REFUSING_SLOT) {
        s = JobSlot{};
    }
    if (done != nullptr) {
        done(success);
    }
    if (submitted && g_env.end_active_on_event != nullptr) {
        (void)g_env.end_active_on_event(sreq_event);
    }
}

void on_job_event(u16 slot, u32 event) {
    if (slot >= LOCREP_JOB_SLOTS) {
        return;
    }
    const u32 state = g.slots[slot].state;
    switch (event) {
    case LOCREP_EV_TRANSMITTED:
        if (state == LOCREP_SUBMITTED) {
            g.slots[slot].state = LOCREP_TRANSMITTED;
        }
        return;
    case LOCREP_EV_FAILED:
        if (state == LOCREP_SUBMITTED) {
            finish(slot, LOCREP_FAILED, 0, LOCREP_SREQ_EVENT_FAILED);
        }
        return;
    case LOCREP_EV_DELIVERED:
        if (state == LOCREP_TRANSMITTED) {
            finish(slot, LOCREP_SUCCEEDED, 1, LOCREP_SREQ_EVENT_DONE);
        }
        return;
    case LOCREP_EV_CANCELLED:
        if (state == LOCREP_SUBMITTED || state == LOCREP_TRANSMITTED) {
            finish(slot, LOCREP_FAILED, 0, LOCREP_SREQ_EVENT_FAILED);
        }
        return;
    default:
        return;
    }
}

void answer_request(void) {
    (void)locrep_request_report(
        [](u32) {}, 2, g.answer_long, g.answer_custom,
        g.answer_custom != 0 ? g.answer_header : nullptr);
}

// The 17- or 19-byte layout up to the unit: the offset of the time fields.
u32 put_unit(u8 *out, u16 length, u32 unit) {
    if (length == LOCREP_PDU_LONG_UNIT) {
        out[1] = bcd(unit / 1000000 % 100);
        out[2] = bcd(unit / 10000 % 100);
        out[3] = bcd(unit / 100 % 100);
        out[4] = bcd(unit % 100);
        return 2;
    }
    out[1] = bcd(unit / 100 % 100);
    out[2] = bcd(unit % 100);
    return 0;
}

}  // namespace

void locrep_job_result(LocrepJobHandle handle, u32 event) {
    auto *m = static_cast<LocrepJobEventMsg *>(mem_calloc(1, sizeof(LocrepJobEventMsg)));
    m->head.length = sizeof *m;
    m->head.kind = MSG_KIND_BUILT;
    m->slot = handle.slot;
    m->event = event;
    msg_send(TASK_PERS, LOCREP_MSG_JOB_EVENT, &m->head);
}

void locrep_set_environment(const LocrepEnvironment &environment) { g_env = environment; }

u8 locrep_submit_record(const LocrepRequest *request, LocrepJobHandle handle) {
    return g_env.submit != nullptr ? g_env.submit(request, locrep_service_kind(request->kind), handle) : 0;
}

u8 locrep_request_report(LocrepCompletionFn done, u32 kind, u8 long_form, u8 custom_flag,
                         const char *header) {
    return locrep_start_job(done, locrep_build_air_report, kind, long_form, custom_flag, header);
}

u8 locrep_start_job(LocrepCompletionFn done, LocrepBuilderFn builder, u32 kind, u8 long_form,
                    u8 custom_flag, const char *header) {
    for (u16 i = 0; i < REFUSING_SLOT; ++i) {
        JobSlot &s = g.slots[i];
        if (s.state != LOCREP_FREE) {
            continue;
        }
        s = JobSlot{};
        s.state = LOCREP_WAIT_FIX;
        s.done = done;
        s.builder = builder;
        s.kind = kind;
        s.long_form = long_form;
        s.custom_flag = custom_flag != 0 && header != nullptr ? 1 : 0;
        if (s.custom_flag != 0) {
            std::memcpy(s.header, header, LOCREP_HEADER_CHARS);
        }
        send_fix_query(i);
        return 1;
    }
    // Every slot is busy: the refusing slot ends the job at once, from the PERS task.
    JobSlot &r = g.slots[REFUSING_SLOT];
    r = JobSlot{};
    r.state = LOCREP_WAIT_FIX;
    r.done = done;
    auto *m = static_cast<LocrepJobRefusedMsg *>(mem_calloc(1, sizeof(LocrepJobRefusedMsg)));
    m->head.length = sizeof *m;
    m->head.kind = MSG_KIND_BUILT;
    m->slot = REFUSING_SLOT;
    msg_send(TASK_PERS, LOCREP_MSG_JOB_REFUSED, &m->head);
    return 0;
}

void locrep_build_air_report(const GpsFix *fix, LocrepJobHandle handle, u32 kind, u8 long_form,
                             u8 custom_flag, const char *header) {
    const u16 length = long_form != 0 ? LOCREP_PDU_LONG_UNIT : LOCREP_PDU_SHORT;
    u16 channel = LOCREP_NO_CHANNEL;
    if (kind == 3 || kind == 4 || kind == 5) {
        channel = g_env.feature_report_channel != nullptr ? g_env.feature_report_channel(kind)
                                                          : LOCREP_NO_CHANNEL;
    } else {
        channel = plat_get_active_sel_id();
    }
    u16 report_channel = LOCREP_NO_CHANNEL;
    if (channel == LOCREP_NO_CHANNEL || !cfg_channel_index_valid(channel, nullptr) ||
        locrep_report_channel_select(channel, &report_channel) == 0) {
        locrep_job_result(handle, LOCREP_EV_FAILED);
        return;
    }
    const char *h = custom_flag != 0 && header != nullptr ? header : g.header;
    if (custom_flag == 0 && g.header[0] == '\0') {
        evlog_record(LOCREP_EVLOG_NO_HEADER, SYS_HERE(), 0, 0);
    }
    u8 *buffer = static_cast<u8 *>(mem_calloc(1, LOCREP_HEADER_CHARS + LOCREP_PDU_MAX));
    std::memcpy(buffer, h, LOCREP_HEADER_CHARS);
    u16 n = length;
    locrep_build_report_pdu(fix, buffer + LOCREP_HEADER_CHARS, &n, report_channel);
    g.request.channel = report_channel;
    g.request.length = static_cast<u16>(n + LOCREP_HEADER_CHARS);
    g.request.data = buffer;
    g.request.header = h;
    g.request.kind = kind;
    const u8 taken = g_env.submit != nullptr
                         ? g_env.submit(&g.request, locrep_service_kind(kind), handle)
                         : 0;
    g.request.data = nullptr;
    mem_free(buffer);
    if (taken != 0) {
        g.slots[handle.slot].submitted = 1;
    } else {
        locrep_job_result(handle, LOCREP_EV_FAILED);
    }
}

void locrep_handle_message(const TaskMessage *message) {
    switch (message->id) {
    case LOCREP_MSG_JOB_EVENT: {
        if (message->length < sizeof(LocrepJobEventMsg)) {
            return;
        }
        LocrepJobEventMsg m;
        std::memcpy(&m, message, sizeof m);
        if (m.slot == LOCREP_SENTENCE_SLOT) {
            locrep_sentence_on_request_event(m.event);
        } else {
            on_job_event(m.slot, m.event);
        }
        return;
    }
    case LOCREP_MSG_JOB_REFUSED: {
        if (message->length < sizeof(LocrepJobRefusedMsg)) {
            return;
        }
        LocrepJobRefusedMsg m;
        std::memcpy(&m, message, sizeof m);
        if (m.slot < LOCREP_JOB_SLOTS && g.slots[m.slot].state == LOCREP_WAIT_FIX) {
            finish(m.slot, LOCREP_FAILED, 0, LOCREP_SREQ_EVENT_FAILED);
        }
        return;
    }
    case LOCREP_MSG_ANSWER:
        answer_request();
        return;
    case LOCREP_MSG_SENTENCE: {
        if (message->length < sizeof(LocrepSentenceMsg)) {
            return;
        }
        LocrepSentenceMsg m;
        std::memcpy(&m, message, sizeof m);
        locrep_sentence_on_request(m.data, m.length < sizeof m.data ? m.length : sizeof m.data);
        return;
    }
    case LOCREP_MSG_SENTENCE_DELAY: case LOCREP_MSG_SENTENCE_TIMEOUT: case LOCREP_MSG_SENTENCE_KEPT:
        locrep_sentence_handle_message(message);
        return;
    default:
        return;
    }
}

u32 locrep_service_kind(u32 job_kind) {
    static constexpr u32 kKinds[] = {7, 5, 8, 9, 6};
    return job_kind >= 1 && job_kind <= 5 ? kKinds[job_kind - 1] : 4;
}

void locrep_build_report_pdu(const GpsFix *fix, u8 *out, u16 *length, u16 channel) {
    g.last_fix = *fix;
    u8 flags = 0;
    if (g_env.emergency_active != nullptr && g_env.emergency_active() != 0) {
        flags |= 0x04;
    }
    if (g_env.repetition_running != nullptr && g_env.repetition_running() != 0) {
        flags |= 0x08;
    }
    *length = locrep_encode_pdu(fix, out, *length, locrep_unit_number(channel), flags);
}

u16 locrep_encode_pdu(const GpsFix *fix, u8 *out, u16 asked, u32 unit, u8 flags) {
    std::memset(out, 0, asked);
    const bool long_unit = asked == LOCREP_PDU_LONG_UNIT;
    u8 code = 0;
    bool position = true;
    if (fix->status == GPS_STATUS_NO_FIX) {
        code = 0x03;
        position = false;
    } else if (fix->status == GPS_STATUS_UNDETERMINED || fix->receiver_error != 0 ||
               (fix->status != GPS_STATUS_VALID && fix->status != GPS_STATUS_STALE)) {
        code = 0x02;
        position = false;
    } else if (fix->status == GPS_STATUS_STALE) {
        code = 0x01;
    }
    const u8 head = long_unit ? 0x90 : 0x80;
    out[0] = static_cast<u8>(head | (flags & 0x0C) | code);
    const u32 o = put_unit(out, asked, unit);
    if (!position) {
        return long_unit ? 5 : 3;
    }
    out[3 + o] = static_cast<u8>(bcd(fix->hour) | 0x80);
    out[4 + o] = static_cast<u8>(bcd(fix->minute) | 0x80);
    out[5 + o] = static_cast<u8>(bcd(fix->second) | 0x80);
    out[6 + o] = static_cast<u8>(0x80 | (fix->lat_hemisphere == GPS_SOUTH ? 0x10 : 0) |
                                 (fix->lon_hemisphere == GPS_WEST ? 0x20 : 0) |
                                 digit(fix->lat_degrees, 1));
    out[7 + o] = static_cast<u8>(digit(fix->lat_degrees, 0) << 4 | 0x08 | digit(fix->lat_minutes, 1));
    out[8 + o] = static_cast<u8>(digit(fix->lat_minutes, 0) << 4 | digit(fix->lat_fraction, 3));
    out[9 + o] = static_cast<u8>(digit(fix->lat_fraction, 2) << 4 | digit(fix->lat_fraction, 1));
    out[10 + o] = static_cast<u8>(0xA0 | (fix->lon_degrees >= 100 ? 0x10 : 0) | digit(fix->lon_degrees, 1));
    out[11 + o] = static_cast<u8>(digit(fix->lon_degrees, 0) << 4 | 0x08 | digit(fix->lon_minutes, 1));
    out[12 + o] = static_cast<u8>(digit(fix->lon_minutes, 0) << 4 | digit(fix->lon_fraction, 3));
    out[13 + o] = static_cast<u8>(digit(fix->lon_fraction, 2) << 4 | digit(fix->lon_fraction, 1));
    out[14 + o] = static_cast<u8>(bcd(fix->day) | 0x80);
    const u32 knots = fix->speed.whole < 0 ? 0 : static_cast<u32>(fix->speed.whole);
    out[15 + o] = static_cast<u8>(digit(knots, 2) << 4 | digit(knots, 1));
    out[16 + o] = static_cast<u8>(digit(knots, 0) << 4 | (fix->speed.tenths % 10));
    return asked;
}

void locrep_build_report_pdu_long(const GpsFix *fix, u8 *out, u16 *length, u16 channel) {
    *length = LOCREP_PDU_WITH_ALTITUDE;
    locrep_build_report_pdu(fix, out, length, channel);
    if (*length != LOCREP_PDU_WITH_ALTITUDE) {
        return;  // no position
    }
    // The digits hold 0 to 9999 m: a fix below sea level reads 0, one above reads 9999.
    const s32 alt = std::clamp<s32>(fix->altitude.whole, 0, 9999);
    const u32 a = static_cast<u32>(alt);
    out[17] = static_cast<u8>(digit(a, 3) << 4 | digit(a, 2));
    out[18] = static_cast<u8>(digit(a, 1) << 4 | digit(a, 0));
    const u32 h = fix->hdop.whole < 0 ? 0 : static_cast<u32>(fix->hdop.whole);
    out[19] = static_cast<u8>(digit(h, 2) << 4 | digit(h, 1));
    out[20] = static_cast<u8>(digit(h, 0) << 4 | (fix->hdop.tenths % 10));
}

const GpsFix &locrep_last_fix(void) { return g.last_fix; }

u32 locrep_unit_number(u16 channel) {
    if (channel == LOCREP_NO_CHANNEL || !db_open() || !cfg_channel_index_valid(channel, nullptr)) {
        return 0;
    }
    if (cfg_channel_system_kind(channel) == 6) {
        return cfg_channel_own_unit_id(channel);
    }
    char alias[9];
    cfg_read_short_alias(channel, alias);
    u32 unit = 0;
    if (std::strlen(alias) != 8 || str_parse_dec(&unit, 8, alias) == 0) {
        return 0;
    }
    return unit;
}

u8 locrep_report_channel_select(u16 entry, u16 *out_channel) {
    if (!db_open()) {
        fatal(0, LOCREP_FIELD_SELECT, SYS_HERE());
    }
    switch (read_field(LOCREP_FIELD_SELECT, entry, 0)) {
    case 1:
        *out_channel = plat_get_active_sel_id();
        return 1;
    case 2:
        *out_channel = static_cast<u16>(read_field(LOCREP_FIELD_SELECT_CHANNEL, entry, LOCREP_NO_CHANNEL));
        return 1;
    default:
        return 0;
    }
}

u8 locrep_on_request_pdu(const u8 *data, u16 length, u32 kind, u32 sub_kind) {
    if (kind == 2 && sub_kind == 6) {
        if (length <= 14) {
            auto *m = static_cast<LocrepSentenceMsg *>(mem_calloc(1, sizeof(LocrepSentenceMsg)));
            m->head.length = sizeof *m;
            m->head.kind = MSG_KIND_BUILT;
            if (length != 0) {
                std::memcpy(m->data, data, length);
            }
            m->length = length;
            msg_send(TASK_PERS, LOCREP_MSG_SENTENCE, &m->head);
        }
        return 1;
    }
    if (data == nullptr || length == 0) {
        return 0;
    }
    const u8 flags = data[0];
    if ((flags & 0x80) != 0) {
        g.request.status[0] |= 0x80;
        msg_send_byte(TASK_PERS, LOCREP_MSG_CANCEL_SEEN, 0);
        return 0;
    }
    const bool with_header = (flags & 0x08) != 0;
    if (!((length == 9 && with_header) || (length == 1 && !with_header))) {
        return 0;
    }
    g.request.status[1] = 1;
    if (gps_is_enabled() == 0) {
        return 0;
    }
    g.answer_long = flags & 1;
    g.answer_custom = with_header ? 1 : 0;
    if (with_header) {
        std::memcpy(g.answer_header, data + 1, LOCREP_HEADER_CHARS);
    }
    if (g.answer_delay_ms == 0 || g.answer_timer == nullptr) {
        answer_request();
    } else {
        tmr_start(g.answer_timer, g.answer_delay_ms);
    }
    return 1;
}

u32 loc_take_location_frame(const char *text, u32 length, u32 cls, u32 type) {
    if (text == nullptr) {
        length = 0;
    }
    // Clamped rather than cut to 16 bits: a cut would turn an oversized frame into a short one.
    const u16 n = length > 0xFFFFu ? u16{0xFFFF} : static_cast<u16>(length);
    return locrep_on_request_pdu(reinterpret_cast<const u8 *>(text), n, cls, type);
}

void locrep_jobs_init(void) {
    g.request = LocrepRequest{LOCREP_NO_CHANNEL, 500, {0, 0}, 0, nullptr, nullptr, 1, 0};
    std::memset(g.header, 0, sizeof g.header);
    g.report_channel = LOCREP_NO_CHANNEL;
    g.mode = 0;
    g.answer_delay_ms = 0;
    if (db_open()) {
        g.mode = read_field(LOCREP_FIELD_MODE, 0, 0) & 0xFFFF;
        if (g.mode != 0 && field_present(LOCREP_FIELD_CHANNEL, 0)) {
            g.report_channel = cfg_entry_channel(static_cast<u16>(read_field(LOCREP_FIELD_CHANNEL, 0, 0)));
        }
        g.request.timing = read_field(LOCREP_FIELD_TIMING, 0, 100) * 5;
        if (field_present(LOCREP_FIELD_HEADER, 0)) {
            (void)db_read_string(nullptr, LOCREP_FIELD_HEADER, 0, LOCREP_HEADER_CHARS, 0, g.header, false);
        }
        g.answer_delay_ms = read_field(LOCREP_FIELD_ANSWER_DELAY, 0, 0) * 10;
    }
    if (g.answer_timer == nullptr) {
        g.answer_timer = tmr_create_message_to(LOCREP_MSG_ANSWER, TASK_PERS);
    }
}

const char *locrep_report_header(void) { return g.header; }

u16 locrep_report_channel(u8 *none) {
    const bool have = g.mode == 1 && g.report_channel != LOCREP_NO_CHANNEL;
    *none = have ? 0 : 1;
    return have ? g.report_channel : LOCREP_NO_CHANNEL;
}

u16 locrep_timing(void) { return static_cast<u16>(g.request.timing); }
u32 locrep_answer_delay(void) { return g.answer_delay_ms; }
u32 locrep_sentence_timeout(void) { return 20000; }
u8 locrep_no_job_kind(void) { return g.request.kind == 0 ? 1 : 0; }

u8 locrep_service_enabled(void) {
    if (!db_open()) {
        fatal(0, LOCREP_FIELD_SERVICE, SYS_HERE());
    }
    return read_field(LOCREP_FIELD_SERVICE, 0, 0) != 0 ? 1 : 0;
}

u8 locrep_sentence_option(void) { return read_field(LOCREP_FIELD_SENTENCE, 0, 0) != 0 ? 1 : 0; }
u8 locrep_option_14516(void) { return read_field(LOCREP_FIELD_14516, 0, 0) != 0 ? 1 : 0; }

u8 locrep_option_enabled(void) {
    if (g.option_cached < 0) {
        g.option_cached = read_field(LOCREP_FIELD_OPTION, 0, 0) != 0 ? 1 : 0;
    }
    return static_cast<u8>(g.option_cached);
}

LocrepSlotView locrep_slot_view(u32 slot) {
    if (slot >= LOCREP_JOB_SLOTS) {
        return {};
    }
    return {g.slots[slot].state, g.slots[slot].kind, g.slots[slot].long_form};
}

void locrep_reset_for_tests(void) {
    if (g.answer_timer != nullptr) {
        tmr_delete(&g.answer_timer);
    }
    g = State{};
    g.option_cached = -1;
    g.request = LocrepRequest{LOCREP_NO_CHANNEL, 500, {0, 0}, 0, nullptr, nullptr, 1, 0};
    g_env = LocrepEnvironment{};
}
