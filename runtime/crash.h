// runtime/crash.h: the fatal-error path's crash record, the trap recorder, the back-trace walk and
// the record's report at the next start.
//
// The crash record and the boot flags live in one block of the RAM that survives restarts,
// CRASH_BLOCK_BYTES from CRASH_BLOCK_ADDR; the start routine clears it at a cold start or after
// power-up. fatal() (hooks/fatal.h) and the processor's error traps fill the record, count the
// failure and end the boot; at the next start FS_CLIENT's init hook (errdump_boot_check) saves
// the record once and starts the 60 s stable-running timer that clears the failure count.
//
// Host figures: words that carry an address on the board (the program counter, the registers,
// the back trace, the thread) are pointer-wide here, so a record still names host code exactly.
// The record is read only by the same program image (every boot is a fork of one supervisor), so
// the block keeps the host's own layout; it never goes to flash or a wire as it is.
//
// Registers: the board's processor keeps register windows; this one keeps a frame-pointer chain.
// A "saved window" here is the 16 words at a frame pointer: word 0 the caller's frame pointer,
// word 1 the return address into the caller (the board keeps these in window words 14 and 15).
// A fatal error's record holds in l and i the window of fatal itself, in o6 and o7 its saved frame
// pointer and return address. A trap's record holds in g and o the 16 general registers the host
// saved (rax rcx rdx rbx rsp rbp rsi rdi, then r8 to r15), in l and i the window at the trapped
// code's frame pointer.
//
// Calls: crash_record and crash_trap_entry from any context, with any lock held; they never
// return. errdump_boot_check from FS_CLIENT's init hook only; the other errdump_ queries from any
// task.
#pragma once
#include "platform/hw/board.h"
#include "platform/kernel/kernel.h"
#include "platform/types.h"

// The block above the boot loader's argument area (which ends at +0x205): a figure chosen for
// the host, large enough for the boot flags and the crash record.
constexpr u32 CRASH_BLOCK_ADDR = BOARD_RAM_BASE + 0x400;
constexpr u32 CRASH_BLOCK_BYTES = 0x400;

constexpr u32 CRASH_TRACE_MAX = 15;         // return addresses of the back trace
constexpr u32 CRASH_DUMP_WORDS = 60;        // diagnostic memory words
constexpr u32 CRASH_FAILURES_SAFE = 4;      // a failure count above this sets boot flags A and B
constexpr u32 CRASH_STABLE_RUN_MS = 60'000; // running this long after a start clears the count
constexpr u32 CRASH_JSON_BYTES = 3072;      // the text buffer of the JSON line

enum : u8 {
    CRASH_TYPE_FATAL = 0,  // fatal(code, aux, caller)
    CRASH_TYPE_TRAP = 1,   // a processor error trap: code the trap type, aux the status register
};

struct CrashRegisters {
    uintptr_t l[8];
    uintptr_t i[8];
    uintptr_t g[8];
    uintptr_t o[8];
};

struct CrashDump {
    u8 valid;            // 1 while the record waits to be saved
    u8 failed;           // set once a record was saved (or by errdump_set_failed)
    u32 failure_count;   // fatal errors and traps since the last 60 s of stable running
    u8 type;             // CRASH_TYPE_...
    uintptr_t pc;        // fatal's caller address, or the trapped program counter
    u32 code;            // trap: the trap type
    u32 aux;             // trap: the processor status register
    uintptr_t thread;    // the kernel thread that was running (its KThread), 0 for none
    u64 time_us;         // sys_time_us at the failure, 0 before the clock runs
    CrashRegisters regs;
    uintptr_t trace[CRASH_TRACE_MAX];
    u32 trace_count;
    u32 dump[CRASH_DUMP_WORDS];
};

// The block in the kept RAM: the boot flags ahead of the record.
struct CrashBlock {
    u8 boot_flag_a;  // safe start: the configuration databases stay closed
    u8 boot_flag_b;  // taken once at the next start: NV items and the file system start anew
    u8 volume_override[4];  // the HAL's volume override record (board/hal.h: HalVolumeOverride)
    u8 spare[2];
    CrashDump dump;
};
static_assert(sizeof(CrashBlock) <= CRASH_BLOCK_BYTES, "the crash record outgrew its block");

// The block at CRASH_BLOCK_ADDR.
CrashBlock *crash_block(void);

// One range of diagnostic words: words u32 words from address, copied into the record in the
// order of the dump-range table until CRASH_DUMP_WORDS are used. Each range is defined by the
// component that owns the words.
struct CrashDumpRange {
    const void *address;
    u16 words;
};
// The dump-range table (in table order) and its length.
const CrashDumpRange *const *crash_dump_table(u32 *count);
// The ranges of the table, each defined beside the words it names.
extern const CrashDumpRange kTmrDumpHighestRunning;  // software timers (runtime/timer.cpp)
extern const CrashDumpRange kTmrDumpRunning;
extern const CrashDumpRange kTmrDumpCreated;
extern const CrashDumpRange kTmrDumpDeleted;
extern const CrashDumpRange kHeapDumpLiveBlocks;     // the checked heap (runtime/heap.cpp)
extern const CrashDumpRange kHeapDumpHighestBlocks;
extern const CrashDumpRange kHeapDumpLiveBytes;
extern const CrashDumpRange kHeapDumpHighestLiveBytes;
extern const CrashDumpRange kHeapDumpQuarantineBytes;
extern const CrashDumpRange kHeapDumpLargestBlock;
extern const CrashDumpRange kPdDumpState;            // the power-down state (system/powerdown.cpp)
extern const CrashDumpRange kRtcDumpState;           // the clock's synchronisation (board/rtc.cpp)

