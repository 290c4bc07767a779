// serial/sci_ext.cpp: the serial command interface's extended command 'w' (requests by class:
// call-processing reports, packet-data tests, capture, test modes, keys and display, GPS sentence
// injection, event statistics, Bluetooth test commands) and the traffic monitor.
#include "serial/sci_ext.h"

#include <cstdio>
#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "ports/portmgr.h"
#include "ports/swport.h"
#include "runtime/bootargs.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "serial/sci_cmd.h"
#include "serial/sci_diag.h"
#include "serial/sci_internal.h"
#include "serial/sci_text.h"
#include "serial/sci_report.h"
#include "serial/sci_services.h"

namespace {

constexpr char TEST_PERSONALITY = '%';
constexpr u32 MONITOR_TEXT_MAX = 255 - 2;  // the class digits first
constexpr u32 REVO_RECORD = 52;
constexpr u32 REVO_ARG = 20;
constexpr u32 REVO_ARG1_AT = 5;
constexpr u32 REVO_ARG2_AT = 25;
constexpr u32 REVO_REPLY_AT = 48;
constexpr u32 REVO_TEXT_MAX = 249;
constexpr u32 KEY_NUMBER_MAX = 102;
constexpr u8 NO_KEY = 0xFF;

enum : u32 { WHAT_GPS = 1, WHAT_TEST_MODE = 2, WHAT_PACKET_TEST = 3 };

u32 g_monitor = 0;
u32 g_tapped = 0;  // the monitor is the sink port's client
u32 g_gps_started = 0;

bool test_personality(u32 what) {
    if (sys_boot_mode_char() != TEST_PERSONALITY) {
        evlog_record_input(SCI_EVLOG_INJECT_REFUSED, SYS_HERE(), what, 0);
        return false;
    }
    evlog_record_input(SCI_EVLOG_INJECT_USED, SYS_HERE(), what, 0);
    return true;
}

void put_dec2(char *at, u32 v) {
    at[0] = static_cast<char>('0' + v / 10 % 10);
    at[1] = static_cast<char>('0' + v % 10);
}

void post_display(u32 request) {
    u8 *m = sci_request(16);
    be32_put(m + 12, request);
    sci_send_request(TASK_PERS, SCI_MSG_DISPLAY, m);
}

// Class 1: call processing's report switches.
u32 w_cp(SciPortContext *context, u32 sub, u16 length, const char *data) {
    if (context->normal_operation == 0) {
        return SCI_ERR_STATE;
    }
    if (sub > 7 || length != (sub == 3 ? 4 : 1)) {
        return SCI_ERR_PARAM;
    }
    u32 value = 0;
    if (sub == 3 && data[1] == '1' && !sci_dec(data + 2, 2, &value)) {
        return SCI_ERR_PARAM;
    }
    u8 *m = sci_request(24);
    be32_put(m + 8, 0);
    be32_put(m + 12, sub);
    m[16] = data[0] == '1' ? 1 : 0;
    m[17] = static_cast<u8>(context->port_id);
    be32_put(m + 20, value);
    sci_send_request(TASK_CP, SCI_MSG_CP_REPORT, m);
    return SCI_OK;
}

// Class 6: keys and display.
u32 w_keys(u32 sub, u16 length, const char *data) {
    u32 v = 0;
    const bool two_hex = length == 2 && sci_hex2(data, &v);
    if (sub == 1) {
        if (!two_hex) {
            post_display(3);
            return SCI_OK;
        }
        if ((v & ~0x1Eu) != 0) {
            return SCI_ERR_PARAM;
        }
        sci_report_switches().suppress = static_cast<u8>(v);
        if (v != 30) {
            post_display(2);
        }
        return SCI_OK;
    }
    if (sub < 2 || sub > 7 || !two_hex) {
        return SCI_ERR_PARAM;
    }
    if (sub == 2) {
        const u32 index = sci_key_map(v);
        if (index == NO_KEY) {
            if (v == 38 || (v >= 46 && v <= 50)) {
                evlog_record_input(SCI_EVLOG_KEY_NO_INDEX, SYS_HERE(), v, 0);
            }
            return SCI_ERR_PARAM;
        }
        u8 *m = sci_request(20);
        be32_put(m + 12, 4);
        be32_put(m + 16, index);
        sci_send_request(TASK_PERS, SCI_MSG_KEY_INDEX, m);
        return SCI_OK;
    }
    u32 a = 0, b = 6, c = 0, d = 0;
    s32 e = 0;
    switch (sub) {
    case 3:
        if (v < 1 || v > 3)
            return SCI_ERR_PARAM;
        a = 1;
        d = v;
        break;
    case 4:
        if (v < 1 || v > 16)
            return SCI_ERR_PARAM;
        d = v;
        break;
    case 5:
    case 6:
        if (v < 1 || v > 99)
            return SCI_ERR_PARAM;
        c = 1;
        e = sub == 5 ? static_cast<s32>(v) : -static_cast<s32>(v);
        break;
    default:
        b = 7;
        break;
    }
    u8 *m = sci_request(28);
    be16_put(m + 8, 0x0301);
    m[10] = board_local_platform();
    m[11] = board_local_sub_id();
    be32_put(m + 12, a);
    be32_put(m + 16, b);
    be32_put(m + 20, c);
    m[24] = static_cast<u8>(d);
    be16_put(m + 25, static_cast<u16>(e));
    sci_send_request(TASK_PERS, SCI_MSG_UI_REQUEST, m);
    return SCI_OK;
}

// Class 8: an NMEA sentence injected into the GPS receiver's input (test personality only).
u32 w_gps(u32 sub, u16 length, const char *data) {
    if (length == 0) {
        evlog_record_input(SCI_EVLOG_GPS_EMPTY, SYS_HERE(), sub, 0);
    }
    if (sub > 1) {
        return SCI_ERR_PARAM;
    }
    if (!test_personality(WHAT_GPS)) {
        return SCI_ERR_STATE;
    }
    const SciCommandOps &ops = sci_command_ops();
    if (sub == 1) {
        if (ops.clear_record_store != nullptr) {
            ops.clear_record_store();
        }
        return SCI_OK;
    }
    if (g_gps_started == 0) {
        if (ops.gps_enabled == nullptr || ops.gps_enabled()) {
            return SCI_ERR_STATE;
        }
        if (ops.gps_take_over != nullptr) {
            ops.gps_take_over();
        }
        g_gps_started = 1;
    }
    u32 type = 0;
    if (length >= 6 && std::memcmp(data, "$GPRMC", 6) == 0) {
        type = 1;
    } else if (length >= 6 && std::memcmp(data, "$GPGGA", 6) == 0) {
        type = 2;
    } else if (length >= 6 && std::memcmp(data, "$GPGSA", 6) == 0) {
        type = 4;
    } else {
        return SCI_ERR_PARAM;
    }
    if (ops.gps_inject != nullptr) {
        auto *sentence = static_cast<char *>(mem_alloc(length + 1u));
        std::memcpy(sentence, data, length);
        sentence[length] = '\0';
        ops.gps_inject(sentence, length, type);
        mem_free(sentence);
    }
    return SCI_OK;
}

// Class 10: event statistics. No group of this radio offers its entries: a well-formed request
// for group 1 ("RECEIVER") or 2 ("PTT") answers 3 as an unavailable group does.
const SciStatsGroup *g_stats[SCI_STATS_GROUPS] = {};

void put_dec3(char *at, u32 v) {
    at[0] = static_cast<char>('0' + v / 100 % 10);
    put_dec2(at + 1, v);
}

void put_hex4(char *at, u32 v) {
    sci_put_hex2(at, v >> 8);
    sci_put_hex2(at + 2, v);
}

// Class 10, item 01: one entry, its four counters last first; false when there is no such entry.
bool stats_entry_frame(SciPortContext *context, u32 group, const SciStatsGroup *table, u32 index) {
    SciStatsEntry e{};
    if (index > 999 || table->entry == nullptr || !table->entry(index, &e)) {
        return false;
    }
    char frame[26];
    put_dec2(frame, 10);
    put_dec2(frame + 2, 1);
    put_dec3(frame + 4, group);
    put_dec3(frame + 7, index);
    for (u32 i = 0; i < 4; ++i) {
        put_hex4(frame + 10 + 4 * i, e.counters[3 - i]);
    }
    sci_send_frame(context, 'w', sizeof frame, frame);
    return true;
}

void stats_line(SciPortContext *context, const char *text, int n, u32 size) {
    if (n > 0) {
        const u32 count = static_cast<u32>(n) < size ? static_cast<u32>(n) : size - 1;
        sci_write_raw(context, text, static_cast<u16>(count));
    }
    sci_send_terminator(context);
}

void stats_dump(SciPortContext *context, u32 group, const SciStatsGroup *table, u32 count) {
    char line[96];
    stats_line(context, line,
               std::snprintf(line, sizeof line, "GRP %3u: %s\n", static_cast<unsigned>(group),
                             table->name != nullptr ? table->name : ""),
               sizeof line);
    for (u32 i = 0; i < count; ++i) {
        SciStatsEntry e{};
        if (table->entry == nullptr || !table->entry(i, &e)) {
            continue;
        }
        stats_line(context, line,
                   std::snprintf(line, sizeof line, ">%20.20s, %5d, %5u, %5u, %5u, %5u\n",
                                 e.name != nullptr ? e.name : "", static_cast<int>(e.value),
                                 static_cast<unsigned>(e.counters[0]),
                                 static_cast<unsigned>(e.counters[1]),
                                 static_cast<unsigned>(e.counters[2]),
                                 static_cast<unsigned>(e.counters[3])),
                   sizeof line);
    }
}

// Class 10: the event statistics.
u32 w_stats(SciPortContext *context, u32 sub, u16 length, const char *data) {
    u32 group = 0;
    if (length < 3 || !sci_dec(data, 3, &group) || group < 1 || group > SCI_STATS_GROUPS) {
        return SCI_ERR_PARAM;
    }
    const SciStatsGroup *table = g_stats[group - 1];
    const u32 count = table != nullptr && table->count != nullptr ? table->count() : 0;
    if (count == 0) {
        return SCI_ERR_PARAM;  // the group's entries are not available
    }
    if (sub < SCI_STATS_OPERATIONS) {
        if (table->operation[sub] != nullptr) {
            table->operation[sub]();
        }
        return SCI_OK;
    }
    switch (sub) {
    case 5: {
        char frame[10];
        put_dec2(frame, 10);
        put_dec2(frame + 2, 0);
        put_dec3(frame + 4, group);
        put_dec3(frame + 7, count > 999 ? 999 : count);
        sci_send_frame(context, 'w', sizeof frame, frame);
        return SCI_OK;
    }
    case 6: {
        u32 index = 0;
        if (length < 6 || !sci_dec(data + 3, 3, &index)) {
            return SCI_ERR_PARAM;
        }
        return stats_entry_frame(context, group, table, index) ? SCI_OK : SCI_ERR_PARAM;
    }
    case 7:
        for (u32 i = 0; i < count && i <= 999; ++i) {
            (void)stats_entry_frame(context, group, table, i);
        }
        return SCI_OK;
    case 80:
        stats_dump(context, group, table, count);
        return SCI_OK;
    case 81:
        return SCI_OK;
    default:
        return SCI_ERR_PARAM;
    }
}

void bt_result_posted(void *payload) {
    const char *text = static_cast<const char *>(payload);
    SciPortContext *context = sci_get_context();
    const u32 n = static_cast<u32>(strnlen(text, REVO_TEXT_MAX));
    if (context == nullptr || g_monitor == 0 || n <= 5) {
        return;
    }
    u32 command = 0;
    if (!sci_hex2(text, &command)) {
        return;
    }
    char frame[REVO_TEXT_MAX + 6];
    put_dec2(frame, 11);
    put_dec2(frame + 2, command);
    sci_put_hex2(frame + 4, 0);  // the status word and byte: the reply text carries them
    sci_put_hex2(frame + 6, 0);
    std::memcpy(frame + 8, text + 2, n - 2);
    sci_send_frame(context, 'w', static_cast<u16>(n + 6), frame);
}
void bt_result(const char *text) {
    const u32 n = static_cast<u32>(strnlen(text, REVO_TEXT_MAX));
    char *copy = static_cast<char *>(msg_alloc_call(TASK_PERS, bt_result_posted, n + 1));
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    msg_post(TASK_PERS);
}

// Class 11: Bluetooth test commands.
u32 w_bt(SciPortContext *context, u32 sub, u16 length, const char *data) {
    if (sub == 0) {
        sci_send_frame(context, 'w', 6, "0B0000");
        return SCI_OK;
    }
    if (sub > 17) {
        return SCI_ERR_PARAM;
    }
    const SciCommandOps &ops = sci_command_ops();
    if (ops.bt_revo_post == nullptr || ops.bt_revo_handler == nullptr) {
        return SCI_ERR_UNKNOWN;
    }
    // The data up to its last character: skipped up to the first ',', then argument 1, then
    // after the second ',' argument 2; NUL characters are skipped.
    char args[2][REVO_ARG + 1] = {};
    u32 used[2] = {0, 0};
    u32 count = 0;
    const u32 end = length > 0 ? length - 1u : 0;
    for (u32 i = 0; i < end; ++i) {
        const char c = data[i];
        if (c == '\0') {
            continue;
        }
        if (c == ',' && count < 2 && i + 2 < end) {  // a ',' among the last two read is text
            ++count;
            continue;
        }
        if (count == 0) {
            continue;
        }
        if (used[count - 1] >= REVO_ARG) {
            evlog_record_input(SCI_EVLOG_BT_ARGUMENT, SYS_HERE(), sub, used[count - 1] + 1);
            return SCI_ERR_PARAM;
        }
        args[count - 1][used[count - 1]++] = c;
    }
    u8 record[REVO_RECORD] = {};
    be32_put(record, sub);
    record[4] = static_cast<u8>(count);
    std::memcpy(record + REVO_ARG1_AT, args[0], REVO_ARG + 1);
    std::memcpy(record + REVO_ARG2_AT, args[1], REVO_ARG + 1);
    be32_put(record + REVO_REPLY_AT, ops.bt_revo_handler(bt_result));
    ops.bt_revo_post(record);
    return SCI_OK;
}

void monitor_tapped(PortHandle *, u32, u32 length, const u8 *text) {
    sci_monitor_tap(reinterpret_cast<const char *>(text), length);
}

}  // namespace

