// instrumentation/commands/sysman_ident.h: table A's identity commands (93 serial number, 94 unit
// identity word, 95 build date, 96 build name, 130 "P25", 131 [0], 132 always result 4, 133
// product code, 134 the flash's factory number, 503 the last status record of 0x0C37, 600 the
// device table) and the stun commands (519 status, 520 actions).
//
// Stun and kill are not supported in this build: "520 STUN", REVIVE, KILL and ERASE answer
// "Operation failed"; NO_STUN, TX_STUN and FULL_STUN set the radio's inhibit state through the
// registered operation. KILL, ERASE and the inhibit states leave an event. The stun state shown by 519 is the
// permanent-inhibit marker of flash region 1 (storage/region1_layout.h).
//
// Calls: the PERS task (table A's dispatcher); sysman_status_record_keep from the PERS task's
// message handler.
#pragma once
#include "console/cmdarg.h"
#include "runtime/message.h"

constexpr u32 SYSMAN_CMD_STATUS_RECORD = 173;
constexpr u32 SYSMAN_CMD_STUN_STATUS = 188;
constexpr u32 SYSMAN_CMD_STUN = 189;
constexpr u32 SYSMAN_CMD_DEVICE_TABLE = 198;

void sysman_cmd_serial_number(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sysman_cmd_unit_identity(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sysman_cmd_build_date(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sysman_cmd_build_name(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sysman_cmd_protocol_name(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sysman_cmd_word_zero(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sysman_cmd_refuse(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sysman_cmd_product_code(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sysman_cmd_unique_id(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sysman_cmd_device_table(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sysman_status_record_report(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sysman_status_record_keep(const TaskMessage *message);
void sysman_cmd_stun_status(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sysman_cmd_stun(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

// Command id 2 (console 11): the console port's speed, argument 0..3 for speed codes 5, 7, 6 and
// 11 through the port manager; the answer (result 0) comes 500 ms after the port manager has set
// it, so that it goes out at the new speed. A console on a port that is no UART answers result 4.
constexpr u32 SYSMAN_CMD_PORT_SPEED = 2;
constexpr u32 SYSMAN_PORT_SPEED_REPLY_MS = 500;
void sysman_cmd_port_speed(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

// The 8 bytes of a factory number as 134 sends them: four 16-bit words from the most
// significant, each low byte first.
void sysman_unique_id_bytes(u64 number, u8 out[8]);

// The radio's inhibit state (0 none, 1 transmit, 2 full), registered by the start-up wiring.
void sysman_set_inhibit_op(void (*set)(u32 state));

enum : s32 {
    SYSMAN_EVLOG_IDENT_RECORD = 18407,  // a missing record or another id (command, id)
    SYSMAN_EVLOG_STUN = 18408,          // 520 KILL, ERASE or an inhibit state ran (action, 0)
    SYSMAN_EVLOG_PORT_SPEED = 18409,    // the speed reply's timer or record could not be made (0, 0)
};
