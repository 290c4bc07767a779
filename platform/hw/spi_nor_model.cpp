// platform/hw/spi_nor_model.cpp: the SPI controller's data register and the serial NOR chip:
// the command state machine of one chip-select cycle, busy times in virtual time, the chip
// state kept in the backing, and partly done operations at a power loss.
#include "platform/hw/spi_nor_model.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/byteorder.h"
#include "platform/hw/board.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"

namespace {

enum : u8 {
    CMD_WRITE_STATUS = 0x01,
    CMD_PAGE_PROGRAM = 0x02,
    CMD_READ = 0x03,
    CMD_READ_STATUS = 0x05,
    CMD_WRITE_ENABLE = 0x06,
    CMD_READ_SFDP = 0x5A,
    CMD_BLOCK_ERASE = 0xD8,
};

constexpr u32 ADDRESS_BYTES = 3;
constexpr u32 ADDRESS_MASK = 0xFFFFFF;
constexpr u8 IDLE_LINE = 0xFF;  // what the chip drives when it has nothing to say
constexpr u32 WRITE_ENABLE_BYTES = 1;

enum class OpKind : u8 { NONE = 0, PROGRAM = 1, ERASE = 2, WRITE_STATUS = 3 };

// The chip's state before the array, big-endian at fixed offsets. Changing it changes the stored
// files: bump STATE_VERSION.
constexpr u32 STATE_MAGIC = 0x53504E52;  // "SPNR"
constexpr u32 STATE_VERSION = 1;
constexpr u32 ST_MAGIC = 0x000;      // u32
constexpr u32 ST_VERSION = 0x004;    // u32
constexpr u32 ST_BYTES = 0x008;      // u32 device size
constexpr u32 ST_SFDP = 0x00C;       // u8 SpiNorSfdp
constexpr u32 ST_STATUS = 0x00D;     // u8 status register without WIP
constexpr u32 ST_OP_KIND = 0x010;    // u8 OpKind
constexpr u32 ST_OP_FAIL = 0x011;    // u8 1: ends with its error bit; 2: changes nothing quietly
constexpr u32 ST_OP_VALUE = 0x012;   // u8 write status: the new value
constexpr u32 ST_OP_ADDRESS = 0x014; // u32 program: first byte; erase: block start
constexpr u32 ST_OP_LENGTH = 0x018;  // u32 program: bytes covered (at most a page)
constexpr u32 ST_OP_TOTAL = 0x020;   // u64 ns
constexpr u32 ST_OP_LEFT = 0x028;    // u64 ns
constexpr u32 ST_OP_PAGE = 0x100;    // the page buffer
static_assert(ST_OP_PAGE + SPI_NOR_PAGE_BYTES <= SPI_NOR_STATE_BYTES);

// SFDP image: header, one parameter header, the basic parameter table at 0x30.
constexpr u32 SFDP_BYTES = 0x100;
constexpr u32 SFDP_TABLE = 0x30;
constexpr u32 SFDP_TABLE_DWORDS = 16;
constexpr u8 SFDP_MINOR_B = 6;   // JESD216B
constexpr u8 SFDP_MINOR_OLD = 4;

[[noreturn]] void nor_fail(const char *why) {
    std::fprintf(stderr, "spi nor flash: %s\n", why);
    std::fflush(stderr);
    std::abort();
}

// One operation as stored.
struct OpRecord {
    OpKind kind;
    bool fail;
    bool quiet;  // with fail: no error bit either (a program that silently does nothing)
    u8 value;
    u32 address;
    u32 length;
    u64 total_ns;
    u64 remaining_ns;
    std::array<u8, SPI_NOR_PAGE_BYTES> page;
};

// The backing holds the chip's state first, then the array. The array is kept complemented:
// each stored byte is the chip's byte with every bit inverted, so a new file of zeros is an
// erased chip and a 16 MB chip costs no memory or disk until it is written.
u8 *array_of(u8 *st) { return st + SPI_NOR_STATE_BYTES; }
const u8 *array_of(const u8 *st) { return st + SPI_NOR_STATE_BYTES; }
u8 cell(const u8 *array, u32 a) { return static_cast<u8>(~array[a]); }
void set_cell(u8 *array, u32 a, u8 v) { array[a] = static_cast<u8>(~v); }
void fill_cells(u8 *array, u32 from, u64 n, u8 v) {
    std::memset(array + from, static_cast<u8>(~v), n);
}

// Erases the whole array, writing only the 64 KB blocks that are not erased already.
void erase_all(u8 *array, u32 bytes) {
    for (u32 b = 0; b < bytes; b += SPI_NOR_BLOCK_BYTES) {
        const u8 *p = array + b;
        bool erased = true;
        for (u32 i = 0; i < SPI_NOR_BLOCK_BYTES && erased; i += 8) {
            u64 w;
            std::memcpy(&w, p + i, sizeof w);
            erased = w == 0;
        }
        if (!erased) {
            fill_cells(array, b, SPI_NOR_BLOCK_BYTES, 0xFF);
        }
    }
}
bool state_formatted(const u8 *st) { return be32_get(st + ST_MAGIC) == STATE_MAGIC; }

void op_encode(u8 *st, const OpRecord &op) {
    st[ST_OP_KIND] = static_cast<u8>(op.kind);
    st[ST_OP_FAIL] = op.fail ? (op.quiet ? 2 : 1) : 0;
    st[ST_OP_VALUE] = op.value;
    be32_put(st + ST_OP_ADDRESS, op.address);
    be32_put(st + ST_OP_LENGTH, op.length);
    be64_put(st + ST_OP_TOTAL, op.total_ns);
    be64_put(st + ST_OP_LEFT, op.remaining_ns);
    std::memcpy(st + ST_OP_PAGE, op.page.data(), SPI_NOR_PAGE_BYTES);
}

OpRecord op_decode(const u8 *st) {
    OpRecord op{};
    op.kind = static_cast<OpKind>(st[ST_OP_KIND]);
    op.fail = st[ST_OP_FAIL] != 0;
    op.quiet = st[ST_OP_FAIL] == 2;
    op.value = st[ST_OP_VALUE];
    op.address = be32_get(st + ST_OP_ADDRESS);
    op.length = be32_get(st + ST_OP_LENGTH);
    op.total_ns = be64_get(st + ST_OP_TOTAL);
    op.remaining_ns = be64_get(st + ST_OP_LEFT);
    std::memcpy(op.page.data(), st + ST_OP_PAGE, SPI_NOR_PAGE_BYTES);
    return op;
}

// ---------------------------------------------------------------------------------------------
// Finished and partly done operations on the array.

u32 page_byte_address(u32 start, u32 i) {
    return (start & ~(SPI_NOR_PAGE_BYTES - 1)) | ((start + i) & (SPI_NOR_PAGE_BYTES - 1));
}

// Programs the first `done` of the op's bytes in address order from its start, and half of the
// next one when `torn`.
void program_bytes(u8 *array, const OpRecord &op, u32 done, bool torn) {
    for (u32 i = 0; i < op.length && i < done; ++i) {
        const u32 a = page_byte_address(op.address, i);
        set_cell(array, a, cell(array, a) & op.page[a & (SPI_NOR_PAGE_BYTES - 1)]);
    }
    if (!torn || done >= op.length) {
        return;
    }
    const u32 a = page_byte_address(op.address, done);
    u8 v = cell(array, a);
    u8 to_clear = static_cast<u8>(v & ~op.page[a & (SPI_NOR_PAGE_BYTES - 1)]);
    for (int n = std::popcount(to_clear) / 2; n > 0; --n) {
        const u8 lowest = static_cast<u8>(to_clear & -to_clear);
        v &= static_cast<u8>(~lowest);
        to_clear &= static_cast<u8>(~lowest);
    }
    set_cell(array, a, v);
}

void erase_partly(u8 *array, const OpRecord &op, u64 done) {
    const u64 bytes = SPI_NOR_BLOCK_BYTES;
    if (2 * done < op.total_ns) {  // pre-programming to 0x00 from the start
        fill_cells(array, op.address, bytes * 2 * done / op.total_ns, 0x00);
        return;
    }
    const u64 erased = bytes * (2 * done - op.total_ns) / op.total_ns;
    fill_cells(array, op.address, erased, 0xFF);
    fill_cells(array, op.address + static_cast<u32>(erased), bytes - erased, 0x00);
}

// What the array keeps of op when the power goes after `done` of its time.
void op_partly(u8 *array, const OpRecord &op, u64 done) {
    switch (op.kind) {
    case OpKind::PROGRAM:
        if (!op.fail) {
            program_bytes(array, op, static_cast<u32>(u64{op.length} * done / op.total_ns),
                          done > 0);
        }
        return;
    case OpKind::ERASE:
        if (!op.fail) {
            erase_partly(array, op, done);
        }
        return;
    case OpKind::WRITE_STATUS:
    case OpKind::NONE: return;
    }
}

// A power cycle of the stored chip.
void power_cycle(u8 *st) {
    u8 *array = array_of(st);
    OpRecord op = op_decode(st);
    op_partly(array, op, op.total_ns - std::min(op.remaining_ns, op.total_ns));
    op = OpRecord{};
    op.page.fill(0xFF);
    op_encode(st, op);
    st[ST_STATUS] &= SPI_NOR_STATUS_WRITABLE;
}

// ---------------------------------------------------------------------------------------------
// The attached chip and controller.

enum class Ctl : u8 {
    IDLE,   // no transfer
    SEND,   // chip select low, bytes being queued
    PUMP,   // after 0x200: each byte taken clocks one more in
    DRAIN,  // after 0: chip select high, the last bytes being taken
};

struct Op : OpRecord {
    u64 due_ns;
    KHwEvent event;
};

struct Chip {
    u8 *st;       // the backing: the state area, then the array; null while detached
    u8 *array;
    u32 bytes;
    SpiNorSfdp sfdp;
    u8 status;    // without WIP
    Op op;
    std::array<u8, SFDP_BYTES> sfdp_image;
    // The chip-select cycle in progress.
    u8 command;
    u32 clocked;  // bytes clocked in this cycle
    u32 address;
    u8 value;     // write status
    std::array<u8, SPI_NOR_PAGE_BYTES> page;
    // The controller.
    Ctl ctl;
    std::array<u8, SPI_NOR_IN_FLIGHT_MAX> fifo;
    u32 fifo_head;
    u32 fifo_count;
};

Chip g_chip;
u32 g_cut_step;
u32 g_steps;
u32 g_fail_program_at;
u32 g_fail_erase_at;
u32 g_quiet_program_at;
u32 g_quiet_programs_seen;
u32 g_fail_read_at;
u32 g_reads_seen;
bool g_read_bad;  // the read in progress answers every data bit inverted
u32 g_programs_seen;  // since spi_nor_model_fail_program_at
u32 g_erases_seen;
u32 g_programs;
u32 g_erases;
SpiNorObserver g_observer;

bool chip_busy() { return g_chip.op.kind != OpKind::NONE; }

void chip_save() {
    OpRecord r = g_chip.op;
    if (chip_busy()) {
        const u64 now = khw_now_ns();
        r.remaining_ns = g_chip.op.due_ns > now ? g_chip.op.due_ns - now : 0;
    }
    op_encode(g_chip.st, r);
    g_chip.st[ST_STATUS] = g_chip.status;
}

void chip_load() {
    u8 *st = g_chip.st;
    g_chip.bytes = be32_get(st + ST_BYTES);
    g_chip.sfdp = static_cast<SpiNorSfdp>(st[ST_SFDP]);
    g_chip.status = st[ST_STATUS] & static_cast<u8>(~SPI_NOR_STATUS_WIP);
    static_cast<OpRecord &>(g_chip.op) = op_decode(st);
    khw_event_cancel(&g_chip.op.event);
    if (chip_busy()) {
        g_chip.op.due_ns = khw_now_ns() + g_chip.op.remaining_ns;
        khw_event_at(&g_chip.op.event, g_chip.op.due_ns);
    }
}

void sfdp_build() {
    auto &img = g_chip.sfdp_image;
    img.fill(0xFF);
    const u8 header[] = {'S', 'F', 'D', 'P', SFDP_MINOR_B, 1, 0, 0xFF};
    std::memcpy(img.data(), header, sizeof header);
    const u8 minor = g_chip.sfdp == SpiNorSfdp::MINOR_4 ? SFDP_MINOR_OLD : SFDP_MINOR_B;
    const u8 param[] = {0x00, minor, 1, SFDP_TABLE_DWORDS, SFDP_TABLE, 0x00, 0x00, 0xFF};
    std::memcpy(img.data() + 8, param, sizeof param);
    // Basic flash parameters, describing only what this chip does: no 4 KB erase, 3-byte
    // addresses, no fast-read modes; the density in bits less one; one erase type, 64 KB with
    // 0xD8. Double words not described stay all ones.
    constexpr u32 kDword1 = 0xFF80FFE7;
    constexpr u32 kNoDualQuadModes = 0xFFFFFFEE;
    constexpr u32 kEraseType64K = 0x0000D810;
    le32_put(img.data() + SFDP_TABLE, kDword1);
    le32_put(img.data() + SFDP_TABLE + 4, g_chip.bytes * 8 - 1);
    le32_put(img.data() + SFDP_TABLE + 16, kNoDualQuadModes);
    le32_put(img.data() + SFDP_TABLE + 28, kEraseType64K);
    le32_put(img.data() + SFDP_TABLE + 32, 0);
}

u8 sfdp_byte(u32 address) {
    if (g_chip.sfdp == SpiNorSfdp::NONE) {
        return IDLE_LINE;
    }
    return address < SFDP_BYTES ? g_chip.sfdp_image[address] : IDLE_LINE;
}

void op_done(uintptr_t) {
    Op &op = g_chip.op;
    u8 *array = g_chip.array;
    switch (op.kind) {
    case OpKind::PROGRAM:
        if (op.fail) {
            if (!op.quiet) {
                g_chip.status |= SPI_NOR_STATUS_PROGRAM_ERROR;
            }
        } else {
            program_bytes(array, op, op.length, false);
        }
        break;
    case OpKind::ERASE:
        if (op.fail) {
            g_chip.status |= SPI_NOR_STATUS_ERASE_ERROR;
        } else {
            fill_cells(array, op.address, SPI_NOR_BLOCK_BYTES, 0xFF);
        }
        break;
    case OpKind::WRITE_STATUS:
        g_chip.status = static_cast<u8>((g_chip.status & ~SPI_NOR_STATUS_WRITABLE) |
                                        (op.value & SPI_NOR_STATUS_WRITABLE));
        break;
    case OpKind::NONE: return;
    }
    g_chip.status &= static_cast<u8>(~SPI_NOR_STATUS_WEL);
    op.kind = OpKind::NONE;
    chip_save();
}

void op_start(u64 total_ns) {
    Op &op = g_chip.op;
    op.total_ns = total_ns;
    op.remaining_ns = total_ns;
    op.due_ns = khw_now_ns() + total_ns;
    khw_event_at(&op.event, op.due_ns);
}

// The controller as the processor's reset leaves it: no transfer, nothing in flight.
void ctl_reset() {
    g_chip.ctl = Ctl::IDLE;
    g_chip.fifo_head = 0;
    g_chip.fifo_count = 0;
    g_chip.clocked = 0;
}

// Counts one program or erase step; at the chosen step the power goes.
void chip_step() {
    ++g_steps;
    if (g_cut_step == 0 || g_steps != g_cut_step) {
        return;
    }
    Op &op = g_chip.op;
    const u32 n = g_steps;
    const u64 done = op.kind == OpKind::PROGRAM ? op.total_ns * (n % 4) / 4
                                                 : op.total_ns * ((5 * n) % 16) / 16;
    op.due_ns = khw_now_ns() + (op.total_ns - done);
    chip_save();
    power_cycle(g_chip.st);
    chip_load();  // the chip as the next boot finds it, for tests that carry on in this process
    ctl_reset();
    board_end_boot(BootEnd::POWER_CUT, n);
}

bool injected(u32 &seen, u32 at) {
    ++seen;
    return at != 0 && seen == at;
}

void start_program(u32 data_bytes) {
    g_chip.status &= static_cast<u8>(~(SPI_NOR_STATUS_PROGRAM_ERROR | SPI_NOR_STATUS_ERASE_ERROR));
    if ((g_chip.status & SPI_NOR_STATUS_PROTECT_BITS) != 0) {
        g_chip.status |= SPI_NOR_STATUS_PROGRAM_ERROR;
        g_chip.status &= static_cast<u8>(~SPI_NOR_STATUS_WEL);
        return;
    }
    Op &op = g_chip.op;
    op.kind = OpKind::PROGRAM;
    op.address = g_chip.address % g_chip.bytes;
    op.length = std::min(data_bytes, SPI_NOR_PAGE_BYTES);
    op.page = g_chip.page;
    op.fail = injected(g_programs_seen, g_fail_program_at);
    op.quiet = false;
    if (injected(g_quiet_programs_seen, g_quiet_program_at)) {
        op.fail = true;
        op.quiet = true;
    }
    op_start(SPI_NOR_PROGRAM_NS);
    ++g_programs;
    chip_save();
    chip_step();
}

void start_erase() {
    g_chip.status &= static_cast<u8>(~(SPI_NOR_STATUS_PROGRAM_ERROR | SPI_NOR_STATUS_ERASE_ERROR));
    if ((g_chip.status & SPI_NOR_STATUS_PROTECT_BITS) != 0) {
        g_chip.status |= SPI_NOR_STATUS_ERASE_ERROR;
        g_chip.status &= static_cast<u8>(~SPI_NOR_STATUS_WEL);
        return;
    }
    Op &op = g_chip.op;
    op.kind = OpKind::ERASE;
    op.address = (g_chip.address % g_chip.bytes) & ~(SPI_NOR_BLOCK_BYTES - 1);
    op.length = 0;
    op.fail = injected(g_erases_seen, g_fail_erase_at);
    op.quiet = false;
    op_start(SPI_NOR_ERASE_NS);
    ++g_erases;
    chip_save();
    chip_step();
}

void start_write_status() {
    Op &op = g_chip.op;
    op.kind = OpKind::WRITE_STATUS;
    op.value = g_chip.value;
    op.fail = false;
    op.quiet = false;
    op_start(SPI_NOR_WRITE_STATUS_NS);
    chip_save();
}

// The status register as a read sees it now. While busy the reader spends CPU time up to the
// completion or the next hardware event, so a polling loop moves time and takes interrupts.
u8 chip_status_read() {
    if (chip_busy()) {
        chip_save();
        kcpu_consume_until_ns(std::min(g_chip.op.due_ns, khw_next_event_ns()));
    }
    return static_cast<u8>(g_chip.status | (chip_busy() ? SPI_NOR_STATUS_WIP : 0));
}

bool known_command(u8 c) {
    switch (c) {
    case CMD_WRITE_STATUS:
    case CMD_PAGE_PROGRAM:
    case CMD_READ:
    case CMD_READ_STATUS:
    case CMD_WRITE_ENABLE:
    case CMD_READ_SFDP:
    case CMD_BLOCK_ERASE: return true;
    default: return false;
    }
}

// One byte on the wire: mosi goes to the chip, the result is what it drives back.
u8 chip_clock(u8 mosi) {
    const u32 i = g_chip.clocked++;
    if (i == 0) {
        if (chip_busy() && mosi != CMD_READ_STATUS) {
            regbus_fail(SPI_NOR_DATA_REG, 32, "SPI flash command other than 0x05 while busy");
        }
        if (!known_command(mosi)) {
            regbus_fail(SPI_NOR_DATA_REG, 32, "unknown SPI flash command");
        }
        g_chip.command = mosi;
        g_chip.address = 0;
        g_read_bad = mosi == CMD_READ && injected(g_reads_seen, g_fail_read_at);
        g_chip.page.fill(0xFF);
        return IDLE_LINE;
    }
    const u8 cmd = g_chip.command;
    const bool addressed = cmd == CMD_READ || cmd == CMD_READ_SFDP || cmd == CMD_PAGE_PROGRAM ||
                           cmd == CMD_BLOCK_ERASE;
    if (addressed && i <= ADDRESS_BYTES) {
        g_chip.address = ((g_chip.address << 8) | mosi) & ADDRESS_MASK;
        return IDLE_LINE;
    }
    const u32 n = i - 1 - (addressed ? ADDRESS_BYTES : 0);  // data byte index
    switch (cmd) {
    case CMD_READ_STATUS: return chip_status_read();
    case CMD_WRITE_STATUS:
        if (n == 0) {
            g_chip.value = mosi;
        }
        return IDLE_LINE;
    case CMD_READ: {
        const u8 v = cell(g_chip.array, (g_chip.address + n) % g_chip.bytes);
        return g_read_bad ? static_cast<u8>(~v) : v;
    }
    case CMD_READ_SFDP: return n == 0 ? IDLE_LINE : sfdp_byte(g_chip.address + n - 1);
    case CMD_PAGE_PROGRAM:
        g_chip.page[(g_chip.address + n) & (SPI_NOR_PAGE_BYTES - 1)] = mosi;
        return IDLE_LINE;
    default: return IDLE_LINE;
    }
}

// Chip select high: the chip acts on the command of the cycle.
void chip_deselect() {
    const u32 clocked = g_chip.clocked;
    const u8 cmd = g_chip.command;
    g_chip.clocked = 0;
    if (clocked == 0) {
        return;
    }
    const bool addressed = cmd == CMD_READ || cmd == CMD_READ_SFDP || cmd == CMD_PAGE_PROGRAM ||
                           cmd == CMD_BLOCK_ERASE;
    if (addressed && clocked < 1 + ADDRESS_BYTES) {
        regbus_fail(SPI_NOR_DATA_REG, 32, "SPI flash command with its address cut short");
    }
    const u32 data_bytes = clocked - 1 - (addressed ? ADDRESS_BYTES : 0);
    if (g_observer != nullptr) {
        g_observer(cmd, addressed ? g_chip.address : 0, data_bytes);
    }
    const bool needs_wel = cmd == CMD_PAGE_PROGRAM || cmd == CMD_BLOCK_ERASE ||
                           cmd == CMD_WRITE_STATUS;
    if (needs_wel && (g_chip.status & SPI_NOR_STATUS_WEL) == 0) {
        regbus_fail(SPI_NOR_DATA_REG, 32,
                    "SPI flash program, erase or write status without write enable");
    }
    switch (cmd) {
    case CMD_WRITE_ENABLE:
        if (clocked == WRITE_ENABLE_BYTES) {
            g_chip.status |= SPI_NOR_STATUS_WEL;
        }
        break;
    case CMD_PAGE_PROGRAM:
        if (data_bytes == 0) {
            regbus_fail(SPI_NOR_DATA_REG, 32, "SPI flash page program without data");
        }
        start_program(data_bytes);
        break;
    case CMD_BLOCK_ERASE: start_erase(); break;
    case CMD_WRITE_STATUS:
        if (data_bytes == 0) {
            regbus_fail(SPI_NOR_DATA_REG, 32, "SPI flash write status without its value");
        }
        start_write_status();
        break;
    default: break;
    }
    chip_save();
}

void fifo_push(u8 b) {
    g_chip.fifo[(g_chip.fifo_head + g_chip.fifo_count) % SPI_NOR_IN_FLIGHT_MAX] = b;
    ++g_chip.fifo_count;
}

u8 fifo_pop() {
    const u8 b = g_chip.fifo[g_chip.fifo_head];
    g_chip.fifo_head = (g_chip.fifo_head + 1) % SPI_NOR_IN_FLIGHT_MAX;
    --g_chip.fifo_count;
    return b;
}

constexpr u32 DATA_QUEUE = 0x100;
constexpr u32 DATA_PUMP = 0x200;
constexpr u32 DATA_END = 0;

void ctl_write(void *, u32 addr, u32 value, unsigned bits) {
    if (bits != 32) {
        regbus_fail(addr, bits, "the SPI controller takes 32-bit accesses only");
    }
    if (g_chip.st == nullptr) {
        regbus_fail(addr, bits, "SPI controller access while detached");
    }
    if ((value & ~0xFFu) == DATA_QUEUE) {
        if (g_chip.ctl == Ctl::PUMP) {
            regbus_fail(addr, bits, "SPI byte queued after 0x200");
        }
        if (g_chip.ctl == Ctl::DRAIN) {
            regbus_fail(addr, bits, "new SPI transfer while bytes of the last are still waiting");
        }
        if (g_chip.fifo_count == SPI_NOR_IN_FLIGHT_MAX) {
            regbus_fail(addr, bits, "more than 7 SPI bytes in flight");
        }
        g_chip.ctl = Ctl::SEND;
        fifo_push(chip_clock(static_cast<u8>(value)));
        return;
    }
    if (value == DATA_PUMP) {
        if (g_chip.ctl != Ctl::SEND || g_chip.fifo_count == 0) {
            regbus_fail(addr, bits, "SPI 0x200 outside a transfer or with nothing in flight");
        }
        g_chip.ctl = Ctl::PUMP;
        return;
    }
    if (value == DATA_END) {
        if (g_chip.ctl != Ctl::SEND && g_chip.ctl != Ctl::PUMP) {
            regbus_fail(addr, bits, "SPI end of transfer outside a transfer");
        }
        g_chip.ctl = g_chip.fifo_count == 0 ? Ctl::IDLE : Ctl::DRAIN;
        chip_deselect();
        return;
    }
    regbus_fail(addr, bits, "SPI data register write other than a byte | 0x100, 0x200 or 0");
}

u32 ctl_read(void *, u32 addr, unsigned bits) {
    if (bits != 32) {
        regbus_fail(addr, bits, "the SPI controller takes 32-bit accesses only");
    }
    if (g_chip.st == nullptr) {
        regbus_fail(addr, bits, "SPI controller access while detached");
    }
    if (g_chip.fifo_count == 0) {
        regbus_fail(addr, bits, "SPI data register read with nothing in flight");
    }
    const u8 b = fifo_pop();
    if (g_chip.ctl == Ctl::PUMP) {
        fifo_push(chip_clock(IDLE_LINE));
    } else if (g_chip.ctl == Ctl::DRAIN && g_chip.fifo_count == 0) {
        g_chip.ctl = Ctl::IDLE;
    }
    return DATA_QUEUE | b;
}

constexpr RegModelOps kCtlOps = {.read = ctl_read, .write = ctl_write, .read_block = nullptr};

}  // namespace

