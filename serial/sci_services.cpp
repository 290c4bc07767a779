// serial/sci_services.cpp
#include "serial/sci_services.h"

#include <cstdio>
#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/bootargs.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/config_write.h"
#include "storage/loader.h"

namespace {

constexpr u32 ALIAS_MAX = 33;
constexpr u32 SUPP_TEXT_MAX = 47;
constexpr u32 F_RECORD_VALUE = 0x1DF06;
constexpr u32 F_PROFILE_ENTRY = 0x10701;
constexpr u32 F_NETWORK_INDEX = 0x10518;
constexpr u32 F_OWN_UNIT_ID = 0x1C801;
constexpr MessageId MSG_TEST_VALUE_0 = 0x1440;
constexpr MessageId MSG_TEST_VALUE_2 = 0x1441;
constexpr MessageId MSG_TEST_VALUE_1 = 0x1442;
constexpr char TEST_PERSONALITY = '%';

// What is recorded with the test-only events.
enum : u32 { WHAT_CAPTURE = 1, WHAT_UNIT_ID = 2 };

SciServiceOps g_ops{};
u32 g_raw_reports = 0;
u16 g_capture_users[8] = {};  // kinds 0, 1, 2 and 7: the directions switched on (bit 0 rx, 1 tx)

bool test_personality(u32 what) {
    if (sys_boot_mode_char() != TEST_PERSONALITY) {
        evlog_record_input(SCI_EVLOG_TEST_ONLY, SYS_HERE(), what, 0);
        return false;
    }
    evlog_record_input(SCI_EVLOG_TEST_USED, SYS_HERE(), what, 0);
    return true;
}

// Exactly n decimal digits; false on any other character or an empty text.
bool parse_dec(const char *text, u32 n, u32 *out) {
    if (n == 0 || n > 9) {
        return false;
    }
    u32 v = 0;
    for (u32 i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        v = v * 10 + static_cast<u32>(text[i] - '0');
    }
    *out = v;
    return true;
}

// An unsigned decimal number at *p (at least one digit, at most 10 and no overflow); advances *p.
bool take_number(const char **p, const char *end, u32 *out) {
    u64 v = 0;
    const char *q = *p;
    while (q < end && *q >= '0' && *q <= '9' && q - *p < 10) {
        v = v * 10 + static_cast<u64>(*q - '0');
        ++q;
    }
    if (q == *p || v > 0xFFFFFFFFull || (q < end && *q >= '0' && *q <= '9')) {
        return false;
    }
    *out = static_cast<u32>(v);
    *p = q;
    return true;
}

void send_text(SciPortContext *context, u8 ident, const char *text, u32 n) {
    sci_send_frame(context, ident, static_cast<u16>(n), text);
}

void post_u16(MessageId id, u16 value) {
    alignas(8) u8 m[12] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = id;
    head->kind = MSG_KIND_INLINE;
    std::memcpy(m + 8, &value, sizeof value);
    msg_send_copy(TASK_PERS, head);
}
void post_u32(MessageId id, u32 value) {
    alignas(8) u8 m[12] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = id;
    head->kind = MSG_KIND_INLINE;
    std::memcpy(m + 8, &value, sizeof value);
    msg_send_copy(TASK_PERS, head);
}

u32 capture_slot(u32 kind) { return kind == 7 ? 3 : kind; }

}  // namespace

void sci_set_service_ops(const SciServiceOps &ops) { g_ops = ops; }

u32 sci_capture_octets(u32 kind) {
    switch (kind) {
    case 0: return 15;
    case 1: return 11;
    case 2: return 14;
    case 4: case 6: case 7: return 12;
    case 5: return 18;
    default: return 0;
    }
}

void sci_send_capture_record(u32 kind, u32 direction, const u8 *octets, u32 count) {
    SciPortContext *context = sci_get_context();
    if (context == nullptr) {
        return;
    }
    char text[8 + 2 * 18 + 1];
    if (kind == 3) {
        // Kind 3 carries its fixed text and no octets.
        char t[64];
        const int n = std::snprintf(t, sizeof t, "0006%01u%01u, It does not contain any octets",
                                    kind % 10, direction % 10);
        send_text(context, 'w', t, static_cast<u32>(n));
        return;
    }
    int n = std::snprintf(text, sizeof text, "0006%01u%01u", kind % 10, direction % 10);
    const u32 want = sci_capture_octets(kind);
    for (u32 i = 0; i < want && i < count; ++i) {
        n += std::snprintf(text + n, sizeof text - static_cast<u32>(n), "%02x", octets[i]);
    }
    send_text(context, 'w', text, static_cast<u32>(n));
}

