// runtime/crash.cpp
#include "runtime/crash.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "BaseLibrary/small_services.h"
#include "BaseLibrary/text_codec.h"
#include "platform/diag.h"
#include "runtime/bootargs.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/identity.h"
#include "runtime/task.h"
#include "runtime/timer.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "a one-word dump range of a pointer-wide field copies its low word first");

namespace {

constexpr u32 WINDOW_WORDS = 16;  // l0..l7, i0..i7
constexpr u32 WINDOW_NEXT_FRAME = 0;
constexpr u32 WINDOW_RETURN = 1;
constexpr u32 REG_SP = 6;         // o6
constexpr u32 REG_RETURN = 7;     // o7
constexpr u32 PSR_PIL_SHIFT = 8;  // the processor interrupt level's field of the status register
constexpr u32 PSR_SUPERVISOR = 0x80;

bool g_recording;          // set while the recorder runs: a failure inside it ends the boot
bool g_pending;            // a record waited at this start
bool g_failed_before;      // the failure flag as this start found it (no record waiting)
bool g_saved_now;          // this start saved a record
Timer *g_stable_timer;

// The current-work words of the tasks (one word each: the low half of the host's field).
const CrashDumpRange kWorkBluetooth = {&kTaskTable[TASK_BLUETOOTH_MAIN].thread->current_work, 1};
const CrashDumpRange kWorkBusyBee = {&kTaskTable[TASK_BUSY_BEE].thread->current_work, 1};
const CrashDumpRange kWorkCp = {&kTaskTable[TASK_CP].thread->current_work, 1};
const CrashDumpRange kWorkDatabase = {&kTaskTable[TASK_DATABASE].thread->current_work, 1};
const CrashDumpRange kWorkFilesystem = {&kTaskTable[TASK_FILESYSTEM].thread->current_work, 1};
const CrashDumpRange kWorkFsClient = {&kTaskTable[TASK_FS_CLIENT].thread->current_work, 1};
const CrashDumpRange kWorkHal = {&kTaskTable[TASK_HAL].thread->current_work, 1};
const CrashDumpRange kWorkIoHi = {&kTaskTable[TASK_IO_HI].thread->current_work, 1};
const CrashDumpRange kWorkPers = {&kTaskTable[TASK_PERS].thread->current_work, 1};
const CrashDumpRange kWorkSiscm = {&kTaskTable[TASK_SISCM_LOW_LATENCY].thread->current_work, 1};
const CrashDumpRange kWorkUilow = {&kTaskTable[TASK_UILOW].thread->current_work, 1};
const CrashDumpRange kWorkUiEngine = {&kTaskTable[TASK_UIMMI_ENGINE].thread->current_work, 1};

// The dump-range table, in the order the words are copied. The ranges of components not built
// yet join at their places when their owners come: after the heap's quarantine bytes the
// trunking hunt's flag and two packet-data link words; after the timers' created count the CP
// task's state; after the deleted count the hunt's state and the DSP link's two reply words;
// after the largest block the PERS personality; after the power-down state the radio-features
// word; the UI mode last.
const CrashDumpRange *const kDumpTable[] = {
    &kTmrDumpHighestRunning,
    &kTmrDumpRunning,
    &kHeapDumpLiveBlocks,
    &kHeapDumpHighestBlocks,
    &kHeapDumpLiveBytes,
    &kHeapDumpHighestLiveBytes,
    &kHeapDumpQuarantineBytes,
    &kTmrDumpCreated,
    &kTmrDumpDeleted,
    &kHeapDumpLargestBlock,
    &kPdDumpState,
    &kWorkBluetooth,
    &kWorkBusyBee,
    &kWorkCp,
    &kWorkDatabase,
    &kWorkFilesystem,
    &kWorkFsClient,
    &kWorkHal,
    &kWorkIoHi,
    &kWorkPers,
    &kWorkSiscm,
    &kWorkUilow,
    &kWorkUiEngine,
    &kRtcDumpState,
};
constexpr u32 DUMP_TABLE_COUNT = sizeof kDumpTable / sizeof kDumpTable[0];

bool in_range(uintptr_t a, const void *base, size_t bytes) {
    const auto lo = reinterpret_cast<uintptr_t>(base);
    return a >= lo && a - lo < bytes;
}

// The stack words of a frame, copied word by word while they lie in RAM; 0 beyond.
__attribute__((no_sanitize_address)) void copy_window(uintptr_t frame, uintptr_t *out) {
    for (u32 k = 0; k < WINDOW_WORDS; ++k) {
        const uintptr_t at = frame + k * sizeof(uintptr_t);
        const bool ok = frame % sizeof(uintptr_t) == 0 && sys_is_ram_address(at) &&
                        sys_is_ram_address(at + sizeof(uintptr_t) - 1);
        out[k] = ok ? *reinterpret_cast<const uintptr_t *>(at) : 0;
    }
}

void copy_dump_words(CrashDump *d) {
    u32 used = 0;
    for (u32 r = 0; r < DUMP_TABLE_COUNT && used < CRASH_DUMP_WORDS; ++r) {
        const CrashDumpRange *range = kDumpTable[r];
        u32 n = range->words;
        if (n > CRASH_DUMP_WORDS - used) {
            n = CRASH_DUMP_WORDS - used;
        }
        std::memcpy(&d->dump[used], range->address, n * sizeof(u32));
        used += n;
    }
}

// Appends text as a JSON string, quotes included, escaped piece by piece, so that any identity
// text (programmed at the factory, never checked) still gives a line every JSON reader accepts.
u32 json_string(char *text, u32 size, u32 pos, const char *s) {
    pos = snprintf_append(text, size, pos, "\"");
    const auto *p = reinterpret_cast<const u8 *>(s != nullptr ? s : "");
    u32 left = static_cast<u32>(std::strlen(reinterpret_cast<const char *>(p)));
    while (left > 0) {
        char piece[STR_JSON_PIECE_BYTES];
        const u32 n = str_json_piece(piece, p, left);
        pos = snprintf_append(text, size, pos, "%s", piece);
        p += n;
        left -= n;
    }
    return snprintf_append(text, size, pos, "\"");
}

template <class W>
u32 json_array(char *text, u32 size, u32 pos, const W *words, u32 count) {
    pos = snprintf_append(text, size, pos, "[");
    for (u32 k = 0; k < count; ++k) {
        pos = snprintf_append(text, size, pos, k == 0 ? "%llu" : ", %llu",
                              static_cast<unsigned long long>(words[k]));
    }
    return snprintf_append(text, size, pos, "]");
}

// Kind-3 timer, CRASH_STABLE_RUN_MS after a start: the run is stable, the count starts again.
void errdump_stable_run(Timer *) {
    crash_block()->dump.failure_count = 0;
    tmr_delete(&g_stable_timer);
}

}  // namespace

