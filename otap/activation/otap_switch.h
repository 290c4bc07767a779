// otap/activation/otap_switch.h: the boot switch word, with which freshly activated software
// proves itself within a few starts, and the reset of the OTAP storage at FS_CLIENT's start.
//
// Boot switch word: a big-endian u32 in SPI flash directly after boot bank 2 (its own 64 KB
// sector), programmed by clearing bits, erased with its sector:
//   63 armed (before the databases are patched)   31 confirmed: the trial starts
//   2..31 trial in progress (each start halves it)  1 trial failed: rollback due
//   0 cleared: the software is accepted            any other value: no trial
// A read that fails gives OTAP_SWITCH_UNREADABLE. Every program and erase is read back: one that
// does not hold answers 0 (recorded), so the caller's failure path runs.
//
// Storage reset: when a staging status word is in state 10 or NV item 54 was never written, the
// FS_CLIENT start deletes every "ru/" file, forgets the pending activation request and response
// (NV 55, 56), writes NV 54 := 1, then (in DATABASE) erases the switch word, runs transition 4 on
// both kinds of status word and lifts the start-up inhibit.
//
// Calls: the boot hook from DATABASE's start-up; the storage check and wipe steps in FS_CLIENT,
// the wipe finish in DATABASE; the word's operations from FS_CLIENT or DATABASE.
#pragma once
#include "platform/types.h"

enum : u32 {
    OTAP_SWITCH_CLEARED = 0,
    OTAP_SWITCH_ROLLBACK = 1,
    OTAP_SWITCH_CONFIRMED = 31,
    OTAP_SWITCH_ARMED = 63,
    OTAP_SWITCH_UNREADABLE = 0xDEADBEEF,
};

// NV item 54: 1 once the OTAP storage has been initialised.
constexpr u32 OTAP_NV_STORAGE = 54;
constexpr u32 OTAP_NV_PENDING_REQUEST = 55;

// The prompt message to the PERS task (the storage check sends it; so does the activation engine).
constexpr u16 OTAP_MSG_PROMPT = 0x1D13;
constexpr u32 OTAP_PROMPT_BYTES = 16;

// Event lines (aux1, aux2).
enum : s32 {
    OTAP_SWITCH_EVLOG_WRITE = 20011,   // a program did not read back (wanted, read)
    OTAP_SWITCH_EVLOG_ERASE = 20012,   // an erase did not read back (address, read)
    OTAP_SWITCH_EVLOG_DELETE = 20014,  // a wipe delete failed (result, 0)
};

u32 otap_switch_address(void);
u32 otap_switch_read(void);
u32 otap_switch_write(u32 value);  // 1 when the word reads back as programmed; a value that
                                   // needs a cleared bit again erases the word first
u32 otap_switch_erase(void);       // 1 when the word reads back erased
u32 otap_switch_arm(void);
u32 otap_switch_confirm(void);  // a word other than 63: fatal
u32 otap_switch_clear(void);
bool otap_switch_trial(void);
bool otap_switch_rollback_due(void);
bool otap_switch_boot_hook(void);

void otap_post_start(void);
bool otap_start_inhibited(void);
void otap_storage_check(void);
void otap_storage_wipe_step(void);
void otap_storage_wipe_finish(void);