void spi_nor_model_format(u8 *backing, size_t bytes, const SpiNorConfig &config,
                          bool new_file) {
    if (config.bytes < SPI_NOR_MIN_BYTES || config.bytes > SPI_NOR_MAX_BYTES ||
        config.bytes % SPI_NOR_BLOCK_BYTES != 0) {
        nor_fail("device size not a multiple of 64 KB between 64 KB and 32 MB");
    }
    if (bytes < spi_nor_backing_bytes(config.bytes)) {
        nor_fail("backing smaller than spi_nor_backing_bytes(size)");
    }
    if (backing == g_chip.st) {
        nor_fail("format of the attached flash");
    }
    u8 *st = backing;
    std::memset(st, 0, SPI_NOR_STATE_BYTES);
    if (!new_file) {
        erase_all(array_of(st), config.bytes);
    }
    be32_put(st + ST_MAGIC, STATE_MAGIC);
    be32_put(st + ST_VERSION, STATE_VERSION);
    be32_put(st + ST_BYTES, config.bytes);
    st[ST_SFDP] = static_cast<u8>(config.sfdp);
    st[ST_STATUS] = config.status & SPI_NOR_STATUS_WRITABLE;
    OpRecord op{};
    op.page.fill(0xFF);
    op_encode(st, op);
}

