// instrumentation/commands/sysman_ident.cpp
#include "instrumentation/commands/sysman_ident.h"

#include <cstdio>
#include <cstring>

#include "board/platform.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "console/console.h"
#include "ports/portmgr.h"
#include "runtime/identity.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/flash.h"
#include "storage/region1_layout.h"

namespace {

constexpr u32 FLASH_REGION_MARKERS = 1;

struct StatusRecord {
    u32 a, b, c;
    char digits[13];
    char prefix[3];
};
StatusRecord g_record;
void (*g_inhibit_set)(u32) = nullptr;

bool check(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply, u32 id) {
    if (command == nullptr || reply == nullptr || command->body.code != id) {
        evlog_record(SYSMAN_EVLOG_IDENT_RECORD, __builtin_return_address(0),
                     command != nullptr ? command->body.code : 0, id);
    }
    if (reply != nullptr) {
        reply->body.code = CMDARG_STATUS_DONE;
    }
    return command != nullptr && reply != nullptr;
}

bool has_argument(const ConsoleCommandMessage *command) {
    const CmdArg *arg = &command->body.arg;
    if (cmdarg_is_tag(arg, CMDARG_TAG_EMPTY) != 0) {
        return false;
    }
    return !(cmdarg_is_tag(arg, CMDARG_TAG_INT) != 0 && cmdarg_int_count(arg) == 0);
}

// The common start of a command without arguments; false when the handler is done.
bool no_argument(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply, u32 id) {
    if (!check(command, reply, id)) {
        return false;
    }
    if (has_argument(command)) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return false;
    }
    return true;
}

void answer_int(ConsoleCommandMessage *reply, u32 value) {
    cmdarg_init(&reply->body.arg, CMDARG_TAG_INT);
    cmdarg_int_append(&reply->body.arg, static_cast<s32>(value));
}

char digit(u8 code) {
    if (code <= 9) {
        return static_cast<char>('0' + code);
    }
    if (code <= 15) {
        return static_cast<char>('A' + code - 10);
    }
    return code == 16 ? '-' : '?';
}

u32 inhibit_counter(void) {
    u8 area[REGION1_INHIBIT_END - REGION1_INHIBIT_BASE];
    if (flash_read(FLASH_REGION_MARKERS, 0, REGION1_INHIBIT_BASE, sizeof area, area) == 0) {
        return 0;
    }
    return region1_inhibit_counter(area);
}

}  // namespace

void sysman_set_inhibit_op(void (*set)(u32 state)) { g_inhibit_set = set; }

void sysman_cmd_serial_number(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (no_argument(command, reply, 40)) {
        answer_int(reply, board_serial_number());
    }
}

void sysman_cmd_unit_identity(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (no_argument(command, reply, 41)) {
        answer_int(reply, db_unit_identity_word());
    }
}

void sysman_cmd_build_date(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!no_argument(command, reply, 42)) {
        return;
    }
    char date[BOARD_BUILD_DATE_BYTES];
    cmdarg_text_set(&reply->body.arg,
                    board_build_date(date) != 0 ? date : "No valid radio build date.");
}

void sysman_cmd_build_name(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (no_argument(command, reply, 43)) {
        cmdarg_text_set(&reply->body.arg, sys_get_build_name());
    }
}

void sysman_cmd_protocol_name(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (no_argument(command, reply, 52)) {
        cmdarg_text_set(&reply->body.arg, "P25");
    }
}

void sysman_cmd_word_zero(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (command == nullptr || reply == nullptr) {
        return;
    }
    reply->body.code = has_argument(command) ? CMDARG_STATUS_BAD_PARAMETERS : CMDARG_STATUS_DONE;
    if (reply->body.code == CMDARG_STATUS_DONE) {
        cmdarg_init(&reply->body.arg, CMDARG_TAG_WORD);
        cmdarg_word_append(&reply->body.arg, 0);
    }
}

void sysman_cmd_refuse(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (check(command, reply, 54)) {
        reply->body.code = CMDARG_STATUS_FAILED;
    }
}

void sysman_cmd_product_code(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (no_argument(command, reply, 55)) {
        cmdarg_text_set(&reply->body.arg, board_product_code());
    }
}

void sysman_unique_id_bytes(u64 number, u8 out[8]) {
    for (u32 w = 0; w < 4; ++w) {
        const u32 shift = 48 - 16 * w;  // the words from the most significant
        out[2 * w] = static_cast<u8>(number >> shift);
        out[2 * w + 1] = static_cast<u8>(number >> (shift + 8));
    }
}

void sysman_cmd_unique_id(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!check(command, reply, 56)) {
        return;
    }
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    if (has_argument(command)) {
        return;
    }
    u8 bytes[8];
    sysman_unique_id_bytes(flash_unique_id(), bytes);
    cmdarg_init(&reply->body.arg, CMDARG_TAG_BYTE);
    for (u8 b : bytes) {
        cmdarg_byte_append(&reply->body.arg, b);
    }
    reply->body.code = CMDARG_STATUS_DONE;
}

void sysman_cmd_device_table(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (command == nullptr || reply == nullptr) {
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Device Mac Type  Present\r%6u %3u %5s Y", 0u,
                  static_cast<unsigned>(board_platform_type()), "Zazed");
    cmdarg_reply_text(SYSMAN_CMD_DEVICE_TABLE, text);
    reply->body.code = CMDARG_STATUS_DONE;
}