void sci_set_monitor(u32 on) {
    g_monitor = on != 0 ? 1 : 0;
    PortHandle *sink = portmgr_port_handle(PORTMGR_PORT_SINK);
    if (sink == nullptr) {
        return;
    }
    if (g_monitor != 0) {
        sink_set_client(sink, 0, monitor_tapped);
        g_tapped = 1;
    } else if (g_tapped != 0) {
        sink_set_client(sink, 0, nullptr);
        g_tapped = 0;
    }
}
u32 sci_monitor_on(void) { return g_monitor; }

u32 sci_squeeze_text(const char *text, u32 length, char *out, u32 max) {
    u32 n = 0;
    bool in_run = false;
    for (u32 i = 0; i < length && n < max; ++i) {
        const char c = text[i];
        if (c == '\0' || c == '\r' || c == '\n') {
            if (!in_run) {
                out[n++] = '\0';
            }
            in_run = true;
            continue;
        }
        in_run = false;
        out[n++] = c;
    }
    return n;
}

// The tap runs in the PERS task, which registered it.
void sci_monitor_tap(const char *text, u32 length) {
    SciPortContext *context = sci_get_context();
    if (g_monitor == 0 || length == 0 || context == nullptr) {
        return;
    }
    char frame[2 + MONITOR_TEXT_MAX];
    frame[0] = '0';
    frame[1] = '9';
    const u32 n = sci_squeeze_text(text, length, frame + 2, MONITOR_TEXT_MAX);
    sci_send_frame(context, 'w', static_cast<u16>(n + 2), frame);
}

