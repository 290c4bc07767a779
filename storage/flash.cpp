// storage/flash.cpp
#include "storage/flash.h"

#include "BaseLibrary/small_services.h"
#include "platform/byteorder.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"

constexpr FlashRegionTable kFlashRegionTable = {{
    // base      shift  blocks  device
    {0x000000,   13,    1,      0},  // 0 factory identity block
    {0x002000,   13,    1,      0},  // 1 platform record and board marker
    {0x004000,   13,    1,      0},  // 2
    {0x006000,   13,    1,      0},  // 3
    {0x008000,   13,    4,      0},  // 4 event log
    {0x010000,   16,    2,      0},  // 5 boot loader
    {0x030000,   16,    3,      0},  // 6
    {0x060000,   16,    48,     0},  // 7 logical block manager
    {0x360000,   16,    5,      0},  // 8 DSP program image
    {0x3B0000,   16,    5,      0},  // 9 over-the-air programming
}};

namespace {

// The device sits at address 0 of the PROM space: device addresses are bus addresses.
constexpr u32 FLASH_BUS_BASE = 0x00000000;

// Processor registers.
constexpr u32 REG_MCFG1 = 0x80000000;            // memory configuration 1
constexpr u32 MCFG1_PROM_WRITE_ENABLE = 0x800;   // the PROM takes writes
constexpr u32 MCFG1_FLASH_IDLE = 0x400;          // set while no flash operation is in progress
constexpr u32 REG_CCR = 0x80000014;              // cache control
constexpr u32 CCR_FLUSH_DATA = 0x400000;
constexpr u32 CCR_DATA_FLUSH_PENDING = 0x4000;
constexpr u32 REG_IRQ_MASK = 0x80000090;         // bits 1..15: line unmasked
constexpr u32 REG_IRQ_PENDING = 0x80000094;
constexpr u32 IRQ_LINES_BUT_0 = 0xFFFE;
constexpr u32 LEVEL_ALL_MASKED = 15;

// Commands (16-bit writes).
constexpr u16 CMD_READ_ARRAY = 0xFFFF;
constexpr u16 CMD_READ_STATUS = 0x70;
constexpr u16 CMD_CLEAR_STATUS = 0x50;
constexpr u16 CMD_READ_IDENT = 0x90;
constexpr u16 CMD_LOCK_SETUP = 0x60;
constexpr u16 CMD_UNLOCK = 0xD0;
constexpr u16 CMD_LOCK = 0x01;
constexpr u16 CMD_ERASE_SETUP = 0x20;
constexpr u16 CMD_CONFIRM = 0xD0;  // erase confirm and resume
constexpr u16 CMD_PROGRAM = 0x10;
constexpr u16 CMD_SUSPEND = 0xB0;
constexpr u16 CMD_PROTECTION_PROGRAM = 0xC0;

// Status bits.
constexpr u16 ST_READY = 0x80;
constexpr u16 ST_ERASE_SUSPENDED = 0x40;
constexpr u16 ST_ERASE_ERROR = 0x20;
constexpr u16 ST_PROGRAM_ERROR = 0x10;
constexpr u16 ST_VOLTAGE_ERROR = 0x08;
constexpr u16 ST_PROGRAM_SUSPENDED = 0x04;
constexpr u16 ST_LOCKED = 0x02;

// Identifier space (byte addresses after CMD_READ_IDENT).
constexpr u32 ID_LOCK_WORD = 0x100;
constexpr u32 ID_UNIQUE = 0x102;  // four words, first most significant
constexpr u32 ID_USER = 0x10A;    // the 16 protection bytes
constexpr u16 ID_LOCK_USER_BIT = 0x0002;

enum : u8 { OP_PROGRAM = 0, OP_ERASE = 1 };

// One program or erase waiting for completion, on the stack of the thread that started it.
// Any thread that meets it (a reader, a program, an erase) may poll, suspend or resume it.
struct FlashOp {
    u8 kind;      // OP_PROGRAM or OP_ERASE
    u8 device;
    u16 status;   // last status read; 0 when started or resumed (bit 7 clear: busy)
    u32 address;  // device address the commands went to
};

FlashOp *g_erase_op;    // the erase waiting for completion, if any
FlashOp *g_program_op;  // the program waiting for completion, if any
u32 g_nesting;          // flash operations in progress, for the idle bit of MCFG1
u64 g_unique_id = ~u64{0};
FlashProgramRequest *g_program_head;
FlashProgramRequest *g_program_tail;
FlashEraseRequest *g_erase_head;
FlashEraseRequest *g_erase_tail;
bool g_worker_posted;

// ---------------------------------------------------------------------------------------------
// Bus primitives.

void cmd(u32 address, u16 value) { reg_write16(FLASH_BUS_BASE + address, value); }
u16 read_word(u32 address) { return reg_read16(FLASH_BUS_BASE + address); }

void prom_write_enable(bool on) {
    const u32 v = reg_read32(REG_MCFG1);
    reg_write32(REG_MCFG1, on ? v | MCFG1_PROM_WRITE_ENABLE : v & ~MCFG1_PROM_WRITE_ENABLE);
}

// The next read goes to the device, not to the data cache.
void dcache_flush() {
    reg_write32(REG_CCR, reg_read32(REG_CCR) | CCR_FLUSH_DATA);
    while ((reg_read32(REG_CCR) & CCR_DATA_FLUSH_PENDING) != 0) {
    }
}

void nest_enter() {
    if (g_nesting++ == 0) {
        reg_write32(REG_MCFG1, reg_read32(REG_MCFG1) & ~MCFG1_FLASH_IDLE);
    }
}

void nest_leave() {
    if (--g_nesting == 0) {
        reg_write32(REG_MCFG1, reg_read32(REG_MCFG1) | MCFG1_FLASH_IDLE);
    }
}

// An interrupt other than line 0 is pending and unmasked.
bool irq_waiting() {
    return (reg_read32(REG_IRQ_PENDING) & reg_read32(REG_IRQ_MASK) & IRQ_LINES_BUT_0) != 0;
}

// ---------------------------------------------------------------------------------------------
// Operations in progress.

u16 suspended_bit(const FlashOp *op) {
    return op->kind == OP_ERASE ? ST_ERASE_SUSPENDED : ST_PROGRAM_SUSPENDED;
}
bool op_busy(const FlashOp *op) { return (op->status & ST_READY) == 0; }
bool op_suspended(const FlashOp *op) {
    return !op_busy(op) && (op->status & suspended_bit(op)) != 0;
}
bool op_done(const FlashOp *op) { return !op_busy(op) && !op_suspended(op); }

bool op_succeeded(const FlashOp *op) {
    const u16 error = op->kind == OP_ERASE ? ST_ERASE_ERROR : ST_PROGRAM_ERROR;
    return (op->status & (ST_VOLTAGE_ERROR | error | ST_LOCKED)) == 0;
}

// Interrupts masked by the caller.
void cfi_op_resume(FlashOp *op) {
    if (!op_suspended(op)) {
        return;
    }
    prom_write_enable(true);
    cmd(op->address, CMD_CLEAR_STATUS);
    cmd(op->address, CMD_READ_STATUS);
    cmd(op->address, CMD_CONFIRM);
    prom_write_enable(false);
    op->status = 0;
}

// Suspends op for a read. True when this call suspended it (the caller resumes it); false when
// it was not running, or when it finished instead (the device is then back in read-array mode).
bool cfi_op_suspend(FlashOp *op) {
    const u32 level = kintr_disable();
    bool suspended = false;
    if (op_busy(op)) {
        prom_write_enable(true);
        cmd(op->address, CMD_SUSPEND);
        cmd(op->address, CMD_READ_STATUS);
        u16 status = 0;
        do {
            dcache_flush();
            status = read_word(op->address);
        } while ((status & ST_READY) == 0);
        op->status = status;
        cmd(op->address, CMD_READ_ARRAY);
        prom_write_enable(false);
        dcache_flush();
        suspended = op_suspended(op);
    }
    kintr_restore(level);
    return suspended;
}

// Polls op until it is done, with interrupts masked. Between polls, when the caller's own
// interrupt level (saved_level) allows and an interrupt is pending, interrupts are opened for a
// moment: its handlers run and the scheduler may run other threads, which may suspend, resume
// or finish op themselves. Whoever sees op done returns the device to read-array mode. No time
// limit: the device always ends an operation.
void cfi_op_wait(FlashOp *op, u32 saved_level) {
    for (;;) {
        if (op_done(op)) {
            return;
        }
        if (op_suspended(op)) {
            cfi_op_resume(op);
        }
        if (saved_level < LEVEL_ALL_MASKED && irq_waiting()) {
            kintr_restore(saved_level);
            kintr_disable();
            if (op_done(op)) {
                return;  // another thread finished it
            }
        }
        dcache_flush();
        op->status = read_word(op->address);
        if (op_done(op)) {
            prom_write_enable(true);
            cmd(op->address, CMD_READ_ARRAY);
            dcache_flush();
            return;
        }
    }
}

// Runs the operation whose commands were just written: published for other threads while it
// is waited for. Returns 1 when its status shows no error.
int cfi_op_run(u8 device, u8 kind, u32 address, u32 saved_level) {
    FlashOp op{kind, device, 0, address};
    FlashOp **slot = kind == OP_ERASE ? &g_erase_op : &g_program_op;
    *slot = &op;
    cfi_op_wait(&op, saved_level);
    if (*slot == &op) {
        *slot = nullptr;
    }
    prom_write_enable(true);
    return op_succeeded(&op) ? 1 : 0;
}

// Finishes the operations other threads left waiting (a program first: it may run inside the
// erase's suspension) and clears both pointers. Interrupts masked.
void finish_waiting(u32 saved_level) {
    if (FlashOp *p = g_program_op; p != nullptr) {
        cfi_op_wait(p, saved_level);
        if (g_program_op == p) {
            g_program_op = nullptr;
        }
    }
    if (FlashOp *e = g_erase_op; e != nullptr) {
        cfi_op_wait(e, saved_level);
        if (g_erase_op == e) {
            g_erase_op = nullptr;
        }
    }
}

// The operation a read of device has to suspend: a waiting program, else a waiting erase.
FlashOp *op_in_the_way(u8 device) {
    if (g_program_op != nullptr && g_program_op->device == device) {
        return g_program_op;
    }
    if (g_erase_op != nullptr && g_erase_op->device == device) {
        return g_erase_op;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Ranges.

u32 block_bytes(const FlashRegion &r) { return u32{1} << r.block_shift; }

bool block_ok(u32 region, u32 block) {
    return region < FLASH_REGION_COUNT && block < kFlashRegionTable[region].block_count;
}

bool range_ok(u32 region, u32 block, u32 offset, u32 length) {
    if (!block_ok(region, block)) {
        return false;
    }
    const u32 size = block_bytes(kFlashRegionTable[region]);
    return offset <= size && length <= size - offset;
}

u32 block_address(u32 region, u32 block) {
    const FlashRegion &r = kFlashRegionTable[region];
    return r.base + (block << r.block_shift);
}

bool data_bit(const u8 *data, u32 bit) { return ((data[bit / 8] >> (bit % 8)) & 1) != 0; }

// The device word that holds data bit `bit` of a write starting at device address start, and
// that bit's mask in the word (bytes pair big-endian: an even address is the high byte).
u32 bit_word(u32 start, u32 bit) { return (start + bit / 8) & ~1u; }
u16 bit_mask(u32 start, u32 bit) {
    const u32 byte_address = start + bit / 8;
    const u32 shift = (byte_address & 1) == 0 ? 8 + bit % 8 : bit % 8;
    return static_cast<u16>(1u << shift);
}

// One word: 1 when it programmed without error. Interrupts masked; the block unlocked.
int program_word(u8 device, u32 address, u16 word, u32 saved_level) {
    prom_write_enable(true);
    cmd(address, CMD_CLEAR_STATUS);
    cmd(address, CMD_PROGRAM);
    cmd(address, word);
    cmd(address, CMD_READ_STATUS);
    return cfi_op_run(device, OP_PROGRAM, address, saved_level);
}

// Reads identifier-space bytes (big-endian words; an odd start takes the low byte first).
void flash_id_read(u32 address, u32 length, u8 *dest) {
    const u32 level = kintr_disable();
    FlashOp *op = op_in_the_way(0);
    const bool suspended = op != nullptr && cfi_op_suspend(op);
    prom_write_enable(true);
    cmd(0, CMD_READ_IDENT);
    dcache_flush();
    for (u32 i = 0; i < length; ++i) {
        const u32 a = address + i;
        const u16 w = read_word(a & ~1u);
        dest[i] = static_cast<u8>((a & 1) == 0 ? w >> 8 : w);
    }
    cmd(0, CMD_READ_ARRAY);
    prom_write_enable(false);
    dcache_flush();
    if (suspended) {
        cfi_op_resume(op);
    }
    kintr_restore(level);
}

// Programs length / 2 words of the identifier space from address, with interrupts masked
// throughout; stops at the first failure.
int flash_otp_program(u32 address, u32 length, const u8 *data) {
    const u32 level = kintr_disable();
    nest_enter();
    finish_waiting(LEVEL_ALL_MASKED);
    int ok = 1;
    for (u32 i = 0; i + 1 < length && ok != 0; i += 2) {
        const u16 word = be16_get(data + i);
        prom_write_enable(true);
        cmd(address + i, CMD_CLEAR_STATUS);
        cmd(address + i, CMD_PROTECTION_PROGRAM);
        cmd(address + i, word);
        ok = cfi_op_run(0, OP_PROGRAM, address + i, LEVEL_ALL_MASKED);
    }
    prom_write_enable(false);
    dcache_flush();
    nest_leave();
    kintr_restore(level);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// The DATABASE task's worker: one queued operation per message, programs before erases.

void flash_worker(void *) {
    FlashProgramRequest *program = nullptr;
    FlashEraseRequest *erase = nullptr;
    {
        KSchedGuard guard;
        g_worker_posted = g_program_head != nullptr || g_erase_head != nullptr;
        if (!g_worker_posted) {
            return;
        }
        program = g_program_head;
        erase = program == nullptr ? g_erase_head : nullptr;
    }
    if (program != nullptr) {
        if (flash_program_ordered(program->region, program->block, program->offset,
                                  program->length, program->first_commit_bit,
                                  program->last_commit_bit, program->data) == 0) {
            fatal(0, 0, SYS_HERE());
        }
        {
            KSchedGuard guard;
            g_program_head = program->next;
            if (g_program_head == nullptr) {
                g_program_tail = nullptr;
            }
        }
        program->next = nullptr;
        if (program->done != nullptr) {
            program->done(program);
        }
    } else {
        if (flash_erase_block(erase->region, erase->block) == 0) {
            fatal(0, 0, SYS_HERE());
        }
        {
            KSchedGuard guard;
            g_erase_head = erase->next;
            if (g_erase_head == nullptr) {
                g_erase_tail = nullptr;
            }
        }
        erase->next = nullptr;
        if (erase->done != nullptr) {
            erase->done(erase);
        }
    }
    msg_post_call(TASK_DATABASE, flash_worker);
}

// Scheduler locked.
void worker_post() {
    if (!g_worker_posted) {
        g_worker_posted = true;
        msg_post_call(TASK_DATABASE, flash_worker);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Region queries.

u32 flash_region_block_count(u32 region) {
    return region < FLASH_REGION_COUNT ? kFlashRegionTable[region].block_count : 0;
}

u32 flash_region_block_shift(u32 region) {
    return region < FLASH_REGION_COUNT ? kFlashRegionTable[region].block_shift : 0;
}

u32 flash_address(u32 region, u32 block, u32 offset) {
    if (!block_ok(region, block) || offset >= block_bytes(kFlashRegionTable[region])) {
        return 0;
    }
    return block_address(region, block) + offset;
}

int flash_locate(u32 region, u32 address, u32 *block, u32 *offset) {
    *block = 0;
    *offset = 0;
    if (region >= FLASH_REGION_COUNT) {
        return 0;
    }
    const FlashRegion &r = kFlashRegionTable[region];
    const u32 size = u32{r.block_count} << r.block_shift;
    if (address < r.base || address - r.base >= size) {
        return 0;
    }
    *block = (address - r.base) >> r.block_shift;
    *offset = (address - r.base) & (block_bytes(r) - 1);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Reading.

int flash_read(u32 region, u32 block, u32 offset, u32 length, void *dest) {
    if (!range_ok(region, block, offset, length)) {
        return 0;
    }
    if (length == 0) {
        return 1;
    }
    const u8 device = kFlashRegionTable[region].device;
    u32 level = kintr_disable();
    FlashOp *op = op_in_the_way(device);
    const bool suspended = op != nullptr && cfi_op_suspend(op);
    nest_enter();
    kintr_restore(level);
    reg_read_block(FLASH_BUS_BASE + block_address(region, block) + offset, dest, length);
    level = kintr_disable();
    nest_leave();
    if (suspended) {
        cfi_op_resume(op);
    }
    kintr_restore(level);
    return 1;
}

void flash_read_or_fatal(u32 region, u32 block, u32 offset, u32 length, void *dest) {
    if (flash_read(region, block, offset, length, dest) == 0) {
        fatal(0, 0, SYS_HERE());
    }
}

u64 flash_unique_id(void) { return g_unique_id; }

// ---------------------------------------------------------------------------------------------
// Programming and erasing.

int flash_program_ordered(u32 region, u32 block, u32 offset, u32 length, u32 first_commit_bit,
                          u32 last_commit_bit, const void *data) {
    if (!range_ok(region, block, offset, length)) {
        return 0;
    }
    const u8 *bytes = static_cast<const u8 *>(data);
    const bool commit = first_commit_bit != last_commit_bit;
    if (commit && (u64{first_commit_bit} >= u64{length} * 8 ||
                   u64{last_commit_bit} >= u64{length} * 8 || data_bit(bytes, first_commit_bit) ||
                   data_bit(bytes, last_commit_bit))) {
        return 0;
    }
    if (length == 0) {
        return 1;
    }
    const u8 device = kFlashRegionTable[region].device;
    const u32 first_word = block_address(region, block);
    const u32 start = first_word + offset;
    const u32 end = start + length;

    const u32 level = kintr_disable();
    nest_enter();
    if (FlashOp *p = g_program_op; p != nullptr) {
        cfi_op_wait(p, level);
        if (g_program_op == p) {
            g_program_op = nullptr;
        }
    }
    FlashOp *erase = g_erase_op != nullptr && g_erase_op->device == device ? g_erase_op : nullptr;
    const bool erase_suspended = erase != nullptr && cfi_op_suspend(erase);
    prom_write_enable(true);
    cmd(first_word, CMD_LOCK_SETUP);
    cmd(first_word, CMD_UNLOCK);

    // A 1 in a programmed word leaves that bit of the flash as it is, so the bytes beside an odd
    // start or end, and every bit but a commit bit in the commit words, are written as 1s.
    int ok = 1;
    if (commit) {
        ok = program_word(device, bit_word(start, first_commit_bit),
                          static_cast<u16>(~bit_mask(start, first_commit_bit)), level);
    }
    const u32 last_word = commit ? bit_word(start, last_commit_bit) : 0;
    const u16 last_mask = commit ? bit_mask(start, last_commit_bit) : 0;
    for (u32 w = start & ~1u; w < end && ok != 0; w += 2) {
        const u8 high = w >= start ? bytes[w - start] : 0xFF;
        const u8 low = w + 1 < end ? bytes[w + 1 - start] : 0xFF;
        u16 word = static_cast<u16>(high << 8 | low);
        if (commit && w == last_word) {
            word |= last_mask;  // the last commit bit stays 1 until every other byte is in
        }
        ok = program_word(device, w, word, level);
    }
    if (commit && ok != 0) {
        ok = program_word(device, last_word, static_cast<u16>(~last_mask), level);
    }

    prom_write_enable(true);
    cmd(first_word, CMD_LOCK_SETUP);
    cmd(first_word, CMD_LOCK);
    cmd(first_word, CMD_READ_ARRAY);
    prom_write_enable(false);
    dcache_flush();
    nest_leave();
    if (erase_suspended) {
        cfi_op_resume(erase);
    }
    kintr_restore(level);
    return ok;
}

int flash_program(u32 region, u32 block, u32 offset, u32 length, const void *data) {
    return flash_program_ordered(region, block, offset, length, 0, 0, data);
}

int flash_erase_block(u32 region, u32 block) {
    if (!block_ok(region, block)) {
        return 0;
    }
    const u8 device = kFlashRegionTable[region].device;
    const u32 address = block_address(region, block);
    const u32 level = kintr_disable();
    nest_enter();
    finish_waiting(level);
    prom_write_enable(true);
    cmd(address, CMD_LOCK_SETUP);
    cmd(address, CMD_UNLOCK);
    cmd(address, CMD_CLEAR_STATUS);
    cmd(address, CMD_ERASE_SETUP);
    cmd(address, CMD_CONFIRM);
    const int ok = cfi_op_run(device, OP_ERASE, address, level);
    cmd(address, CMD_LOCK_SETUP);
    cmd(address, CMD_LOCK);
    cmd(address, CMD_READ_ARRAY);
    prom_write_enable(false);
    dcache_flush();
    nest_leave();
    kintr_restore(level);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Through the DATABASE task.

void flash_program_async(FlashProgramRequest *request) {
    if (request == nullptr ||
        !range_ok(request->region, request->block, request->offset, request->length)) {
        fatal(0, 0, SYS_HERE());
    }
    KSchedGuard guard;
    request->next = nullptr;
    if (g_program_tail != nullptr) {
        g_program_tail->next = request;
    } else {
        g_program_head = request;
    }
    g_program_tail = request;
    worker_post();
}

void flash_erase_async(FlashEraseRequest *request) {
    if (request == nullptr || !block_ok(request->region, request->block)) {
        fatal(0, 0, SYS_HERE());
    }
    KSchedGuard guard;
    request->next = nullptr;
    if (g_erase_tail != nullptr) {
        g_erase_tail->next = request;
    } else {
        g_erase_head = request;
    }
    g_erase_tail = request;
    worker_post();
}

// ---------------------------------------------------------------------------------------------
// The protection area.

int flash_otp_read(u32 offset, u32 length, void *dest) {
    if (offset > FLASH_OTP_BYTES || length > FLASH_OTP_BYTES - offset) {
        return 0;
    }
    flash_id_read(ID_USER + offset, length, static_cast<u8 *>(dest));
    return 1;
}

int flash_otp_write(u32 offset, u32 length, const void *data) {
    if (offset > FLASH_OTP_BYTES || length > FLASH_OTP_BYTES - offset) {
        return 0;
    }
    return flash_otp_program(ID_USER + offset, length, static_cast<const u8 *>(data));
}

int flash_otp_lock(void) {
    const u8 lock[2] = {0xFF, static_cast<u8>(~ID_LOCK_USER_BIT)};
    return flash_otp_program(ID_LOCK_WORD, sizeof lock, lock);
}

int flash_otp_is_locked(u32 offset, u32 length) {
    if (offset > FLASH_OTP_BYTES || length > FLASH_OTP_BYTES - offset) {
        return 0;
    }
    u8 lock[2] = {};
    flash_id_read(ID_LOCK_WORD, sizeof lock, lock);
    return (lock[1] & ID_LOCK_USER_BIT) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Start-up and restart.

namespace {
bool g_flash_initialised = false;

// Brings every block back to read-array mode from whatever the device was doing: an operation
// still running is waited for, one left suspended is resumed and waited for (a program suspended
// inside an erase's suspension first, then the erase). Commands other than a status read are
// taken only once the device is ready. Interrupts masked; write enable left off.
void settle_devices() {
    prom_write_enable(true);
    for (u32 region = 0; region < FLASH_REGION_COUNT; ++region) {
        for (u32 block = 0; block < kFlashRegionTable[region].block_count; ++block) {
            const u32 address = block_address(region, block);
            cmd(address, CMD_READ_STATUS);
            for (;;) {
                dcache_flush();
                const u16 status = read_word(address);
                if ((status & ST_READY) == 0) {
                    continue;
                }
                if ((status & (ST_ERASE_SUSPENDED | ST_PROGRAM_SUSPENDED)) == 0) {
                    break;
                }
                cmd(address, CMD_CLEAR_STATUS);
                cmd(address, CMD_READ_STATUS);
                cmd(address, CMD_CONFIRM);
                wdog_kick();
            }
            cmd(address, CMD_CLEAR_STATUS);
            cmd(address, CMD_READ_ARRAY);
        }
    }
    prom_write_enable(false);
    dcache_flush();
}
}  // namespace

bool flash_initialised(void) { return g_flash_initialised; }

void flash_init(void) {
    if (g_program_head != nullptr || g_erase_head != nullptr || g_worker_posted) {
        fatal(0, 0, SYS_HERE());
    }
    g_program_head = g_program_tail = nullptr;
    g_erase_head = g_erase_tail = nullptr;
    g_program_op = nullptr;
    g_erase_op = nullptr;

    const u32 level = kintr_disable();
    wdog_kick();
    settle_devices();
    prom_write_enable(true);
    cmd(0, CMD_READ_IDENT);
    dcache_flush();
    u64 id = 0;
    for (u32 i = 0; i < 4; ++i) {
        id = id << 16 | read_word(ID_UNIQUE + 2 * i);
    }
    g_unique_id = id;
    cmd(0, CMD_READ_ARRAY);
    prom_write_enable(false);
    dcache_flush();
    reg_write32(REG_MCFG1, reg_read32(REG_MCFG1) | MCFG1_FLASH_IDLE);
    g_nesting = 0;
    g_flash_initialised = true;
    kintr_restore(level);
}

void flash_finish_pending(void) {
    if (!g_flash_initialised) {
        return;  // nothing was started on the flash in this start
    }
    const u32 level = kintr_disable();
    // A restart stops the threads first, and a thread stopped while its operation was waited for
    // leaves a record on its own stack: the device, not those records, tells what still runs.
    g_program_op = nullptr;
    g_erase_op = nullptr;
    settle_devices();
    kintr_restore(level);
}
