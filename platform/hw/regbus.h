// platform/hw/regbus.h: the register bus. Drivers keep the board's register and memory addresses
// and read and write them through these accessors; each access goes to the device model that
// owns the address. An access to an address no model owns, a misaligned access, or an access a
// model does not expect fails the test loudly (message on stderr, then abort), as a bus error
// would stop the board.
//
// Byte order is the board's: big-endian. A 16-bit read at an even address of a 16-bit device
// gives the byte at that address as its high byte; a byte read at address n of a word device
// gives the high byte of the word when n is even. Models see each access with its address and
// width (8, 16 or 32 bits) and answer it in that order.
//
// Calls: the simulated processor only (kernel threads, DSRs, alarm functions, hardware events,
// tests' own context); host threads never touch the bus. Attach and detach at board bring-up
// and in tests, not while accesses are in flight.
#pragma once
#include "platform/types.h"

// A model's entry points. ctx is the region's ctx; addr is the full board address; bits is 8,
// 16 or 32; a write's value holds only the low `bits` bits. A null read or write makes that kind
// of access fail like an unowned address. A null read_block is served by 8-bit reads.
struct RegModelOps {
    u32 (*read)(void *ctx, u32 addr, unsigned bits);
    void (*write)(void *ctx, u32 addr, u32 value, unsigned bits);
    void (*read_block)(void *ctx, u32 addr, void *dst, size_t len);  // bytes in address order
};

// One address range [base, base + size) owned by one model. ops and name are kept, not copied.
struct RegRegion {
    u32 base;
    u32 size;
    const RegModelOps *ops;
    void *ctx;
    const char *name;
};

u8 reg_read8(u32 addr);
u16 reg_read16(u32 addr);   // addr even
u32 reg_read32(u32 addr);   // addr a multiple of 4
void reg_write8(u32 addr, u8 value);
void reg_write16(u32 addr, u16 value);
void reg_write32(u32 addr, u32 value);

// Memory-mapped copy of len bytes from board address addr (flash in read-array mode, for
// example). The range lies inside one region; any alignment.
void reg_read_block(u32 addr, void *dst, size_t len);

// Adds a region. A region of size 0, one that wraps past 0xFFFFFFFF, one without ops, or one
// that overlaps a region already attached fails the test.
void regbus_attach(const RegRegion &region);
// Removes the region that starts at base (a model's own detach); none there fails the test.
void regbus_detach(u32 base);
// Removes every region (tests, between scenarios in one process).
void regbus_detach_all(void);

// True when a model owns the 4 bytes at addr. For tests that attach models themselves; the
// firmware never asks which models are attached.
bool regbus_present(u32 addr);

// Reports a bus failure (address, access width in bits or 0 for a block copy, what was wrong,
// and the owning region when there is one) on stderr and aborts.
[[noreturn]] void regbus_fail(u32 addr, unsigned bits, const char *why);