CrashBlock *crash_block(void) { return static_cast<CrashBlock *>(board_ram_ptr(CRASH_BLOCK_ADDR)); }

const CrashDumpRange *const *crash_dump_table(u32 *count) {
    *count = DUMP_TABLE_COUNT;
    return kDumpTable;
}

bool sys_is_ram_address(uintptr_t a) {
    const void *p = reinterpret_cast<const void *>(a);
    if (board_ram_address(p) != 0 || sys_is_data_pointer(p)) {
        return true;
    }
    KThreadInfo info{};
    return kthread_info(kthread_self(), &info) && in_range(a, info.stack_base, info.stack_bytes);
}

__attribute__((no_sanitize_address)) u32 backtrace_collect(const void *frame, uintptr_t *out,
                                                          u32 max) {
    KIntrGuard masked;
    auto fp = reinterpret_cast<uintptr_t>(frame);
    uintptr_t prev = 0;
    u32 n = 0;
    while (n < max) {
        if (fp == prev || fp % sizeof(uintptr_t) != 0 || !sys_is_ram_address(fp) ||
            !sys_is_ram_address(fp + 2 * sizeof(uintptr_t) - 1)) {
            break;
        }
        const auto *window = reinterpret_cast<const uintptr_t *>(fp);
        const uintptr_t ret = window[WINDOW_RETURN];
        if (!sys_is_code_pointer(reinterpret_cast<const void *>(ret))) {
            break;
        }
        out[n++] = ret;
        prev = fp;
        fp = window[WINDOW_NEXT_FRAME];
    }
    return n;
}

