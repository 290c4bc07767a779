// bluetooth/btspp_cmd.h: text commands of a device on the Bluetooth serial-port profile. A connected
// device may send short commands as plain bytes without framing; this module finds them in the
// connection's receive pipe and turns each into an indication or a remote event for the PERS
// task.
//
// The commands depend on the device's maker: the top three bytes of its address, printed as six
// upper-case hexadecimal characters, select a vendor entry of database 1 (record 0x1FA: kind 0
// default, 1 vendor with its prefix text), and the entry selects its group of commands (record
// 0x1FB, sorted by group key = entry index + 1: active or release form, text, action 0 to 5).
// The first vendor entry that matches wins; failing that the last default entry; failing that
// entry 0. While database 1 is not open no commands are loaded.
//
// Matching: the longest command text that the waiting bytes begin with wins (the earlier entry
// among equal lengths); its bytes are consumed and its action runs. When no command matches the
// first byte is dropped. Commands are not held across deliveries: a command split across two
// deliveries is dropped byte by byte.
//
// One connection at a time: a later load replaces the earlier one; bytes of any other address
// only drain that pipe.
//
// Calls: the Bluetooth application's task (btspp_cmd_receive is the pipe's consumer and never
// blocks: it only tries the consumer lock). Failures: an action above 5 is fatal (action, 0).
#pragma once
#include "BaseLibrary/bytepipe.h"
#include "platform/types.h"
#include "runtime/message.h"
#include "storage/db_image.h"

constexpr u32 BTSPP_TEXT_MAX = 30;
constexpr u32 BTSPP_INPUT_ID = 2;              // the timed-input id of the indication
constexpr MessageId BTSPP_MSG_INDICATION = 0x1D5D;
constexpr u32 BTSPP_INDICATION_BYTES = 20;
constexpr u32 BTSPP_HEADSET_FUNCTION = 5;      // feat_cfg_13b01_of(2) in headset mode
constexpr u32 BTSPP_ACTION_MAX = 5;

constexpr u32 BTSPP_FIELD_VENDOR_COUNT = db_field_id(1, 0xFA, 0xFF);
constexpr u32 BTSPP_FIELD_VENDOR_PREFIX = db_field_id(1, 0xFA, 0x02);
constexpr u32 BTSPP_FIELD_VENDOR_KIND = db_field_id(1, 0xFA, 0x03);
constexpr u32 BTSPP_FIELD_COMMAND_COUNT = db_field_id(1, 0xFB, 0xFF);
constexpr u32 BTSPP_FIELD_COMMAND_GROUP = db_field_id(1, 0xFB, 0x00);
constexpr u32 BTSPP_FIELD_COMMAND_FORM = db_field_id(1, 0xFB, 0x02);
constexpr u32 BTSPP_FIELD_COMMAND_TEXT = db_field_id(1, 0xFB, 0x03);
constexpr u32 BTSPP_FIELD_COMMAND_ACTION = db_field_id(1, 0xFB, 0x04);
enum : u32 { BTSPP_VENDOR_DEFAULT = 0, BTSPP_VENDOR_MATCH = 1 };

enum : s32 {
    BTSPP_EVLOG_ACTION = 5442,  // a programmed command's action above 5, ignored (action, flag)
};

// One command (36 bytes on the board).
struct BtTextCommand {
    u8 flag;                          // 1 the active form, 0 the release form
    char text[BTSPP_TEXT_MAX + 1];    // zero-terminated
    u32 action;                       // 0 to 5
};

void btspp_cmd_load(u32 high, u32 low);
void btspp_cmd_receive(u32 high, u32 low, BytePipe *pipe);
void btspp_cmd_end(u32 high, u32 low);
void btspp_cmd_reset(void);
u8 btspp_cmd_matched(void);
void btspp_cmd_refresh_mode(void);
void btspp_cmd_indicate(u8 flag);
void btspp_cmd_action(u32 action, u8 flag);
// The number of characters of text when data (length bytes) begins with all of them; else 0.
// An empty text gives 0.
u32 btspp_prefix_len(const u8 *data, u32 length, const char *text);
// The command (of count, borrowed) with the longest text that data (length bytes) begins with,
// the earlier one among equal lengths, and its length in *best_length; null (and 0) when none.
const BtTextCommand *btspp_best_command(const BtTextCommand *const *commands, u32 count,
                                        const u8 *data, u32 length, u32 *best_length);
// The vendor entry chosen for the address text (six characters or empty); -1 while database 1 is
// not open.
s32 btspp_vendor_entry(const char *address_text);
// The number of commands loaded for the connection.
u32 btspp_cmd_count(void);

// For tests: loads the commands (copied) for a connection, as btspp_cmd_load does from the
// configuration.
void btspp_cmd_load_for_tests(u32 high, u32 low, const BtTextCommand *commands, u32 count);