u32 spi_nor_model_device_bytes(const u8 *backing) {
    return state_formatted(backing) ? be32_get(backing + ST_BYTES) : 0;
}

void spi_nor_model_attach(u8 *backing, size_t bytes) {
    if (g_chip.st != nullptr) {
        nor_fail("attached twice");
    }
    if (!state_formatted(backing)) {
        spi_nor_model_format(backing, bytes, SpiNorConfig{}, true);
    }
    if (be32_get(backing + ST_VERSION) != STATE_VERSION) {
        nor_fail("backing holds another layout of the chip state");
    }
    if (bytes < spi_nor_backing_bytes(spi_nor_model_device_bytes(backing))) {
        nor_fail("backing smaller than its device");
    }
    khw_event_init(&g_chip.op.event, "spi nor flash", op_done, 0);
    g_chip.st = backing;
    g_chip.array = array_of(backing);
    chip_load();
    sfdp_build();
    ctl_reset();
    regbus_attach({.base = SPI_NOR_DATA_REG, .size = 4, .ops = &kCtlOps, .name = "spi controller"});
}

void spi_nor_model_detach(void) {
    if (g_chip.st == nullptr) {
        return;
    }
    chip_save();
    khw_event_cancel(&g_chip.op.event);
    regbus_detach(SPI_NOR_DATA_REG);
    g_chip.st = nullptr;
    g_chip.array = nullptr;
}

