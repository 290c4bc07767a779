// features/feat_time.cpp
#include "features/feat_time.h"

#include <cstring>

#include "BaseLibrary/civil_time.h"
#include "board/platform_table.h"
#include "board/rtc.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "ui/engine/uimsg_clock_bt.h"

namespace {

constexpr u32 TOD_RECORD = 0x15DFF;  // the instances of record 93
constexpr u32 TOD_NAME = 0x15D00;    // u16: the list item naming the entry
constexpr u32 TOD_OFFSET = 0x15D01;  // s16: minutes
constexpr u32 ITEM_TEXT = 0x14900;   // the list items' texts
constexpr u32 NAME_MAX = 32;
constexpr int YEARS_1900_TO_2000 = 100;

struct TodState {
    bool loaded;
    s16 selection;
};
TodState g_tod;

u8 g_held[2];
NvSpacedItem g_nv{FEAT_TIME_NV_SELECTION, 2, g_held, TASK_PERS};
bool g_registered;
FeatTimeHook g_hook;
void flush(void) { nvdefer_spaced_flush(&g_nv); }

// A UI message of the radio side, to the own node (the PERS task hands it to the UI engine).
TaskMessage *ui_message(MessageId id, u32 bytes) {
    const u8 own = board_local_platform();
    return uimsg_heap_new(id, bytes, own, 0, own, 0);
}

void send(MessageId id, TaskMessage *m) {
    if (m != nullptr) {
        msg_send(TASK_PERS, id, m);
    }
}

void send_set_result(u8 result) {
    TaskMessage *m = ui_message(uimsg_1d05::ID, uimsg_1d05::BYTES);
    if (m != nullptr) {
        reinterpret_cast<u8 *>(m)[uimsg_1d05::RESULT] = result;
    }
    send(uimsg_1d05::ID, m);
}

FeatCompactTime time_at(const u8 *b) { return {b[0], b[1], b[2]}; }
FeatCompactDate date_at(const u8 *b) { return {b[0], b[1], be16_get(b + 2), be32_get(b + 4)}; }

}  // namespace

time_t feat_time_join(const FeatCompactDate *date, const FeatCompactTime *time, struct tm *tm) {
    *tm = {};
    tm->tm_sec = time->second;
    tm->tm_min = time->minute;
    tm->tm_hour = time->hour;
    tm->tm_mday = date->day;
    tm->tm_mon = static_cast<int>(date->month) - 1;
    tm->tm_year = static_cast<int>(date->year) + YEARS_1900_TO_2000;
    tm->tm_isdst = -1;
    s64 seconds = 0;
    struct tm probe = *tm;
    if (!civil_time_to_seconds(&probe, &seconds)) {
        return -1;
    }
    return static_cast<time_t>(seconds);
}

void feat_time_split(const struct tm *tm, FeatCompactDate *date, FeatCompactTime *time) {
    time->hour = static_cast<u8>(tm->tm_hour);
    time->minute = static_cast<u8>(tm->tm_min);
    time->second = static_cast<u8>(tm->tm_sec);
    date->day = static_cast<u8>(tm->tm_mday);
    date->month = static_cast<u8>(tm->tm_mon + 1);
    date->year = static_cast<u16>(tm->tm_year - YEARS_1900_TO_2000);
    date->weekday = static_cast<u32>(tm->tm_wday);
}

void feat_time_report(struct tm *tm, u32 source, u32 valid) {
    TaskMessage *m = ui_message(uimsg_1d03::ID, uimsg_1d03::BYTES);
    if (m == nullptr) {
        return;
    }
    u8 *b = reinterpret_cast<u8 *>(m);
    if (tm != nullptr && valid != 0) {
        FeatCompactDate date{};
        FeatCompactTime time{};
        feat_time_split(tm, &date, &time);
        b[uimsg_1d03::TIME] = time.hour;
        b[uimsg_1d03::TIME + 1] = time.minute;
        b[uimsg_1d03::TIME + 2] = time.second;
        b[uimsg_1d03::DATE] = date.day;
        b[uimsg_1d03::DATE + 1] = date.month;
        be16_put(b + uimsg_1d03::DATE + 2, date.year);
        be32_put(b + uimsg_1d03::DATE + 4, date.weekday);
    }
    be32_put(b + uimsg_1d03::SOURCE, source == 1 || source == 2 ? source : 0);
    b[uimsg_1d03::VALID] = valid != 0 ? 1 : 0;
    send(uimsg_1d03::ID, m);
}

void feat_time_query(const TaskMessage *msg) {
    if (uimsg_u32(msg, uimsg_1d02::MODE) == 0) {
        struct tm tm {};
        const u32 valid = rtc_get_time(&tm) != -1 ? 1 : 0;
        const u32 source = rtc_time_source();
        feat_time_report(&tm, source, valid);
        if (valid == 0 && source == 1) {
            rtc_call_when_valid(feat_time_report);
        }
        return;
    }
    u16 period = uimsg_u16(msg, uimsg_1d02::PERIOD);
    if (period == 0) {
        // A head's request: reports every 0 s would be a timer that never rests.
        evlog_record_input(FEAT_TIME_EVLOG_PERIOD, SYS_HERE(), 0, 0);
        period = 1;
    }
    rtc_enable_distribution(1);
    rtc_start_distribution(period, feat_time_report);
}