void crash_record(u32 code, u32 aux, const void *pc, u32 type, const void *frame) {
    // A failure inside the recorder (a bad word on the way) must not loop: the boot ends.
    if (g_recording) {
        board_end_boot(BootEnd::FATAL, code);
    }
    g_recording = true;
    // The processor's steps (watchdog, time, the restart's preparation) belong to a firmware that
    // has taken the processor's timers: every start does so before anything can fail, and a
    // component brought up alone without the start routine ends here without them.
    const bool cpu = sys_clock_running();
    if (cpu) {
        wdog_kick();
    }
    std::memset(board_ram() + BOOTARGS_COUNT, 0, sizeof(u32));  // the restart passes nothing

    CrashBlock *b = crash_block();
    CrashDump *d = &b->dump;
    ++d->failure_count;
    if (d->failure_count > CRASH_FAILURES_SAFE) {
        sys_set_boot_flags();
    }
    d->type = static_cast<u8>(type);
    d->valid = 1;
    d->pc = reinterpret_cast<uintptr_t>(pc);
    d->code = code;
    d->aux = aux;
    d->thread = reinterpret_cast<uintptr_t>(kthread_self());
    d->time_us = cpu ? sys_time_us() : 0;

    uintptr_t window[WINDOW_WORDS];
    if (type == CRASH_TYPE_TRAP) {
        const auto *info = static_cast<const KTrapInfo *>(frame);
        for (u32 k = 0; k < 8; ++k) {
            d->regs.g[k] = info->regs[k];
            d->regs.o[k] = info->regs[8 + k];
        }
        copy_window(info->fp, window);
        d->pc = info->pc;
    } else {
        copy_window(reinterpret_cast<uintptr_t>(frame), window);
        d->regs.o[REG_SP] = window[WINDOW_NEXT_FRAME];
        d->regs.o[REG_RETURN] = window[WINDOW_RETURN];
    }
    std::memcpy(d->regs.l, window, sizeof d->regs.l);
    std::memcpy(d->regs.i, window + 8, sizeof d->regs.i);

    d->trace_count = backtrace_collect(d->regs.l, d->trace, CRASH_TRACE_MAX);
    copy_dump_words(d);

    if (cpu) {
        sys_jump_prepare(BOARD_RESET_ENTRY);
    }
    board_end_boot(BootEnd::FATAL, code);
}

void crash_trap_entry(uintptr_t, u32, const KTrapInfo *info) {
    const u32 psr = kintr_level() << PSR_PIL_SHIFT | PSR_SUPERVISOR;
    kintr_disable();
    char line[96];
    std::snprintf(line, sizeof line, "trap: type=0x%x pc=0x%lx address=0x%lx\n", info->trap_type,
                  static_cast<unsigned long>(info->pc),
                  static_cast<unsigned long>(info->fault_address));
    diag_write(line);
    crash_record(info->trap_type, psr, nullptr, CRASH_TYPE_TRAP, info);
}