void spi_nor_model_power_up(u8 *backing) {
    if (backing == g_chip.st) {
        nor_fail("power cycle of the attached flash: detach it first");
    }
    if (state_formatted(backing)) {  // else attach formats it
        power_cycle(backing);
    }
}

void spi_nor_model_read_array(const u8 *backing, u32 address, void *dest, size_t length) {
    const u32 bytes = spi_nor_model_device_bytes(backing);
    if (bytes == 0 || address > bytes || length > bytes - address) {
        nor_fail("array read outside the device");
    }
    u8 *out = static_cast<u8 *>(dest);
    for (size_t i = 0; i < length; ++i) {
        out[i] = cell(array_of(backing), address + static_cast<u32>(i));
    }
}

void spi_nor_model_write_array(u8 *backing, u32 address, const void *src, size_t length) {
    const u32 bytes = spi_nor_model_device_bytes(backing);
    if (bytes == 0 || address > bytes || length > bytes - address) {
        nor_fail("array write outside the device");
    }
    const u8 *in = static_cast<const u8 *>(src);
    for (size_t i = 0; i < length; ++i) {
        set_cell(array_of(backing), address + static_cast<u32>(i), in[i]);
    }
}

void spi_nor_model_cut_power_at_step(u32 n) {
    g_cut_step = n;
    g_steps = 0;
}
void spi_nor_model_fail_program_at(u32 n) {
    g_fail_program_at = n;
    g_programs_seen = 0;
}
void spi_nor_model_fail_erase_at(u32 n) {
    g_fail_erase_at = n;
    g_erases_seen = 0;
}
void spi_nor_model_quiet_program_at(u32 n) {
    g_quiet_program_at = n;
    g_quiet_programs_seen = 0;
}
void spi_nor_model_fail_read_at(u32 n) {
    g_fail_read_at = n;
    g_reads_seen = 0;
}
u32 spi_nor_model_programs(void) { return g_programs; }
u32 spi_nor_model_erases(void) { return g_erases; }
void spi_nor_model_clear_counts(void) {
    g_programs = 0;
    g_erases = 0;
}
void spi_nor_model_set_observer(SpiNorObserver observer) { g_observer = observer; }