u32 sci_capture_switch(u32 on, u32 kind, u32 direction) {
    if (kind != 0 && kind != 1 && kind != 2 && kind != 7) {
        return SCI_ERR_UNKNOWN;
    }
    if (direction > 2) {
        return SCI_ERR_PARAM;
    }
    if (!test_personality(WHAT_CAPTURE)) {
        return SCI_ERR_STATE;
    }
    const u32 rx = direction != 2 ? 1 : 0;
    const u32 tx = direction != 1 ? 1 : 0;
    u16 &users = g_capture_users[capture_slot(kind)];
    if (g_ops.capture == nullptr || !g_ops.capture(kind, rx, tx, on)) {
        evlog_record(SCI_EVLOG_CAPTURE_FAILED, SYS_HERE(), kind, on);
        return SCI_ERR_UNKNOWN;
    }
    const u16 bits = static_cast<u16>(rx | tx << 1);
    users = on != 0 ? static_cast<u16>(users | bits) : static_cast<u16>(users & ~bits);
    return SCI_OK;
}

u32 sci_w_capture(SciPortContext *context, u32 sub, u16 length, const char *data) {
    (void)context;
    switch (sub) {
    case 0: return sci_test_switch(4, 1, length, data);
    case 1: return sci_crc_report_switch(length, data);
    case 2: {
        if (length != 3) {
            return SCI_ERR_PARAM;
        }
        u32 d[3];
        for (u32 i = 0; i < 3; ++i) {
            const char c = data[i];
            d[i] = c >= '0' && c <= '9' ? static_cast<u32>(c - '0')
                   : c >= 'A' && c <= 'F' ? static_cast<u32>(c - 'A' + 10)
                   : c >= 'a' && c <= 'f' ? static_cast<u32>(c - 'a' + 10)
                                          : 16;
        }
        if (d[0] > 1 || (d[1] > 11 && d[1] != 15) || d[2] > 2) {
            return SCI_ERR_PARAM;
        }
        return sci_capture_switch(d[0], d[1], d[2]);
    }
    default: return SCI_ERR_PARAM;
    }
}

void sci_send_alias_record(SciPortContext *context) {
    char text[4 + ALIAS_MAX + 1] = "0805";
    u32 n = 0;
    if (g_ops.own_alias != nullptr) {
        char alias[ALIAS_MAX + 1] = {};
        g_ops.own_alias(alias, sizeof alias, &n);
        n = n < ALIAS_MAX ? n : ALIAS_MAX;
        std::memcpy(text + 4, alias, n);
    }
    send_text(context, 'q', text, 4 + n);
}

namespace {
// The 'q' record of the site's system id (0802) or WACN (0803), in decimal.
void send_site_record(SciPortContext *context, bool wacn_record) {
    u32 system_id = 0;
    u32 wacn = 0;
    if (g_ops.site_ids != nullptr) {
        g_ops.site_ids(&system_id, &wacn);
    }
    char text[24];
    const int n = std::snprintf(text, sizeof text, wacn_record ? "0803%u" : "0802%u",
                                wacn_record ? wacn : system_id);
    send_text(context, 'q', text, static_cast<u32>(n));
}
}  // namespace

void sci_send_system_id_record(SciPortContext *context) { send_site_record(context, false); }

void sci_send_wacn_record(SciPortContext *context) { send_site_record(context, true); }

u32 sci_send_config_record(SciPortContext *context) {
    if (!db_initialised() || !db_is_open(1) || db_record_count(nullptr, F_RECORD_VALUE) == 0 ||
        db_field_element_count(nullptr, F_RECORD_VALUE, 0) == 0) {
        return SCI_ERR_PARAM;
    }
    const u32 v = db_read_field(nullptr, F_RECORD_VALUE, 0, 0, 16, false, false) & 0xFFFF;
    char text[16];
    const int n = std::snprintf(text, sizeof text, "0806%u", v);
    send_text(context, 'q', text, static_cast<u32>(n));
    return SCI_OK;
}