// The recorder: kicks the watchdog, clears the boot-argument count, counts the failure (above
// CRASH_FAILURES_SAFE it sets boot flags A and B), fills the record and ends the boot as
// BootEnd::FATAL with code as its detail, after the restart's preparations (sys_jump_reset).
// type CRASH_TYPE_FATAL: frame is fatal's own frame pointer; CRASH_TYPE_TRAP: frame is the
// KTrapInfo of the trap, and pc is taken from it.
[[noreturn]] void crash_record(u32 code, u32 aux, const void *pc, u32 type, const void *frame);

// The handler of the kernel's exception vectors 16 to 26 (a host SIGSEGV, SIGBUS, SIGILL or
// SIGFPE in the firmware): masks interrupts and records a trap.
[[noreturn]] void crash_trap_entry(uintptr_t data, u32 vector, const KTrapInfo *info);

// Installs crash_trap_entry on vectors KEXC_VECTOR_FIRST to KEXC_VECTOR_LAST (start-up).
void crash_install_trap_handlers(void);

// Walks the frame-pointer chain from frame (a saved window: word 0 the next frame pointer, word 1
// the return address) and stores at most max return addresses in out. Stops at a frame pointer
// that is not a RAM address, one equal to the previous frame, or a return address outside the
// program's code. Returns the count stored.
u32 backtrace_collect(const void *frame, uintptr_t *out, u32 max);

// True when a lies in the firmware's RAM as this host has it: the kept RAM, the program's data
// and zero-initialised data (task stacks, the heap region), or the running kernel thread's stack.
bool sys_is_ram_address(uintptr_t a);

// ---------------------------------------------------------------------------------------------
// The report at the next start.

// FS_CLIENT's first start-up step: remembers whether a record waits; a waiting record is saved
// once (valid := 0, failure flag := 1); without one the failure flag of the last run is taken.
// Whenever the failure count is not 0 a timer clears it after CRASH_STABLE_RUN_MS of running.
void errdump_boot_check(void);
// 1 when a record waited at this start (and was saved by it).
bool errdump_report_pending(void);
// 1 when the failure flag was set before this start, or is set now by someone other than a save
// of this start.
bool errdump_failed_restart(void);
void errdump_set_failed(void);

// The record as one line of JSON (every string escaped, a line feed at the end) into text (size
// bytes, NUL-terminated, cut at size - 1). Returns the length written.
u32 errdump_format_json(char *text, u32 size);

// The "err/1" file (system/errfile.cpp). One line of JSON, written once per crash.
constexpr const char *ERRDUMP_FILE = "err/1";

struct FileHandle;
struct FsRequest;
// Saves the waiting record as "err/1" through the FILESYSTEM task and waits until it is on
// flash. From errdump_boot_check only (FS_CLIENT's init hook, FILESYSTEM already serving).
void errdump_save_record(void);
// The completion of the file's creation: writes the JSON line into file (taken: closed when the
// write is done). A file that cannot be made (its quota class full) drops the record with an
// event rather than stopping every later start the same way.
void errdump_write_json(u32 error, FileHandle *file, FsRequest *request, void *context);

// Copies at most size - 1 bytes of the file from offset and terminates them; absent with offset
// 0 gives "\"No error dump found\"". Returns the length.
u32 errdump_read(char *buffer, u32 offset, u32 size);
bool errdump_present(void);
// Deletes the file; callback (may be null) runs when that is done.
void errdump_delete(void (*callback)(void));
// Writes the file anew from the crash record through the FILESYSTEM task, then calls done (may
// be null) in that task. A save asked for while one runs calls the later done when it ends.
// Without a mounted file system nothing is written: recorded, done is called.
void errdump_save(void (*done)(void));
// The reset-on-error setting, kept in NV item ERRDUMP_NV_NOTICE (one byte), read by the UI's
// error screens (the halt mode restarts by itself only while it is on). errdump_notice_flag:
// the item's value as the first call of this run found it (1 when it held no stored value); that
// first call also drops the stored value (in a session of its own), so a clear holds for the next
// error only. errdump_notice_clear writes 0 to the item. Both from any task once the NV store is loaded;
// before that the flag reads 1 and the clear does nothing.
constexpr u32 ERRDUMP_NV_NOTICE = 36;
u8 errdump_notice_flag(void);
void errdump_notice_clear(void);

// Event lines of the "err/1" file (aux1, aux2).
enum : s32 {
    ERRDUMP_EVLOG_WRITE_FAILED = 25,    // the write of the JSON line failed (its result, 0)
    ERRDUMP_EVLOG_CLASS_FULL = 52,      // the file could not be made: the record is lost (error, 0)
    ERRDUMP_EVLOG_NO_FILE_SYSTEM = 78,  // a start without the file system's task (0, 0)
};

// Formats at buffer + position with at most size - position bytes and returns the new position,
// clamped to size - 1. A formatting error is fatal (0, 0).
u32 snprintf_append(char *buffer, u32 size, u32 position, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
