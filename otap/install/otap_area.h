// otap/install/otap_area.h: the image areas with their two copies, the bank status words that
// this system and the boot loader agree on, and the state files of the long flash jobs.
//
// Areas (side 0 the active copy, side 1 the staging copy that installs fill):
//   0  boot image         bank size - 4   boot banks 1 and 2 (SPI)   sides by otap_boot_bank_active
//   1  application image  0x540000        0x580000 / 0xAC0000 (SPI)  sides by the board input
//                                                                    (board control bit 15)
//   2  parallel-flash image 0x40000       flash region 8 / region 9  offsets from the region start
// Reads and writes that do not lie wholly inside the area fail (0) and touch nothing. A write
// always goes to side 1 and never erases; every program is read back, and a copy that does not
// hold what was written fails the write (0).
//
// Status words, u16 big-endian, only bits 9-0 count. Kind 1: the boot banks, at the start of the
// last 4 bytes of each bank. Kind 0: regions 8 and 9, at (block size - 4) of the region's last
// block. The state is 10 minus the number of consecutive set bits from bit 9 down: erased is 0,
// a clear bit 9 is 10, clearing bit k under set bits 9..k+1 gives k + 1. Programming only raises
// a state; only an erase brings it back to 0. A mark is read back: a word that does not hold
// what was programmed fails the mark (0, recorded).
//
// Transitions (otap_bank_transition; clear bit k of the word):
//   op 0  staging state 1          active bit 7, then staging bit 1
//   op 1  active state 4, 5 or 6   active bit 6, then staging bit 7
//   op 2  staging state 7 or 8     active bit 8
//   op 3  always                   staging bit 8
//   op 4  staging state 10         erase the staging word's erase unit, then staging bit 8
// A transition whose condition does not hold changes nothing and answers 0, as does one whose
// mark or erase fails.
//
// Active boot bank (remembered from the first call): A, B the states of banks 1 and 2, P: region 8
// or 9 in state 1. The first rule that holds: A = 3 bank 1; B = 3 bank 2; A = 2 and not P bank 1;
// B = 2 and not P bank 2; for s = 4..8: A = s bank 1, else B = s bank 2; otherwise bank 1. The
// supervisor's boot loader boots by the same rules (docs/design.md, "Boot loader policy").
//
// State files ("ru/t/<name>"): the bytes of a job's progress. Open creates a missing or empty
// file with the caller's initial bytes, or reads the stored bytes into them (the job resumes).
// Save writes at most once every 10 s (a save sooner completes at once with 1); the completion
// runs in the FILESYSTEM task with 1 for a written file. Close deletes the file.
//
// Calls: area and status operations in the calling task (FS_CLIENT, or DATABASE for erases);
// state files from FS_CLIENT (open and close wait for the FILESYSTEM task).
#pragma once
#include "platform/types.h"

enum : u32 {
    OTAP_AREA_BOOT = 0,
    OTAP_AREA_APP = 1,
    OTAP_AREA_PFLASH = 2,
    OTAP_AREA_COUNT = 3,
};
enum : u32 {
    OTAP_STATUS_PFLASH = 0,  // regions 8 and 9
    OTAP_STATUS_SPI = 1,     // boot banks 1 and 2
};
constexpr u32 OTAP_APP_AREA_BYTES = 0x540000;
constexpr u32 OTAP_PFLASH_AREA_BYTES = 0x40000;
constexpr u32 OTAP_STATE_SAVE_MS = 10000;
constexpr u32 OTAP_TRANSITION_OPS = 5;

// Event lines (aux1, aux2).
enum : s32 {
    OTAP_AREA_EVLOG_MARK = 14011,        // a status mark failed (kind << 8 | side, bits)
    OTAP_AREA_EVLOG_OP = 14012,          // a transition op above 4 (kind, op)
    OTAP_AREA_EVLOG_ERASE = 14013,       // an erase of a status word failed (kind, address)
    OTAP_AREA_EVLOG_WRITE = 14014,       // an area write did not read back (area, offset)
    OTAP_AREA_EVLOG_NO_FILE = 14015,     // a save of a state file without its file (0, 0)
    OTAP_AREA_EVLOG_SAVE = 14016,        // a state file's write failed (result, 0)
};

u32 otap_area_size(u32 area);
u32 otap_area_base(u32 area, u32 side);
u32 otap_area_on_spi(u32 area);
u32 otap_area_region(u32 side);
u32 otap_area_read(u32 side, u32 area, u32 offset, void *buffer, u32 length);
u32 otap_area_write(u32 area, u32 offset, const void *data, u32 length);
u32 otap_area_address(u32 area);
u32 otap_area_trailer_offset(u32 area);

u16 otap_status_read(u32 kind, u32 side);
u32 otap_status_mark(u32 kind, u32 side, u16 bits);
u32 otap_status_decode(u16 value);
bool otap_staging_state_is_1(u32 kind);
bool otap_staging_state_7_or_8(u32 kind);
bool otap_active_state_4_to_6(u32 kind);
bool otap_staging_state_is_10(u32 kind);
bool otap_flash_status_is_one(void);
u32 otap_bank_transition(u32 kind, u32 op);
u32 otap_boot_bank_active(void);
// The rules above on given states (the boot loader's reading too): 0 bank 1, 1 bank 2.
u32 otap_boot_bank_choose(u32 state_a, u32 state_b, bool flash_state_1);

struct OtapStateFile;
using OtapStateDone = void (*)(u32 ok);
OtapStateFile *otap_state_file_open(const char *path, void *value, u32 size,
                                    OtapStateDone completion);
void otap_state_file_save(OtapStateFile *file, const void *value, u32 size);
bool otap_state_file_close(OtapStateFile **file);
