// otap/install/otap_jobs.h: the three long flash jobs that prepare a staging copy: erase it,
// copy the active copy into it, and verify an image written into it against its trailer.
//
// Each job runs as a chain of short steps posted to the FS_CLIENT task (1,024 bytes per copy
// step, 128 bytes per verify step, one erase unit per erase step); the erases themselves run in
// the DATABASE task, one at a time, each answered by a posted result. The copy and the erase
// keep their progress in a state file ("ru/t/copy_state": u32 offset; "ru/t/erase_state":
// u32 mode, position, end; big-endian), so a restart resumes them; the file exists exactly as
// long as the job. Only one job of each kind runs at a time.
//
// Erase which 0: the blocks of flash region 9 (mode 0), then the staging application bank
// (mode 1), then region 9's status word to state 1. Which 1: the staging boot bank, then its
// status word to state 1. Every erased SPI sector is read back.
//
// Image trailer (OTAP_TRAILER_BYTES at the area's trailer offset of the staging copy): the marker
// "*/iBbbEl", a NUL-terminated version text from byte 10 that ends within words 0-10, the next
// word the address of the segment table (in the image's address space; its word index in the
// trailer at most 47), entries {u32 length in words, u32 start address, u32 seed} until a length
// of 0, at most 5. A segment is correct when its seed plus the sum of its big-endian words is
// 0xFFFFFFFF (mod 2^32). A segment must start at or after the image base and lie in the area.
//
// Completions get 1 for success and 0 for failure, in FS_CLIENT; for the copy and the erase
// after the state file is closed and deleted. A failure leaves the staging copy as it is from
// that point on.
//
// Calls: the start operations from the FS_CLIENT task.
#pragma once
#include "platform/types.h"

using OtapJobDone = void (*)(u32 ok);

constexpr u32 OTAP_COPY_STEP_BYTES = 1024;
constexpr u32 OTAP_VERIFY_STEP_BYTES = 128;
constexpr u32 OTAP_SPI_SECTOR_BYTES = 0x10000;
constexpr u32 OTAP_TRAILER_BYTES = 252;
constexpr u32 OTAP_TRAILER_TEXT_WORDS = 11;
constexpr u32 OTAP_TRAILER_TABLE_MAX_INDEX = 47;
constexpr u32 OTAP_VERIFY_SEGMENTS = 5;
inline constexpr u8 OTAP_TRAILER_MARKER[8] = {0x2A, 0x2F, 0x69, 0x42, 0x62, 0x62, 0x45, 0x6C};

enum : u32 {
    OTAP_ERASE_PFLASH_AND_APP = 0,
    OTAP_ERASE_BOOT = 1,
};
enum : u32 {
    OTAP_ERASE_MODE_REGION = 0,
    OTAP_ERASE_MODE_SPI = 1,
};

// Event lines (aux1, aux2).
enum : s32 {
    OTAP_JOBS_EVLOG_SAVE = 15011,     // a state file save failed: the job ends (job, position)
    OTAP_JOBS_EVLOG_ODD = 15012,      // a verify step of a length not a multiple of 4 (n, 0)
    OTAP_JOBS_EVLOG_ERASE = 15013,    // an erase failed or did not read back (mode, position)
};

bool otap_copy_start(u32 area, OtapJobDone completion);
bool otap_erase_start(u32 which, OtapJobDone completion);
bool otap_verify_start(u32 area, OtapJobDone completion);