u32 sci_key_map(u32 number) {
    if (number >= 1 && number <= 37)
        return number;
    if (number >= 39 && number <= 43)
        return number - 1;
    if (number == 45)
        return 43;
    if (number >= 51 && number <= 68)
        return number - 7;
    if (number >= 69 && number <= 71)
        return number - 3;
    if (number >= 72 && number <= 75)
        return number - 10;
    if (number >= 76 && number <= KEY_NUMBER_MAX)
        return number - 7;
    return NO_KEY;
}

u32 sci_cmd_extended(SciPortContext *context, u16 length, const char *parameters) {
    if (g_monitor == 0 || context == nullptr) {
        return SCI_ERR_UNKNOWN;
    }
    u32 cls = 0;
    u32 sub = 0;
    if (length < 4 || !sci_dec(parameters, 2, &cls) || !sci_dec(parameters + 2, 2, &sub)) {
        return SCI_ERR_PARAM;
    }
    const char *data = parameters + 4;
    const u16 n = static_cast<u16>(length - 4u);
    const SciCommandOps &ops = sci_command_ops();
    switch (cls) {
    case 0:
        return sci_w_cp(context, sub, n, data);
    case 1:
        return w_cp(context, sub, n, data);
    case 2:
    case 3:
        if (!test_personality(WHAT_PACKET_TEST)) {
            return SCI_ERR_STATE;
        }
        return ops.packet_test != nullptr ? ops.packet_test(context, cls, sub, n, data)
                                          : SCI_ERR_UNKNOWN;
    case 4:
        return sci_w_capture(context, sub, n, data);
    case 5:
        if (!test_personality(WHAT_TEST_MODE)) {
            return SCI_ERR_STATE;
        }
        return sci_test_mode_select(sub);
    case 6:
        return w_keys(sub, n, data);
    case 8:
        return w_gps(sub, n, data);
    case 10:
        return w_stats(context, sub, n, data);
    case 11:
        return w_bt(context, sub, n, data);
    default:
        return SCI_ERR_PARAM;
    }
}

void sci_stats_register(u32 group, const SciStatsGroup *table) {
    if (group >= 1 && group <= SCI_STATS_GROUPS) {
        g_stats[group - 1] = table;
    }
}

void sci_ext_test_reset(void) {
    g_monitor = 0;
    g_tapped = 0;
    g_gps_started = 0;
    for (const SciStatsGroup *&table : g_stats) {
        table = nullptr;
    }
}