void sci_raw_rx_report(u32 value) {
    SciPortContext *context = sci_get_context();
    if (context == nullptr || g_raw_reports == 0) {
        return;
    }
    char text[16];
    const int n = std::snprintf(text, sizeof text, "MRx:%1d\r", static_cast<int>(value));
    sci_write_raw(context, text, static_cast<u16>(n));
}

u32 sci_crc_report_switch(u16 length, const char *text) {
    if (length != 1 || (text[0] != '0' && text[0] != '1')) {
        return SCI_ERR_PARAM;
    }
    if (g_ops.crc_reports != nullptr) {
        g_ops.crc_reports(text[0] == '1' ? 1 : 0);
    }
    return SCI_OK;
}

void sci_crc_report(u32 event, u32 value, u32 block) {
    SciPortContext *context = sci_get_context();
    if (context == nullptr) {
        return;
    }
    char text[32];
    int n = 0;
    switch (event) {
    case 0: n = std::snprintf(text, sizeof text, "HdrCRC[%hhu]\r", static_cast<u8>(value)); break;
    case 1:
        n = std::snprintf(text, sizeof text, "block%huCRC[%hhu]\r", static_cast<u16>(block),
                          static_cast<u8>(value));
        break;
    case 2: n = std::snprintf(text, sizeof text, "packetCRC[%1d]\r", static_cast<int>(value)); break;
    case 3: n = std::snprintf(text, sizeof text, "blockCount %hu\r", static_cast<u16>(value)); break;
    default: return;
    }
    sci_write_raw(context, text, static_cast<u16>(n));
}

u32 sci_test_switch(u32 type, u32 kind, u16 length, const char *text) {
    if (type == 4 && kind == 1) {
        if (length != 1 || (text[0] != '0' && text[0] != '1')) {
            return SCI_ERR_PARAM;
        }
        g_raw_reports = text[0] == '1' ? 1 : 0;
        if (g_ops.raw_report_switch != nullptr) {
            g_ops.raw_report_switch(g_raw_reports);
        }
        return SCI_OK;
    }
    if (type == 7 && kind == 3) {
        if (length != 3) {
            return SCI_ERR_PARAM;
        }
        u32 f[3];
        for (u32 i = 0; i < 3; ++i) {
            if (text[i] != '0' && text[i] != '1') {
                return SCI_ERR_PARAM;
            }
            f[i] = text[i] == '1' ? 1 : 0;
        }
        if (g_ops.receive_test_flags != nullptr) {
            g_ops.receive_test_flags(f[0], f[1], f[2]);
        }
        return SCI_OK;
    }
    return SCI_ERR_UNKNOWN;
}

u32 sci_emergency_state(void) { return g_ops.emergency_on != nullptr ? g_ops.emergency_on() : 0; }

u32 sci_test_mode_select(u32 value) {
    if (value > 1) {
        return SCI_ERR_PARAM;
    }
    if (g_ops.test_mode_start != nullptr) {
        g_ops.test_mode_start(value);
    }
    return SCI_OK;
}

u32 sci_post_supp_service(u32 type, u32 unit, u32 value) {
    if (unit > SCI_UNIT_MAX) {
        return SCI_ERR_STATE;
    }
    if (((type >= 2 && type <= 10) || type == 16) &&
        (g_ops.service_enabled == nullptr || g_ops.service_enabled(type) == 0)) {
        return SCI_ERR_STATE;
    }
    alignas(8) u8 m[32] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = SCI_MSG_SUPP_SERVICE;
    head->kind = MSG_KIND_INLINE;
    m[8] = board_local_platform();
    m[9] = 1;
    std::memcpy(m + 12, &type, 4);
    const u16 selection = g_ops.active_selection != nullptr ? g_ops.active_selection() : 0;
    std::memcpy(m + 16, &selection, 2);
    std::memcpy(m + 20, &unit, 4);
    const u16 v = static_cast<u16>(value);
    std::memcpy(m + 26, &v, 2);
    msg_send_copy(TASK_PERS, head);
    return SCI_OK;
}