void feat_time_set(const TaskMessage *msg) {
    const u32 kind = uimsg_u32(msg, uimsg_1d04::KIND);
    if (kind > uimsg_1d04::KIND_BOTH) {
        evlog_record_input(FEAT_TIME_EVLOG_KIND, SYS_HERE(), kind, 0);
        send_set_result(0);
        return;
    }
    u8 body[uimsg_1d04::BYTES] = {};
    uimsg_copy_out(msg, 0, body, sizeof body);
    struct tm now {};
    (void)rtc_get_time(&now);  // a clock without a valid time gives a date it refuses
    FeatCompactDate clock_date{};
    FeatCompactTime clock_time{};
    feat_time_split(&now, &clock_date, &clock_time);
    const FeatCompactTime time = kind == uimsg_1d04::KIND_DATE ? clock_time : time_at(body + uimsg_1d04::TIME);
    const FeatCompactDate date = kind == uimsg_1d04::KIND_TIME ? clock_date : date_at(body + uimsg_1d04::DATE);
    struct tm tm {};
    u8 result = 0;
    if (feat_time_join(&date, &time, &tm) != -1 && rtc_set_time(&tm) != -1) {
        result = 1;
        rtc_set_time_source(0);  // set by hand
        if (g_hook != nullptr) {
            g_hook(&tm);
        }
    }
    send_set_result(result);
}

void feat_time_set_hook(FeatTimeHook hook) { g_hook = hook; }

void uimsg_send_1c72(u8 a, u32 b, u8 c) {
    alignas(8) u8 m[uimsg_1c72::BYTES] = {};
    *reinterpret_cast<TaskMessage *>(m) = TaskMessage{uimsg_1c72::BYTES, uimsg_1c72::ID, 0};
    m[8] = uimsg_1c72::NODE;
    m[9] = uimsg_1c72::SUB;
    m[10] = board_local_platform();
    m[11] = board_local_sub_id();
    m[uimsg_1c72::A] = a;
    be32_put(m + uimsg_1c72::B, b);
    m[uimsg_1c72::C] = c;
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
}

void cp_send_1832(u8 a, u8 b, u32 c) {
    alignas(8) u8 m[FEAT_1832_BYTES] = {};
    *reinterpret_cast<TaskMessage *>(m) =
        TaskMessage{FEAT_1832_BYTES, FEAT_MSG_1832, MSG_KIND_INLINE};
    m[8] = a;
    m[9] = b;
    be32_put(m + 12, c);
    msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(m));
}

s32 feat_time_diff(time_t t1, time_t t0) { return static_cast<s32>(t1 - t0); }

s16 tod_get_selection(void) {
    if (!g_tod.loaded) {
        u8 b[2] = {0xFF, 0xFF};
        (void)nvdefer_spaced_read(&g_nv, b);
        g_tod.selection = static_cast<s16>(be16_get(b));
        g_tod.loaded = true;
    }
    return g_tod.selection;
}

void tod_set_selection(s16 index) {
    g_tod.selection = index;
    g_tod.loaded = true;
    if (!g_registered) {
        g_registered = true;
        nvdefer_register(flush);
    }
    u8 b[2];
    be16_put(b, static_cast<u16>(index));
    nvdefer_spaced_write(&g_nv, b);
    uimsg_send_tod_entry();
}

void tod_report_selection(const TaskMessage *) {
    TaskMessage *m = ui_message(uimsg_1d07::ID, uimsg_1d07::BYTES);
    if (m != nullptr) {
        reinterpret_cast<u8 *>(m)[uimsg_1d07::PRESENT] = 1;
        reinterpret_cast<u8 *>(m)[uimsg_1d07::SECOND] = 0;
    }
    send(uimsg_1d07::ID, m);
    uimsg_send_tod_entry();
}

void uimsg_send_tod_entry(void) {
    s16 selection = tod_get_selection();
    bool valid = selection != FEAT_TIME_NO_SELECTION;
    u16 count = 0;
    char name[NAME_MAX + 1] = {};
    s16 offset = 0;
    if (db_is_open(1)) {
        count = db_record_count(nullptr, TOD_RECORD);
        if (count == 1 && !valid) {
            tod_set_selection(0);
            selection = 0;
            valid = true;
        }
        if (valid) {
            u16 name_index = 0;
            const u16 selected = static_cast<u16>(selection);
            if (selection < 0 ||
                db_read_array(nullptr, TOD_NAME, selected, 1, DB_OUT_16, &name_index, false) != 1 ||
                db_read_array(nullptr, TOD_OFFSET, selected, 1, static_cast<u8>(DB_OUT_16 | DB_OUT_SIGNED), &offset,
                              false) != 1) {
                name[0] = '\0';
                offset = 0;
                valid = false;
            } else if (db_has_instance(nullptr, ITEM_TEXT, name_index)) {
                db_read_string(nullptr, ITEM_TEXT, name_index, NAME_MAX, 0, name, false);
                name[NAME_MAX] = '\0';
            }
        }
    }
    TaskMessage *m = ui_message(uimsg_1d47::ID, uimsg_1d47::BYTES);
    if (m == nullptr) {
        return;
    }
    u8 *b = reinterpret_cast<u8 *>(m);
    b[uimsg_1d47::COUNT] = static_cast<u8>(count > 0xFF ? 0xFF : count);
    b[uimsg_1d47::VALID] = valid && count != 0 ? 1 : 0;
    const u32 length = static_cast<u32>(std::strlen(name));
    b[uimsg_1d47::NAME_LENGTH] = static_cast<u8>(length);
    std::memcpy(b + uimsg_1d47::NAME, name, length);
    be16_put(b + uimsg_1d47::OFFSET, static_cast<u16>(offset));
    send(uimsg_1d47::ID, m);
}

void feat_time_reset_for_tests(void) {
    g_tod = TodState{};
    g_nv.pending = false;
    g_nv.written = false;
    g_nv.last_ms = 0;
}
