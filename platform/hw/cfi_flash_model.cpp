// platform/hw/cfi_flash_model.cpp: the parallel NOR flash: command state machine, busy times in
// virtual time, the chip state kept in the backing, and partly done operations at a power loss.
#include "platform/hw/cfi_flash_model.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/byteorder.h"
#include "platform/hw/board.h"
#include "platform/hw/leon2_model.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"

namespace {

enum class CfiMode : u8 { ARRAY = 0, STATUS = 1, IDENT = 2 };
enum class CfiCycle : u8 { NONE = 0, PROGRAM = 1, PROTECTION = 2, ERASE = 3, LOCK = 4 };
enum class CfiOpState : u8 { NONE = 0, BUSY = 1, SUSPENDING = 2, SUSPENDED = 3 };

enum : u8 {
    CMD_READ_ARRAY = 0xFF,
    CMD_READ_STATUS = 0x70,
    CMD_CLEAR_STATUS = 0x50,
    CMD_READ_IDENT = 0x90,
    CMD_LOCK_SETUP = 0x60,
    CMD_LOCK = 0x01,
    CMD_CONFIRM = 0xD0,  // unlock, erase confirm, resume
    CMD_ERASE_SETUP = 0x20,
    CMD_PROGRAM = 0x10,
    CMD_PROGRAM_ALT = 0x40,
    CMD_SUSPEND = 0xB0,
    CMD_PROTECTION_PROGRAM = 0xC0,
};

// The chip's state area after the array, big-endian at fixed offsets. Changing it changes the
// stored files: bump STATE_VERSION.
constexpr u32 STATE_MAGIC = 0x43464953;  // "CFIS"
constexpr u32 STATE_VERSION = 1;
constexpr u32 ST_MAGIC = 0x000;     // u32
constexpr u32 ST_VERSION = 0x004;   // u32
constexpr u32 ST_MODE = 0x008;      // u8 CfiMode
constexpr u32 ST_CYCLE = 0x009;     // u8 CfiCycle
constexpr u32 ST_ERRORS = 0x00A;    // u8 status error bits
constexpr u32 ST_ERASE = 0x010;     // operation record, 32 bytes
constexpr u32 ST_PROGRAM = 0x030;   // operation record, 32 bytes
constexpr u32 OP_STATE = 0;         // u8 CfiOpState (SUSPENDING is stored as SUSPENDED)
constexpr u32 OP_PROTECTION = 1;    // u8
constexpr u32 OP_DATA = 2;          // u16
constexpr u32 OP_ADDRESS = 4;       // u32
constexpr u32 OP_TOTAL_NS = 8;      // u64
constexpr u32 OP_REMAINING_NS = 16; // u64
constexpr u32 ST_IDENT = 0x060;     // identifier bytes 0x100..0x11F
constexpr u32 ST_IDENT_BYTES = 32;
constexpr u32 ST_LOCKS = 0x080;     // u8 per block, 1 = locked
static_assert(ST_LOCKS + CFI_FLASH_BLOCKS <= CFI_FLASH_STATE_BYTES);

// One operation as stored: what a power loss or the next boot needs.
struct CfiOpRecord {
    CfiOpState state;
    bool protection;  // a program of the identifier space
    u16 data;
    u32 address;      // program: the word's byte address; erase: the block's start
    u64 total_ns;
    u64 remaining_ns;
};

struct CfiState {
    CfiMode mode;
    CfiCycle cycle;
    u8 errors;
    CfiOpRecord erase;
    CfiOpRecord program;
};

u8 *state_area(u8 *backing) { return backing + CFI_FLASH_BYTES; }

void op_encode(u8 *p, const CfiOpRecord &op) {
    const CfiOpState s = op.state == CfiOpState::SUSPENDING ? CfiOpState::SUSPENDED : op.state;
    p[OP_STATE] = static_cast<u8>(s);
    p[OP_PROTECTION] = op.protection ? 1 : 0;
    be16_put(p + OP_DATA, op.data);
    be32_put(p + OP_ADDRESS, op.address);
    be64_put(p + OP_TOTAL_NS, op.total_ns);
    be64_put(p + OP_REMAINING_NS, op.remaining_ns);
}

CfiOpRecord op_decode(const u8 *p) {
    CfiOpRecord op{};
    op.state = static_cast<CfiOpState>(p[OP_STATE]);
    op.protection = p[OP_PROTECTION] != 0;
    op.data = be16_get(p + OP_DATA);
    op.address = be32_get(p + OP_ADDRESS);
    op.total_ns = be64_get(p + OP_TOTAL_NS);
    op.remaining_ns = be64_get(p + OP_REMAINING_NS);
    return op;
}

void state_encode(u8 *backing, const CfiState &s) {
    u8 *st = state_area(backing);
    st[ST_MODE] = static_cast<u8>(s.mode);
    st[ST_CYCLE] = static_cast<u8>(s.cycle);
    st[ST_ERRORS] = s.errors;
    op_encode(st + ST_ERASE, s.erase);
    op_encode(st + ST_PROGRAM, s.program);
}

CfiState state_decode(const u8 *backing) {
    const u8 *st = backing + CFI_FLASH_BYTES;
    CfiState s{};
    s.mode = static_cast<CfiMode>(st[ST_MODE]);
    s.cycle = static_cast<CfiCycle>(st[ST_CYCLE]);
    s.errors = st[ST_ERRORS];
    s.erase = op_decode(st + ST_ERASE);
    s.program = op_decode(st + ST_PROGRAM);
    return s;
}

bool state_formatted(const u8 *backing) {
    const u8 *st = backing + CFI_FLASH_BYTES;
    return be32_get(st + ST_MAGIC) == STATE_MAGIC;
}

[[noreturn]] void flash_fail(const char *why) {
    std::fprintf(stderr, "cfi flash: %s\n", why);
    std::fflush(stderr);
    std::abort();
}

u8 *ident_byte(u8 *backing, u32 id_address) {
    return state_area(backing) + ST_IDENT + (id_address - CFI_ID_LOCK_WORD);
}
u8 *lock_byte(u8 *backing, u32 block) { return state_area(backing) + ST_LOCKS + block; }

// The word a program works on, in the array or in the identifier space.
u8 *program_target(u8 *backing, const CfiOpRecord &op) {
    return op.protection ? ident_byte(backing, op.address) : backing + op.address;
}

u64 erase_time_ns(u32 block) {
    return cfi_flash_block_bytes(block) == CFI_FLASH_SMALL_BLOCK_BYTES ? CFI_FLASH_ERASE_8K_NS
                                                                      : CFI_FLASH_ERASE_64K_NS;
}

// ---------------------------------------------------------------------------------------------
// Partly done operations: what the chip leaves when its power goes after `done` of `total` ns.

void program_partly(u8 *backing, const CfiOpRecord &op, u64 done) {
    u8 *w = program_target(backing, op);
    const u16 old = be16_get(w);
    u16 to_clear = static_cast<u16>(old & ~op.data);
    const u64 k = static_cast<u64>(std::popcount(to_clear));
    u64 n = k * done / op.total_ns;  // the lowest n of the bits to clear are cleared
    u16 cleared = 0;
    for (; n > 0; --n) {
        const u16 lowest = static_cast<u16>(to_clear & -to_clear);
        cleared |= lowest;
        to_clear &= static_cast<u16>(~lowest);
    }
    be16_put(w, old & ~cleared);
}

void erase_partly(u8 *backing, const CfiOpRecord &op, u64 done) {
    u8 *block = backing + op.address;
    const u64 words = cfi_flash_block_bytes(cfi_flash_block_of(op.address)) / 2;
    if (2 * done < op.total_ns) {  // pre-programming to 0x00 from the start
        const u64 zeros = words * 2 * done / op.total_ns;
        std::memset(block, 0x00, zeros * 2);
        return;
    }
    const u64 erased = words * (2 * done - op.total_ns) / op.total_ns;
    std::memset(block, 0xFF, erased * 2);
    std::memset(block + erased * 2, 0x00, (words - erased) * 2);
}

void op_partly(u8 *backing, const CfiOpRecord &op, bool is_program) {
    if (op.state == CfiOpState::NONE) {
        return;
    }
    const u64 done = op.total_ns - std::min(op.remaining_ns, op.total_ns);
    if (is_program) {
        program_partly(backing, op, done);
    } else {
        erase_partly(backing, op, done);
    }
}

// A power cycle of the stored chip.
void power_cycle(u8 *backing) {
    CfiState s = state_decode(backing);
    op_partly(backing, s.erase, false);
    op_partly(backing, s.program, true);
    s = CfiState{};  // read array, no command cycle, no errors, no operation
    state_encode(backing, s);
    std::memset(lock_byte(backing, 0), 1, CFI_FLASH_BLOCKS);
}

// ---------------------------------------------------------------------------------------------
// The attached chip.

struct CfiOp : CfiOpRecord {
    u64 due_ns;  // BUSY: completion; SUSPENDING: the suspend takes effect
    KHwEvent event;
};

struct CfiChip {
    u8 *backing;  // null while detached
    CfiMode mode;
    CfiCycle cycle;
    u8 errors;
    CfiOp erase;
    CfiOp program;
};

CfiChip g_chip;
u32 g_cut_step;
u32 g_fault_step;
CfiFault g_fault;
bool g_failing[2];  // [is_program]: the operation under way fails when it completes
u32 g_steps;
u32 g_programs;
u32 g_erases;
u32 g_block_erases[CFI_FLASH_BLOCKS];
u32 g_refused;

bool op_active(const CfiOp &op) {
    return op.state == CfiOpState::BUSY || op.state == CfiOpState::SUSPENDING;
}
bool chip_busy() { return op_active(g_chip.program) || op_active(g_chip.erase); }

CfiOpRecord op_record_now(const CfiOp &op, u64 now) {
    CfiOpRecord r = op;
    if (op.state == CfiOpState::BUSY) {
        r.remaining_ns = op.due_ns > now ? op.due_ns - now : 0;
    }
    return r;
}

void chip_save() {
    const u64 now = khw_now_ns();
    CfiState s{};
    s.mode = g_chip.mode;
    s.cycle = g_chip.cycle;
    s.errors = g_chip.errors;
    s.erase = op_record_now(g_chip.erase, now);
    s.program = op_record_now(g_chip.program, now);
    state_encode(g_chip.backing, s);
}

void op_restore(CfiOp &op, const CfiOpRecord &r, u64 now) {
    static_cast<CfiOpRecord &>(op) = r;
    khw_event_cancel(&op.event);
    if (op.state == CfiOpState::BUSY) {
        op.due_ns = now + op.remaining_ns;
        khw_event_at(&op.event, op.due_ns);
    }
}

void chip_load() {
    const CfiState s = state_decode(g_chip.backing);
    const u64 now = khw_now_ns();
    g_chip.mode = s.mode;
    g_chip.cycle = s.cycle;
    g_chip.errors = s.errors;
    op_restore(g_chip.erase, s.erase, now);
    op_restore(g_chip.program, s.program, now);
}

u16 chip_status() {
    u16 s = g_chip.errors;
    if (!chip_busy()) {
        s |= CFI_STATUS_READY;
    }
    if (g_chip.erase.state == CfiOpState::SUSPENDED) {
        s |= CFI_STATUS_ERASE_SUSPENDED;
    }
    if (g_chip.program.state == CfiOpState::SUSPENDED) {
        s |= CFI_STATUS_PROGRAM_SUSPENDED;
    }
    return s;
}

void op_event(uintptr_t is_program) {
    CfiOp &op = is_program != 0 ? g_chip.program : g_chip.erase;
    if (op.state == CfiOpState::BUSY && g_failing[is_program != 0]) {
        // An injected failure: a program leaves the word as it was, an erase stops after its
        // pre-programming (the first half of the block reads 0x00); the status shows the error.
        g_failing[is_program != 0] = false;
        if (is_program != 0) {
            g_chip.errors |= CFI_STATUS_PROGRAM_ERROR;
        } else {
            std::memset(g_chip.backing + op.address, 0x00,
                        cfi_flash_block_bytes(cfi_flash_block_of(op.address)) / 2);
            g_chip.errors |= CFI_STATUS_ERASE_ERROR;
        }
        op.state = CfiOpState::NONE;
    } else if (op.state == CfiOpState::BUSY) {
        if (is_program != 0) {
            u8 *w = program_target(g_chip.backing, op);
            be16_put(w, be16_get(w) & op.data);
        } else {
            std::memset(g_chip.backing + op.address, 0xFF,
                        cfi_flash_block_bytes(cfi_flash_block_of(op.address)));
        }
        op.state = CfiOpState::NONE;
    } else if (op.state == CfiOpState::SUSPENDING) {
        op.state = CfiOpState::SUSPENDED;
    }
    chip_save();
}

void op_start(CfiOp &op, u64 total_ns) {
    op.state = CfiOpState::BUSY;
    op.total_ns = total_ns;
    op.remaining_ns = total_ns;
    op.due_ns = khw_now_ns() + total_ns;
    khw_event_at(&op.event, op.due_ns);
}

// Counts one program or erase step; at the chosen step the power goes.
void chip_step(CfiOp &op, bool is_program) {
    ++g_steps;
    if (g_fault_step != 0 && g_steps == g_fault_step) {
        if (g_fault == CfiFault::STUCK_BUSY) {
            // The busy bit never drops: the operation seems to run for ever (until a power cycle,
            // which finds it barely begun).
            op.total_ns = op.remaining_ns = CFI_FLASH_STUCK_NS;
            op.due_ns = khw_now_ns() + CFI_FLASH_STUCK_NS;
            khw_event_cancel(&op.event);
            khw_event_at(&op.event, op.due_ns);
        } else if ((g_fault == CfiFault::PROGRAM_FAILS) == is_program) {
            g_failing[is_program] = true;
        }
    }
    if (g_cut_step == 0 || g_steps != g_cut_step) {
        return;
    }
    const u32 n = g_steps;
    const u64 done = is_program ? op.total_ns * (n % 4) / 4 : op.total_ns * ((5 * n) % 16) / 16;
    op.due_ns = khw_now_ns() + (op.total_ns - done);
    chip_save();
    power_cycle(g_chip.backing);
    chip_load();  // the chip as the next boot finds it, for tests that carry on in this process
    board_end_boot(BootEnd::POWER_CUT, n);
}

void chip_program(u32 addr, u16 data, bool protection) {
    CfiOp &op = g_chip.program;
    g_chip.mode = CfiMode::STATUS;
    const u32 offset = addr - CFI_FLASH_BASE;
    if (protection) {
        if (offset < CFI_ID_LOCK_WORD || offset >= CFI_ID_END) {
            regbus_fail(addr, 16, "protection program outside the protection register");
        }
        const u16 lock = be16_get(ident_byte(g_chip.backing, CFI_ID_LOCK_WORD));
        const bool factory_part = offset >= CFI_ID_UNIQUE && offset < CFI_ID_USER;
        const bool user_part = offset >= CFI_ID_USER;
        if ((factory_part && (lock & 0x1) == 0) || (user_part && (lock & 0x2) == 0)) {
            g_chip.errors |= CFI_STATUS_PROGRAM_ERROR | CFI_STATUS_LOCKED;
            return;
        }
    } else {
        const u32 block = cfi_flash_block_of(offset);
        if (g_chip.erase.state != CfiOpState::NONE &&
            block == cfi_flash_block_of(g_chip.erase.address)) {
            regbus_fail(addr, 16, "program into the block of the suspended erase");
        }
        if (*lock_byte(g_chip.backing, block) != 0) {
            g_chip.errors |= CFI_STATUS_PROGRAM_ERROR | CFI_STATUS_LOCKED;
            return;
        }
    }
    op.protection = protection;
    op.data = data;
    op.address = offset;
    op_start(op, CFI_FLASH_PROGRAM_NS);
    ++g_programs;
    chip_step(op, true);
}

void chip_erase(u32 addr) {
    CfiOp &op = g_chip.erase;
    g_chip.mode = CfiMode::STATUS;
    const u32 block = cfi_flash_block_of(addr - CFI_FLASH_BASE);
    if (*lock_byte(g_chip.backing, block) != 0) {
        g_chip.errors |= CFI_STATUS_ERASE_ERROR | CFI_STATUS_LOCKED;
        return;
    }
    op.protection = false;
    op.data = 0xFFFF;
    op.address = cfi_flash_block_start(block);
    op_start(op, erase_time_ns(block));
    ++g_erases;
    ++g_block_erases[block];
    chip_step(op, false);
}

// 0xB0: the busy operation (the program when one runs inside an erase suspend) stops after the
// latency, working on during it; one that would finish within the latency just finishes.
void chip_suspend() {
    CfiOp &op = op_active(g_chip.program) ? g_chip.program : g_chip.erase;
    if (op.state != CfiOpState::BUSY) {
        return;
    }
    const u64 now = khw_now_ns();
    const u64 left = op.due_ns > now ? op.due_ns - now : 0;
    if (left <= CFI_FLASH_SUSPEND_NS) {
        return;
    }
    op.remaining_ns = left - CFI_FLASH_SUSPEND_NS;
    op.state = CfiOpState::SUSPENDING;
    op.due_ns = now + CFI_FLASH_SUSPEND_NS;
    khw_event_at(&op.event, op.due_ns);
}

// 0xD0 on its own: resumes the suspended program, else the suspended erase.
void chip_resume() {
    CfiOp *op = nullptr;
    if (g_chip.program.state == CfiOpState::SUSPENDED) {
        op = &g_chip.program;
    } else if (g_chip.program.state == CfiOpState::NONE &&
               g_chip.erase.state == CfiOpState::SUSPENDED) {
        op = &g_chip.erase;
    }
    g_chip.mode = CfiMode::STATUS;
    if (op == nullptr) {
        return;
    }
    op->state = CfiOpState::BUSY;
    op->due_ns = khw_now_ns() + op->remaining_ns;
    khw_event_at(&op->event, op->due_ns);
}

void chip_expect_attached(u32 addr, unsigned bits) {
    if (g_chip.backing == nullptr) {
        regbus_fail(addr, bits, "flash access while the flash is detached");
    }
}

// The second cycle of a two-cycle command.
void chip_second_cycle(u32 addr, u16 word) {
    const u8 cmd = static_cast<u8>(word);
    const CfiCycle cycle = g_chip.cycle;
    g_chip.cycle = CfiCycle::NONE;
    switch (cycle) {
    case CfiCycle::PROGRAM: chip_program(addr, word, false); return;
    case CfiCycle::PROTECTION: chip_program(addr, word, true); return;
    case CfiCycle::ERASE:
        if (cmd != CMD_CONFIRM) {
            regbus_fail(addr, 16, "erase setup not followed by its confirm 0xD0");
        }
        chip_erase(addr);
        return;
    case CfiCycle::LOCK:
        if (cmd != CMD_CONFIRM && cmd != CMD_LOCK) {
            regbus_fail(addr, 16, "lock setup not followed by 0xD0 (unlock) or 0x01 (lock)");
        }
        *lock_byte(g_chip.backing, cfi_flash_block_of(addr - CFI_FLASH_BASE)) = cmd == CMD_LOCK ? 1 : 0;
        g_chip.mode = CfiMode::STATUS;
        return;
    case CfiCycle::NONE: break;
    }
}

void chip_command(u32 addr, u8 cmd) {
    if (chip_busy()) {
        if (cmd == CMD_READ_STATUS) {
            g_chip.mode = CfiMode::STATUS;
        } else if (cmd == CMD_SUSPEND) {
            chip_suspend();
        } else {
            regbus_fail(addr, 16, "flash command other than 0x70 or 0xB0 while busy");
        }
        return;
    }
    const bool any_op = g_chip.program.state != CfiOpState::NONE ||
                        g_chip.erase.state != CfiOpState::NONE;
    switch (cmd) {
    case CMD_READ_ARRAY: g_chip.mode = CfiMode::ARRAY; return;
    case CMD_READ_STATUS: g_chip.mode = CfiMode::STATUS; return;
    case CMD_CLEAR_STATUS: g_chip.errors = 0; return;
    case CMD_READ_IDENT: g_chip.mode = CfiMode::IDENT; return;
    case CMD_LOCK_SETUP: g_chip.cycle = CfiCycle::LOCK; return;
    case CMD_SUSPEND: return;  // nothing busy: no effect
    case CMD_CONFIRM: chip_resume(); return;
    case CMD_ERASE_SETUP:
        if (any_op) {
            regbus_fail(addr, 16, "erase while an operation is suspended");
        }
        g_chip.cycle = CfiCycle::ERASE;
        return;
    case CMD_PROGRAM:
    case CMD_PROGRAM_ALT:
        if (g_chip.program.state != CfiOpState::NONE) {
            regbus_fail(addr, 16, "program while a program is suspended");
        }
        g_chip.cycle = CfiCycle::PROGRAM;
        return;
    case CMD_PROTECTION_PROGRAM:
        if (any_op) {
            regbus_fail(addr, 16, "protection program while an operation is suspended");
        }
        g_chip.cycle = CfiCycle::PROTECTION;
        return;
    default: break;
    }
    regbus_fail(addr, 16, "unknown flash command");
}

void flash_write(void *, u32 addr, u32 value, unsigned bits) {
    if (bits != 16) {
        regbus_fail(addr, bits, "the flash takes 16-bit writes only");
    }
    chip_expect_attached(addr, bits);
    if (!leon2_model_prom_write_enabled()) {
        ++g_refused;
        return;
    }
    if (g_chip.cycle != CfiCycle::NONE) {
        chip_second_cycle(addr, static_cast<u16>(value));
    } else {
        chip_command(addr, static_cast<u8>(value));
    }
    chip_save();
}

void expect_not_in_suspended_erase(u32 addr, u32 len, unsigned bits) {
    const CfiOp &e = g_chip.erase;
    if (e.state == CfiOpState::NONE) {
        return;
    }
    const u32 start = e.address;
    const u32 end = start + cfi_flash_block_bytes(cfi_flash_block_of(start));
    const u32 offset = addr - CFI_FLASH_BASE;
    if (offset < end && offset + len > start) {
        regbus_fail(addr, bits, "array read in the block of the suspended erase");
    }
}

// One word as the chip answers it now. A status read while busy spends CPU time up to the
// completion or the next hardware event, so a polling loop moves time and takes interrupts.
u16 chip_read_word(u32 addr, unsigned bits) {
    chip_expect_attached(addr, bits);
    if (chip_busy()) {
        const CfiOp &op = op_active(g_chip.program) ? g_chip.program : g_chip.erase;
        chip_save();
        kcpu_consume_until_ns(std::min(op.due_ns, khw_next_event_ns()));
        if (chip_busy()) {  // other threads may have run meanwhile: look again
            return chip_status();
        }
    }
    const u32 offset = addr - CFI_FLASH_BASE;
    switch (g_chip.mode) {
    case CfiMode::ARRAY:
        expect_not_in_suspended_erase(addr, 2, bits);
        return be16_get(g_chip.backing + offset);
    case CfiMode::STATUS: return chip_status();
    case CfiMode::IDENT:
        if (offset < CFI_ID_LOCK_WORD || offset >= CFI_ID_END) {
            regbus_fail(addr, bits, "identifier read outside the protection register");
        }
        return be16_get(ident_byte(g_chip.backing, offset));
    }
    regbus_fail(addr, bits, "flash in an unknown mode");
}

u32 flash_read(void *, u32 addr, unsigned bits) {
    const u32 even = addr & ~1u;
    switch (bits) {
    case 8: {
        const u16 w = chip_read_word(even, bits);
        return (addr & 1) == 0 ? w >> 8 : w & 0xFF;
    }
    case 16: return chip_read_word(addr, bits);
    default: {
        const u32 high = chip_read_word(addr, bits);
        return (high << 16) | chip_read_word(addr + 2, bits);
    }
    }
}

void flash_read_block(void *, u32 addr, void *dst, size_t len) {
    chip_expect_attached(addr, 0);
    if (!chip_busy() && g_chip.mode == CfiMode::ARRAY) {
        expect_not_in_suspended_erase(addr, static_cast<u32>(len), 0);
        std::memcpy(dst, g_chip.backing + (addr - CFI_FLASH_BASE), len);
        return;
    }
    u8 *out = static_cast<u8 *>(dst);
    for (size_t i = 0; i < len; ++i) {
        out[i] = static_cast<u8>(flash_read(nullptr, addr + static_cast<u32>(i), 8));
    }
}

constexpr RegModelOps kFlashOps = {
    .read = flash_read, .write = flash_write, .read_block = flash_read_block};

}  // namespace