u32 sci_supp_service_text(u16 length, const char *text) {
    if (length == 0 || length > SUPP_TEXT_MAX || text[0] != '6') {
        return SCI_ERR_PARAM;
    }
    const char *p = text + 1;
    const char *end = text + length;
    u32 service = 0;
    u32 unit = 0;
    u32 value = 0;
    if (!take_number(&p, end, &service) || p >= end || *p++ != ',' ||
        !take_number(&p, end, &unit) || p >= end || *p++ != ',' ||
        !take_number(&p, end, &value) || p != end) {
        return SCI_ERR_PARAM;
    }
    if (unit > SCI_UNIT_MAX) {
        return SCI_ERR_STATE;
    }
    static constexpr u32 kType[10] = {0, 5, 3, 9, 10, 4, 0, 7, 0, 6};  // by service 1..9
    switch (service) {
    case 5:
        if (value > 60) {
            return SCI_ERR_PARAM;
        }
        return sci_post_supp_service(kType[service], unit, value);
    case 1: case 2: case 3: case 4: case 7: case 9:
        return sci_post_supp_service(kType[service], unit, value);
    case 6:
    case 8: {
        const u32 direct = service == 6 ? 2 : 8;
        if (g_ops.service_enabled == nullptr || g_ops.service_enabled(direct) == 0) {
            return SCI_ERR_STATE;
        }
        if (g_ops.direct_request != nullptr) {
            g_ops.direct_request(direct, unit);
        }
        return SCI_OK;
    }
    default: return SCI_ERR_PARAM;
    }
}

u32 sci_group_select_text(u16 length, const char *text) {
    if (g_ops.group_select_allowed == nullptr || !g_ops.group_select_allowed()) {
        return SCI_ERR_STATE;
    }
    u32 group = 0;
    if (length < 2 || text[0] != '0' || !parse_dec(text + 1, length - 1u, &group) ||
        group > 0xFFFF) {
        return SCI_ERR_PARAM;
    }
    if (g_ops.select_group_now != nullptr) {
        g_ops.select_group_now(group);
    }
    return SCI_OK;
}

u32 sci_post_test_value(u16 length, const char *text) {
    if (length < 2) {
        return SCI_ERR_PARAM;
    }
    u32 value = 0;
    if (text[0] < '0' || text[0] > '9' || !parse_dec(text + 1, length - 1u, &value)) {
        return SCI_ERR_PARAM;
    }
    switch (text[0]) {
    case '0':
        if (value > 63) {
            return SCI_ERR_PARAM;
        }
        post_u16(MSG_TEST_VALUE_0, static_cast<u16>(value));
        return SCI_OK;
    case '1': post_u32(MSG_TEST_VALUE_1, value); return SCI_OK;
    case '2':
        if (value > 1) {
            return SCI_ERR_PARAM;
        }
        post_u16(MSG_TEST_VALUE_2, static_cast<u16>(value));
        return SCI_OK;
    default: return SCI_ERR_STATE;
    }
}

void sci_restart_loader(void) { sys_restart(); }

u32 sci_set_unit_id_text(SciPortContext *context, u16 digits, const char *text) {
    (void)context;
    u32 number = 0;
    if (!parse_dec(text, digits, &number)) {
        return SCI_ERR_PARAM;
    }
    if (!test_personality(WHAT_UNIT_ID)) {
        return SCI_ERR_STATE;
    }
    SciDataStatus status{};
    if (g_ops.data_status == nullptr || !g_ops.data_status(&status)) {
        return SCI_ERR_STATE;
    }
    if (status.kind_flag != 0 || status.not_ready != 0) {
        return SCI_ERR_BUSY;
    }
    const u32 entry = db_read_field(nullptr, F_PROFILE_ENTRY, static_cast<u16>(status.profile), 0,
                                    32, false, false);
    const u32 index = db_read_field(nullptr, F_NETWORK_INDEX, static_cast<u16>(entry), 0, 32,
                                    false, false);
    DbWriter *writer = nullptr;
    if (db_begin_update(1, &writer, true) != 0) {
        return SCI_ERR_STATE;
    }
    db_write_field(writer, F_OWN_UNIT_ID, static_cast<u16>(index), 0, 32, number);
    if (db_wait_write(writer) != 0) {
        db_abort_update(&writer);
        return SCI_ERR_STATE;
    }
    // The radio restarts with the new unit id once it is on flash.
    db_commit_update(&writer, [](void *) { sys_restart(); }, nullptr);
    return SCI_OK;
}

