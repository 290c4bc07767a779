// p25sig/debug/p25log_tsbk.h: the air-interface log's class filter and its two TSBK tables: 64 on/off bytes each,
// indexed by the 6-bit opcode, outbound (OSP) and inbound (ISP), 1 = logged. They are kept
// together in NV item 85 (outbound first; default all on) and read from it on first use; a
// change is written back at once, or within the minute after the item's last write, and at
// power-down (p25log_tsbk_flush, a deferred writer). The listings go to the console tagged 233
// (outbound) and 234 (inbound).
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

constexpr u32 P25LOG_TSBK_NV_ITEM = 85;
constexpr u32 P25LOG_TSBK_OPCODES = 64;
constexpr u32 P25LOG_OSP_TAG = 233;
constexpr u32 P25LOG_ISP_TAG = 234;

// "TSBK OSP Logging:" / "TSBK ISP Logging:", then eight lines of eight "(%2d %d)" pairs.
void p25log_show_osp(void);
void p25log_show_isp(void);
void p25log_osp_all(u32 on);  // 0 all off, else all on
void p25log_isp_all(u32 on);
// One opcode on or off: 1 when set and saved; an opcode above 63 changes nothing, is recorded
// (event 6250) and gives 0.
u32 p25log_set_osp(u32 opcode, u32 on);
u32 p25log_set_isp(u32 opcode, u32 on);
enum : s32 {
    P25LOG_EVLOG_OPCODE_RANGE = 6250,  // a TSBK table opcode above 63 (opcode, 1 inbound)
};
// 1 when a TSBK with this opcode (its low six bits) is logged in that direction.
u32 p25log_osp_logged(u32 opcode);
u32 p25log_isp_logged(u32 opcode);

// The class filter: 13 classes, class n in byte n - 1 of NV item 34's 20-byte image (default
// all on), read on first use, a change written back as the TSBK tables' are. Its listing goes to the console tagged
// 202: "Logging Filter:", then " 1:On  (Voice Blocks)" .. "13:Off (Channel Info)".
constexpr u32 P25LOG_FILTER_NV_ITEM = 34;
constexpr u32 P25LOG_FILTER_NV_BYTES = 20;
constexpr u32 P25LOG_CLASSES = 13;
constexpr u32 P25LOG_FILTER_TAG = 202;
void p25log_show_filter(void);
void p25log_filter_all_off(void);
void p25log_filter_all_on(void);
// 1 when the class (1..13) is set and saved, else 0 and nothing changes.
u32 p25log_set_class(u8 klass, u32 on);
u32 p25log_filter_on(u32 klass);  // 0 for a class outside 1..13

// Writes a change of the tables or the filter still held (registered with the deferred writers).
void p25log_tsbk_flush(void);

// For tests: the tables and the filter are read from NV again on their next use, as at a start
// (a change still held is dropped).
void p25log_tsbk_reset_for_tests(void);
