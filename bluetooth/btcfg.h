// bluetooth/btcfg.h: the Bluetooth settings report: the PERS task answers the user interface's
// request 0x1D08 with message 0x1D09, which carries the configured Bluetooth mode.
//
// Message 0x1D09, 24 bytes to the PERS task: platform code at 8 and 10, 0 at 9 and 11, u32 word
// at 12, u32 value at 16, u32 Bluetooth mode at 20: field 0x1F304 of database 1 (8 bits) when it
// is 1 or 2, otherwise 0. While database 1 is not open the mode is 0 (off).
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "storage/db_image.h"

constexpr MessageId BTCFG_MSG_REQUEST = 0x1D08;
constexpr MessageId BTCFG_MSG_REPORT = 0x1D09;
constexpr u32 BTCFG_REPORT_BYTES = 24;
constexpr u32 BTCFG_FIELD_MODE = db_field_id(1, 0xF3, 0x04);

// Message 0x1D08 (not read): btcfg_report_cb(1, 0).
void btcfg_handle_request(const TaskMessage *message);
void btcfg_report_cb(u32 value, u32 ignored);
void btcfg_post_report(u32 value, u32 word);
// The report as btcfg_post_report sends it (kind 0x7E), into out.
void btcfg_build_report(u32 value, u32 word, u8 out[BTCFG_REPORT_BYTES]);
// The Bluetooth mode as the report carries it (0, 1 or 2).
u32 btcfg_mode(void);