u32 cfi_flash_block_of(u32 address) {
    const u32 small_end = CFI_FLASH_SMALL_BLOCKS * CFI_FLASH_SMALL_BLOCK_BYTES;
    if (address < small_end) {
        return address / CFI_FLASH_SMALL_BLOCK_BYTES;
    }
    return CFI_FLASH_SMALL_BLOCKS + (address - small_end) / CFI_FLASH_LARGE_BLOCK_BYTES;
}

u32 cfi_flash_block_start(u32 block) {
    if (block < CFI_FLASH_SMALL_BLOCKS) {
        return block * CFI_FLASH_SMALL_BLOCK_BYTES;
    }
    return CFI_FLASH_SMALL_BLOCKS * CFI_FLASH_SMALL_BLOCK_BYTES +
           (block - CFI_FLASH_SMALL_BLOCKS) * CFI_FLASH_LARGE_BLOCK_BYTES;
}

u32 cfi_flash_block_bytes(u32 block) {
    return block < CFI_FLASH_SMALL_BLOCKS ? CFI_FLASH_SMALL_BLOCK_BYTES : CFI_FLASH_LARGE_BLOCK_BYTES;
}

void cfi_flash_model_format(u8 *backing, size_t bytes, u64 unique_id) {
    if (bytes < CFI_FLASH_BACKING_BYTES) {
        flash_fail("backing smaller than CFI_FLASH_BACKING_BYTES");
    }
    if (backing == g_chip.backing) {
        flash_fail("format of the attached flash");
    }
    std::memset(backing, 0xFF, CFI_FLASH_BYTES);
    u8 *st = state_area(backing);
    std::memset(st, 0, CFI_FLASH_STATE_BYTES);
    be32_put(st + ST_MAGIC, STATE_MAGIC);
    be32_put(st + ST_VERSION, STATE_VERSION);
    state_encode(backing, CfiState{});
    std::memset(st + ST_IDENT, 0xFF, ST_IDENT_BYTES);
    be16_put(ident_byte(backing, CFI_ID_LOCK_WORD), 0xFFFE);
    be64_put(ident_byte(backing, CFI_ID_UNIQUE), unique_id);
    std::memset(lock_byte(backing, 0), 1, CFI_FLASH_BLOCKS);
}

