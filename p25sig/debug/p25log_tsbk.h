// p25sig/debug/p25log_tsbk.h: the air-interface log's two TSBK tables: 64 on/off bytes each,
// indexed by the 6-bit opcode, outbound (OSP) and inbound (ISP), 1 = logged. They are kept
// together in NV item 85 (outbound first; default all on) and read from it on first use; each
// change is written back. The listings go to the console tagged 233 (outbound) and 234 (inbound).
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

constexpr u32 P25LOG_TSBK_NV_ITEM = 85;
constexpr u32 P25LOG_TSBK_OPCODES = 64;
constexpr u32 P25LOG_OSP_TAG = 233;
constexpr u32 P25LOG_ISP_TAG = 234;

// "TSBK OSP Logging:" / "TSBK ISP Logging:", then eight lines of eight "(%2d %d)" pairs.
void p25log_print_osp_filter(void);
void p25log_print_isp_filter(void);
void p25log_osp_all_off(void);
void p25log_osp_all_on(void);
void p25log_isp_all_off(void);
void p25log_isp_all_on(void);
// One opcode (0..63; the console checks it before the call, a larger one is fatal) on or off.
void p25log_osp_set(u32 opcode, u32 on);
void p25log_isp_set(u32 opcode, u32 on);
// 1 when a TSBK with this opcode (its low six bits) is logged in that direction.
u32 p25log_osp_logged(u32 opcode);
u32 p25log_isp_logged(u32 opcode);

// For tests: the tables are read from NV again on their next use.
void p25log_tsbk_reset_for_tests(void);