namespace {

constexpr u32 F_KEY_NAME_INDEX = 0x1DE00, F_KEY_REFERENCE = 0x1DE01, F_NAME_TABLE = 0x14900;
constexpr u32 KEY_NAME_MAX = 12;
constexpr MessageId MSG_UI_REQUEST = 0x1C5B;
constexpr MessageId MSG_KEY_SELECT = 0x2808;
constexpr u32 UI_REQUEST_KEY = 13;

bool key_config_open(void) { return db_initialised() && db_is_open(1); }

u16 key_record_count(void) {
    return key_config_open() ? db_record_count(nullptr, F_KEY_REFERENCE) : 0;
}

u32 key_field(u32 id, u16 index) {
    if (db_record_count(nullptr, id) <= index || db_field_element_count(nullptr, id, index) == 0) {
        return 0;
    }
    return db_read_field(nullptr, id, index, 0, 32, false, false);
}

void key_frame(SciPortContext *context, const char *text, u32 n) {
    send_text(context, 'k', text, n);
    sci_send_prompt(context);
}

// UI request 13 (0x1C5B, 24 bytes): node bytes platform, 0, platform, sub; request code, value.
void post_key_ui_request(u32 value) {
    alignas(8) u8 m[24] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = MSG_UI_REQUEST;
    head->kind = MSG_KIND_INLINE;
    m[8] = board_local_platform();
    m[10] = board_local_platform();
    m[11] = board_local_sub_id();
    be32_put(m + 12, UI_REQUEST_KEY);
    be32_put(m + 16, value);
    msg_send_copy(TASK_PERS, head);
}

// The key selection 0x2808 (16 bytes): node bytes 3, 1, platform, sub; u16 entry index, byte 1.
void post_key_select(u16 index) {
    alignas(8) u8 m[16] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = MSG_KEY_SELECT;
    head->kind = MSG_KIND_INLINE;
    m[8] = 3;
    m[9] = 1;
    m[10] = board_local_platform();
    m[11] = board_local_sub_id();
    std::memcpy(m + 12, &index, sizeof index);
    m[14] = 1;
    msg_send_copy(TASK_PERS, head);
}

void send_key_list(SciPortContext *context) {
    key_frame(context, "0", 1);
    const u16 count = key_record_count();
    for (u16 i = 0; i < count; ++i) {
        char text[1 + 5 + KEY_NAME_MAX + 1];
        int n = std::snprintf(text, sizeof text, "1%05u",
                              static_cast<unsigned>(key_field(F_KEY_REFERENCE, i) % 100000));
        const u32 name_index = key_field(F_KEY_NAME_INDEX, i);
        if (name_index != 0 && name_index < db_record_count(nullptr, F_NAME_TABLE)) {
            char name[KEY_NAME_MAX + 1] = {};
            const u16 got = db_read_string(nullptr, F_NAME_TABLE, static_cast<u16>(name_index),
                                           KEY_NAME_MAX, 0, name, false);
            std::memcpy(text + n, name, got);
            n += got;
        }
        key_frame(context, text, static_cast<u32>(n));
    }
    key_frame(context, count != 0 ? "F0" : "F1", 2);
}

}  // namespace

u32 sci_key_request_text(SciPortContext *context, u16 digits, const char *text) {
    if (digits == 0) {
        return SCI_ERR_PARAM;
    }
    u32 number = 0;
    if (digits > 1 && !parse_dec(text + 1, static_cast<u32>(digits - 1), &number)) {
        return SCI_ERR_PARAM;
    }
    switch (text[0]) {
    case '0':
        if (number > 1) {
            return SCI_ERR_PARAM;
        }
        post_key_ui_request(number == 0 ? 1 : 0);
        return SCI_OK;
    case '1':
        if (context != nullptr) {
            send_key_list(context);
        }
        return SCI_OK;
    case '2': {
        if (number < 1 || number > 0xFFFF) {
            return SCI_ERR_PARAM;
        }
        const u16 count = key_record_count();
        for (u16 i = 0; i < count; ++i) {
            if (key_field(F_KEY_REFERENCE, i) == number) {
                post_key_select(i);
            }
        }
        return SCI_OK;
    }
    default:
        return SCI_ERR_PARAM;
    }
}

u32 sci_raw_report_on(void) { return g_raw_reports; }

void sci_services_test_reset(void) {
    g_raw_reports = 0;
    std::memset(g_capture_users, 0, sizeof g_capture_users);
}
