// otap/sys_bank.h: the boot-image banks of the SPI flash and the bank controller.
//
// Three banks of equal size (layout in platform/regs/bank_ctl.h) hold boot images; the
// controller reports the address the processor was started from and takes a select sequence
// that names a bank's start address. The start-up check reads bank 0's trailer and settles the
// bank the system runs from.
//
// Waiting for the controller: a short busy-wait, then polls of the status register until it is
// not busy, at most SYS_BANK_POLL_LIMIT polls. A controller that stays busy is given up: the
// probe then reports no bank (select disabled, the running bank from the board input), a select
// sequence stops and answers SYS_BANK_NONE; either is recorded (SYS_BANK_EVLOG_STUCK).
//
// Bank 0's trailer mark: 1 a version text, 0xFF none. Any other value reads as no trailer and is
// recorded (SYS_BANK_EVLOG_BAD_MARK) once the event log is open (sys_bank_log_findings).
//
// Calls: sys_bank_init then sys_bank_check once each, from the start routine after the SPI flash
// driver's start, before the tasks exist; sys_bank_log_findings once the event log is open. The
// state is read-only afterwards, from any task.
#pragma once
#include "platform/types.h"

constexpr u32 SYS_BANK_COUNT = 3;
constexpr u32 SYS_BANK_TEXT_BYTES = 64;
constexpr u32 SYS_BANK_UNKNOWN = 0xFFFF;      // boot_bank until the start-up check has run
constexpr u32 SYS_BANK_NONE = 0xFFFFFFFF;     // a select the controller never finished
constexpr u32 SYS_BANK_SPIN_COUNTS = 101;
constexpr u32 SYS_BANK_POLL_LIMIT = 100000;
inline constexpr char SYS_BANK_MISSING[] = "Missing";

// The parallel-flash copy of the version text, read when bank 0 has no trailer.
constexpr u32 SYS_BANK_PFLASH_REGION = 5;
constexpr u32 SYS_BANK_PFLASH_OFFSET = 0x400A;

struct FlashBankDescriptor {
    void (*probe)(u32 *bank, u8 *flag);
    u32 (*select)(u32 bank);
    u32 bank_size;
    u32 bank_base[SYS_BANK_COUNT];
    const char *missing;
};

struct FlashBankState {
    const FlashBankDescriptor *descriptor;
    u32 probe_bank;
    u8 probe_flag;
    u8 select_enabled;
    char bank0_version[SYS_BANK_TEXT_BYTES];
    char pflash_version[SYS_BANK_TEXT_BYTES];
    u32 bank0_has_trailer;
    u32 boot_bank;
    u32 bad_mark;  // bank 0's trailer mark when it was neither 1 nor 0xFF, else 0
    u32 stuck;     // waits given up since the start
};

// Event lines (aux1, aux2).
enum : s32 {
    SYS_BANK_EVLOG_BAD_MARK = 13011,  // bank 0's trailer mark is neither 1 nor 0xFF (mark, 0)
    SYS_BANK_EVLOG_STUCK = 13012,     // the controller stayed busy (command, polls)
};

void sys_bank_init(void);
void sys_bank_check(void);
void sys_bank_log_findings(void);
u32 sys_flash_bank_size(void);
u32 sys_flash_bank_base(u32 bank);  // bank above 2: fatal
u32 sys_bank_probe_result(void);
u32 sys_boot_bank(void);
const FlashBankState *sys_bank_state(void);
const FlashBankDescriptor *sys_bank_descriptor(void);