void crash_install_trap_handlers(void) {
    for (u32 v = KEXC_VECTOR_FIRST; v <= KEXC_VECTOR_LAST; ++v) {
        kexc_set_handler(v, crash_trap_entry, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// The report at the next start.

void errdump_boot_check(void) {
    CrashDump *d = &crash_block()->dump;
    g_pending = d->valid != 0;
    if (!g_pending) {
        g_failed_before = d->failed != 0;
        d->failed = 0;
    } else {
        errdump_save_record();
        d->valid = 0;
        d->failed = 1;
        g_saved_now = true;
    }
    // Every start runs the stable-running timer, a start after a crash too: the count is of
    // failures in a row, so 60 s of running clears it whatever came before.
    if (d->failure_count != 0 && g_stable_timer == nullptr) {
        g_stable_timer = tmr_create_callback_self(errdump_stable_run);
        tmr_start(g_stable_timer, CRASH_STABLE_RUN_MS);
    }
}

bool errdump_report_pending(void) { return g_pending || g_saved_now; }

bool errdump_failed_restart(void) {
    if (g_failed_before) {
        return true;
    }
    return crash_block()->dump.failed != 0 && !g_saved_now;
}

void errdump_set_failed(void) { crash_block()->dump.failed = 1; }

u32 errdump_format_json(char *text, u32 size) {
    if (text == nullptr || size == 0) {
        return 0;
    }
    text[0] = '\0';
    const CrashDump &d = crash_block()->dump;
    const bool trap = d.type == CRASH_TYPE_TRAP;
    u32 pos = snprintf_append(text, size, 0, "{\"platform\":");
    pos = json_string(text, size, pos, board_product_code());
    pos = snprintf_append(text, size, pos, ",\"version\":");
    pos = json_string(text, size, pos, sys_get_build_version());
    pos = snprintf_append(text, size, pos, ", \"deliverable\":");
    pos = json_string(text, size, pos, sys_get_build_base());
    pos = snprintf_append(text, size, pos, ", \"type\":");
    pos = json_string(text, size, pos, trap ? "trap" : "error");
    pos = snprintf_append(text, size, pos, ", \"pc\":%llu", static_cast<unsigned long long>(d.pc));
    pos = snprintf_append(text, size, pos, trap ? ", \"trapType\":%u, \"psr\":%u"
                                                : ", \"info1\":%u, \"info2\":%u",
                          d.code, d.aux);
    pos = snprintf_append(text, size, pos, ", \"thread\":%llu, \"time\":%llu",
                          static_cast<unsigned long long>(d.thread),
                          static_cast<unsigned long long>(d.time_us));
    pos = snprintf_append(text, size, pos, ", \"registers\":{ \"l\":");
    pos = json_array(text, size, pos, d.regs.l, 8);
    pos = snprintf_append(text, size, pos, ", \"i\":");
    pos = json_array(text, size, pos, d.regs.i, 8);
    if (trap) {
        pos = snprintf_append(text, size, pos, ", \"g\":");
        pos = json_array(text, size, pos, d.regs.g, 8);
        pos = snprintf_append(text, size, pos, ", \"o\":");
        pos = json_array(text, size, pos, d.regs.o, 8);
    } else {
        pos = snprintf_append(text, size, pos, ", \"sp\":%llu",
                              static_cast<unsigned long long>(d.regs.o[REG_SP]));
    }
    pos = snprintf_append(text, size, pos, "}, \"backTrace\":");
    const u32 traced = d.trace_count <= CRASH_TRACE_MAX ? d.trace_count : CRASH_TRACE_MAX;
    pos = json_array(text, size, pos, d.trace, traced);
    pos = snprintf_append(text, size, pos, ", \"dump_ranges\":[");
    u32 used = 0;
    for (u32 r = 0; r < DUMP_TABLE_COUNT && used < CRASH_DUMP_WORDS; ++r) {
        const CrashDumpRange *range = kDumpTable[r];
        u32 n = range->words;
        if (n > CRASH_DUMP_WORDS - used) {
            n = CRASH_DUMP_WORDS - used;
        }
        pos = snprintf_append(text, size, pos, "%s{\"base_address\":%llu, \"data\":",
                              r == 0 ? "" : ", ",
                              static_cast<unsigned long long>(
                                  reinterpret_cast<uintptr_t>(range->address)));
        pos = json_array(text, size, pos, &d.dump[used], n);
        pos = snprintf_append(text, size, pos, "}");
        used += n;
    }
    return snprintf_append(text, size, pos, "]}\n");
}

u32 snprintf_append(char *buffer, u32 size, u32 position, const char *format, ...) {
    if (size == 0) {
        return 0;
    }
    if (position >= size) {
        return size - 1;
    }
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer + position, size - position, format, args);
    va_end(args);
    if (n < 0) {
        fatal(0, 0, SYS_HERE());
    }
    const u64 end = u64{position} + static_cast<u32>(n);
    return end > size - 1 ? size - 1 : static_cast<u32>(end);
}