void cfi_flash_model_attach(u8 *backing, size_t bytes) {
    if (g_chip.backing != nullptr) {
        flash_fail("attached twice");
    }
    if (bytes < CFI_FLASH_BACKING_BYTES) {
        flash_fail("backing smaller than CFI_FLASH_BACKING_BYTES");
    }
    if (!state_formatted(backing)) {
        cfi_flash_model_format(backing, bytes, CFI_FLASH_DEFAULT_UNIQUE_ID);
    }
    if (be32_get(state_area(backing) + ST_VERSION) != STATE_VERSION) {
        flash_fail("backing holds another layout of the chip state");
    }
    khw_event_init(&g_chip.erase.event, "cfi flash erase", op_event, 0);
    khw_event_init(&g_chip.program.event, "cfi flash program", op_event, 1);
    g_chip.backing = backing;
    chip_load();
    regbus_attach({.base = CFI_FLASH_BASE, .size = CFI_FLASH_BYTES, .ops = &kFlashOps,
                   .name = "cfi flash"});
}

void cfi_flash_model_detach(void) {
    if (g_chip.backing == nullptr) {
        return;
    }
    chip_save();
    khw_event_cancel(&g_chip.erase.event);
    khw_event_cancel(&g_chip.program.event);
    regbus_detach(CFI_FLASH_BASE);
    g_chip.backing = nullptr;
}

void cfi_flash_model_power_up(u8 *backing) {
    if (backing == g_chip.backing) {
        flash_fail("power cycle of the attached flash: detach it first");
    }
    if (!state_formatted(backing)) {
        cfi_flash_model_format(backing, CFI_FLASH_BACKING_BYTES, CFI_FLASH_DEFAULT_UNIQUE_ID);
        return;
    }
    power_cycle(backing);
}

void cfi_flash_model_cut_power_at_step(u32 n) {
    g_cut_step = n;
    g_steps = 0;
}
void cfi_flash_model_fail_at_step(u32 n, CfiFault fault) {
    g_fault_step = n;
    g_fault = fault;
    g_failing[0] = g_failing[1] = false;
}
u32 cfi_flash_model_programs(void) { return g_programs; }
u32 cfi_flash_model_erases(void) { return g_erases; }
u32 cfi_flash_model_block_erases(u32 block) {
    return block < CFI_FLASH_BLOCKS ? g_block_erases[block] : 0;
}
u32 cfi_flash_model_refused_writes(void) { return g_refused; }
void cfi_flash_model_clear_counts(void) {
    g_programs = 0;
    g_erases = 0;
    std::memset(g_block_erases, 0, sizeof g_block_erases);
    g_refused = 0;
}