void sysman_status_record_keep(const TaskMessage *message) {
    const u8 *m = reinterpret_cast<const u8 *>(message);
    if (message->length < 72) {
        return;
    }
    StatusRecord r{};
    std::memcpy(&r.a, m + 20, 4);
    std::memcpy(&r.b, m + 24, 4);
    std::memcpy(&r.c, m + 68, 4);
    const u32 np = m[56] <= 2 ? m[56] : 2;
    const u32 nd = m[57] <= 12 ? m[57] : 12;
    for (u32 i = 0; i < np; ++i) {
        r.prefix[i] = digit(m[28 + i]);
    }
    for (u32 i = 0; i < nd; ++i) {
        r.digits[i] = digit(m[30 + i]);
    }
    g_record = r;
}

void sysman_status_record_report(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!no_argument(command, reply, SYSMAN_CMD_STATUS_RECORD)) {
        return;
    }
    char text[64];  // a full record of large values does not fit the report's 33 bytes
    std::snprintf(text, sizeof text, " %d %s %s %d %d", static_cast<int>(g_record.c),
                  g_record.digits[0] != '\0' ? g_record.digits : "0",
                  g_record.prefix[0] != '\0' ? g_record.prefix : "0", static_cast<int>(g_record.b),
                  static_cast<int>(g_record.a));
    cmdarg_reply_text(SYSMAN_CMD_STATUS_RECORD, text);
    g_record = StatusRecord{};
}

void sysman_cmd_stun_status(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (command == nullptr || reply == nullptr) {
        return;
    }
    const u32 counter = inhibit_counter();
    char text[127];
    std::snprintf(text, sizeof text, "Stun/Kill Status\nSupported: %c\nStunned:   %c\nCycles:    %u\n",
                  'n', (counter & 1) != 0 ? 'y' : 'n', static_cast<unsigned>(counter));
    cmdarg_reply_text(SYSMAN_CMD_STUN_STATUS, text);
    reply->body.code = CMDARG_STATUS_DONE;
}

void sysman_cmd_stun(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (command == nullptr || reply == nullptr) {
        return;
    }
    const CmdArg *arg = &command->body.arg;
    const s32 action = cmdarg_is_tag(arg, CMDARG_TAG_INT) != 0 && cmdarg_int_count(arg) == 1
                           ? cmdarg_int_get(arg, 0)
                           : -1;
    bool ok = false;
    switch (action) {
    case 1:  // KILL
    case 3:  // ERASE
        evlog_record(SYSMAN_EVLOG_STUN, SYS_HERE(), static_cast<u32>(action), 0);
        break;  // no stun and kill support: nothing done
    case 4:
    case 5:
    case 6:
        evlog_record(SYSMAN_EVLOG_STUN, SYS_HERE(), static_cast<u32>(action), 0);
        if (g_inhibit_set != nullptr) {
            g_inhibit_set(static_cast<u32>(action - 4));
            ok = true;
        }
        break;
    default:
        break;  // STUN, REVIVE without support, and unknown values
    }
    cmdarg_reply_text(SYSMAN_CMD_STUN, ok ? "Operation succeeded" : "Operation failed");
    reply->body.code = CMDARG_STATUS_DONE;
}

namespace {

constexpr u32 kSpeedCodes[4] = {5, 7, 6, 11};
constexpr u32 SYSMAN_UART_PORT_LAST = 2;  // ports 0 to 2 are the UARTs
Timer *g_speed_timer = nullptr;

void port_speed_reply(void) {
    tmr_delete(&g_speed_timer);
    ConsoleCommandMessage *reply = cmdarg_reply_create(SYSMAN_CMD_PORT_SPEED);
    if (reply == nullptr) {
        evlog_record(SYSMAN_EVLOG_PORT_SPEED, SYS_HERE(), 1, 0);
        return;
    }
    reply->body.code = CMDARG_STATUS_DONE;
    con_post_reply(reply);
}

// In the port manager's task, once the port runs at the new speed.
void port_speed_done(u32, u32) {
    if (g_speed_timer != nullptr) {
        tmr_delete(&g_speed_timer);
    }
    g_speed_timer = tmr_create_callback([] { msg_post_call(TASK_PERS, [](void *) { port_speed_reply(); }); });
    if (tmr_is_valid(g_speed_timer) == 0) {
        evlog_record(SYSMAN_EVLOG_PORT_SPEED, SYS_HERE(), 0, 0);
        return;
    }
    tmr_start(g_speed_timer, SYSMAN_PORT_SPEED_REPLY_MS);
}

}  // namespace

void sysman_cmd_port_speed(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!check(command, reply, SYSMAN_CMD_PORT_SPEED)) {
        return;
    }
    const CmdArg *arg = &command->body.arg;
    const u32 port = portmgr_find_port(con_get_port());
    if (cmdarg_is_tag(arg, CMDARG_TAG_INT) == 0 || cmdarg_int_count(arg) != 1 ||
        cmdarg_int_in_range(arg, 0, 0, 3) == 0 || port == PORTMGR_NO_PORT) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    if (port > SYSMAN_UART_PORT_LAST || portmgr_port_service(port) > PORTMGR_SERVICE_MAX) {
        reply->body.code = CMDARG_STATUS_FAILED;  // a console on a network or pipe port: no speed
        return;
    }
    // The console's own service on its port (the port manager changes only its holder's port).
    portmgr_post_set_baud(port, portmgr_port_service(port), kSpeedCodes[cmdarg_int_get(arg, 0)],
                          port_speed_done);
    reply->last_part = 0;
    reply->body.code = CMDARG_STATUS_DONE;
}
