// storage/spiflash.cpp: transfers through the SPI controller's data register, the SFDP probe,
// and read, page program and block erase with their status checks.
#include "storage/spiflash.h"

#include <algorithm>
#include <cstring>

#include "platform/byteorder.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"

namespace {

// The controller's data register: a write of byte | 0x100 queues the byte; 0x200 follows the
// last byte sent (the controller then clocks one byte in for each byte taken); 0 ends the
// transfer; a read with bit 8 set hands over one received byte.
constexpr u32 DATA_QUEUE = 0x100;
constexpr u32 DATA_PUMP = 0x200;
constexpr u32 DATA_END = 0;
constexpr u32 DATA_VALID = 0x100;
constexpr u32 IN_FLIGHT_MAX = 7;
constexpr u32 COMMAND_WORD_BYTES = 4;
constexpr u32 ADDRESS_MASK = 0xFFFFFF;

constexpr u8 kWriteStatusZero[] = {SPIFLASH_CMD_WRITE_STATUS, 0x00};
constexpr u8 kReadStatus[] = {SPIFLASH_CMD_READ_STATUS};
constexpr u8 kWriteEnable[] = {SPIFLASH_CMD_WRITE_ENABLE};

// SFDP: 17 bytes per read, the first being the dummy byte of the command.
constexpr u32 SFDP_READ_BYTES = 17;
constexpr u8 kSfdpSignature[] = {0x53, 0x46, 0x44, 0x50};  // "SFDP"
constexpr u32 SFDP_SIGNATURE_AT = 1;
constexpr u32 SFDP_MAJOR_AT = 6;
constexpr u32 SFDP_UNUSED_AT = 8;        // 0xFF
constexpr u32 SFDP_PARAM_ID_LOW_AT = 9;  // 0x00: the JEDEC basic table
constexpr u32 SFDP_PARAM_MINOR_AT = 10;
constexpr u32 SFDP_PARAM_MAJOR_AT = 11;
constexpr u32 SFDP_PARAM_DWORDS_AT = 12;
constexpr u32 SFDP_PARAM_POINTER_AT = 13; // 24 bits, little-endian
constexpr u32 SFDP_PARAM_ID_HIGH_AT = 16; // 0xFF
constexpr u32 SFDP_DENSITY_AT = 5;        // the table's second double word, little-endian
constexpr u8 SFDP_MAJOR = 1;
constexpr u8 SFDP_UNUSED = 0xFF;
constexpr u8 SFDP_PARAM_ID_LOW = 0x00;
constexpr u8 SFDP_PARAM_ID_HIGH = 0xFF;
constexpr u8 SFDP_PARAM_MINOR_MIN = 5;    // revision 1.5 or later: the density word is read
constexpr u8 SFDP_PARAM_DWORDS_MIN = 2;

KMutex g_mutex;
u32 g_size = SPIFLASH_DEFAULT_BYTES;

u32 command_word(u8 command, u32 address) {
    return u32{command} << 24 | (address & ADDRESS_MASK);
}

void queue_byte(u8 b) { reg_write32(SPIFLASH_DATA_REG, DATA_QUEUE | b); }

// Spins until the controller hands over a received byte.
u8 take_byte() {
    for (;;) {
        const u32 v = reg_read32(SPIFLASH_DATA_REG);
        if ((v & DATA_VALID) != 0) {
            return static_cast<u8>(v);
        }
    }
}

u8 read_status() {
    u8 status = 0;
    spiflash_transfer(0, kReadStatus, sizeof kReadStatus, &status, 1);
    return status;
}

// Polls the status register until the device is no longer busy; the last status read.
u8 spiflash_wait_ready() {
    for (;;) {
        const u8 status = read_status();
        if ((status & SPIFLASH_STATUS_BUSY) == 0) {
            return status;
        }
    }
}

void write_enable() { spiflash_transfer(0, kWriteEnable, sizeof kWriteEnable, nullptr, 0); }

// Sizes the device from its SFDP tables and clears block protection.
void spiflash_probe() {
    g_size = SPIFLASH_DEFAULT_BYTES;
    // A restart can leave a program or erase running; the device ignores other commands until
    // it is done, and would answer the SFDP read with nothing.
    spiflash_wait_ready();
    u8 b[SFDP_READ_BYTES] = {};
    spiflash_transfer(command_word(SPIFLASH_CMD_READ_SFDP, 0), nullptr, 0, b, sizeof b);
    if (std::memcmp(b + SFDP_SIGNATURE_AT, kSfdpSignature, sizeof kSfdpSignature) == 0) {
        if (b[SFDP_MAJOR_AT] != SFDP_MAJOR) {
            fatal(b[SFDP_MAJOR_AT], SFDP_MAJOR, SYS_HERE());
        }
        if (b[SFDP_UNUSED_AT] != SFDP_UNUSED) {
            fatal(b[SFDP_UNUSED_AT], SFDP_UNUSED, SYS_HERE());
        }
        if (b[SFDP_PARAM_ID_LOW_AT] != SFDP_PARAM_ID_LOW) {
            fatal(b[SFDP_PARAM_ID_LOW_AT], SFDP_PARAM_ID_LOW, SYS_HERE());
        }
        if (b[SFDP_PARAM_ID_HIGH_AT] != SFDP_PARAM_ID_HIGH) {
            fatal(b[SFDP_PARAM_ID_HIGH_AT], SFDP_PARAM_ID_HIGH, SYS_HERE());
        }
        if (b[SFDP_PARAM_MAJOR_AT] != SFDP_MAJOR) {
            fatal(b[SFDP_PARAM_MAJOR_AT], SFDP_MAJOR, SYS_HERE());
        }
        if (b[SFDP_PARAM_MINOR_AT] < SFDP_PARAM_MINOR_MIN) {
            fatal(b[SFDP_PARAM_MINOR_AT], SFDP_PARAM_MINOR_MIN, SYS_HERE());
        }
        if (b[SFDP_PARAM_DWORDS_AT] < SFDP_PARAM_DWORDS_MIN) {
            fatal(b[SFDP_PARAM_DWORDS_AT], SFDP_PARAM_DWORDS_MIN, SYS_HERE());
        }
        const u32 table = le24_get(b + SFDP_PARAM_POINTER_AT);
        spiflash_transfer(command_word(SPIFLASH_CMD_READ_SFDP, table), nullptr, 0, b, sizeof b);
        // The density word holds the size in bits less one; the size is kept before it is
        // tested, so the fatal path sees what the device claimed.
        const u64 bytes = (u64{le32_get(b + SFDP_DENSITY_AT)} + 1) / 8;
        g_size = static_cast<u32>(std::min<u64>(bytes, UINT32_MAX));
        if (g_size < SPIFLASH_MIN_BYTES) {
            fatal(g_size, SPIFLASH_MIN_BYTES, SYS_HERE());
        }
        if (g_size > SPIFLASH_MAX_BYTES) {
            fatal(g_size, SPIFLASH_MAX_BYTES, SYS_HERE());
        }
    }
    if ((read_status() & SPIFLASH_STATUS_PROTECTION) != 0) {
        write_enable();
        spiflash_transfer(0, kWriteStatusZero, sizeof kWriteStatusZero, nullptr, 0);
        spiflash_wait_ready();
    }
}

bool range_ok(u32 address, u32 length) { return length <= g_size && address <= g_size - length; }

// Holds the driver's mutex for a scope; a lock the kernel breaks is fatal.
class SpiflashLock {
  public:
    explicit SpiflashLock(const void *caller) {
        if (!kmutex_lock(&g_mutex)) {
            fatal(0, 0, caller);
        }
    }
    ~SpiflashLock() { kmutex_unlock(&g_mutex); }
    SpiflashLock(const SpiflashLock &) = delete;
    SpiflashLock &operator=(const SpiflashLock &) = delete;
};

}  // namespace

void spiflash_transfer(u32 command_word, const u8 *tx, u32 tx_length, u8 *rx, u32 rx_length) {
    u32 depth = 0;
    if (command_word != 0) {
        for (u32 i = 0; i < COMMAND_WORD_BYTES; ++i) {
            queue_byte(static_cast<u8>(command_word >> (8 * (COMMAND_WORD_BYTES - 1 - i))));
        }
        depth = COMMAND_WORD_BYTES;
    }
    if (depth == 0 && tx_length == 0) {
        fatal(0, 0, SYS_HERE());  // nothing to clock: the receive loop would never end
    }
    u32 sent = 0;
    for (; sent < tx_length && depth < IN_FLIGHT_MAX; ++sent) {
        queue_byte(tx[sent]);
        ++depth;
    }
    // The pipeline is full: each further byte waits for one to come back.
    for (; sent < tx_length; ++sent) {
        take_byte();
        queue_byte(tx[sent]);
    }
    reg_write32(SPIFLASH_DATA_REG, DATA_PUMP);
    // The first depth bytes answer what was sent; the end goes out when exactly depth bytes are
    // still to be taken, so the controller clocks in no byte beyond rx_length.
    const u32 total = depth + rx_length;
    for (u32 taken = 0; taken < total; ++taken) {
        if (total - taken == depth) {
            reg_write32(SPIFLASH_DATA_REG, DATA_END);
        }
        const u8 b = take_byte();
        if (taken >= depth) {
            rx[taken - depth] = b;
        }
    }
}

void spiflash_init(void) {
    kmutex_init(&g_mutex);
    spiflash_probe();
}

u32 spiflash_size(void) { return g_size; }

void spiflash_read_unlocked(u32 address, void *buf, u32 length) {
    if (!range_ok(address, length)) {
        fatal(0, 0, SYS_HERE());
    }
    spiflash_transfer(command_word(SPIFLASH_CMD_READ, address), nullptr, 0, static_cast<u8 *>(buf),
                      length);
}

int spiflash_program_unlocked(u32 address, const void *data, u32 length) {
    if (!range_ok(address, length)) {
        fatal(0, 0, SYS_HERE());
    }
    const u8 *p = static_cast<const u8 *>(data);
    while (length > 0) {
        write_enable();
        const u32 chunk = std::min(length, SPIFLASH_PAGE_BYTES - address % SPIFLASH_PAGE_BYTES);
        spiflash_transfer(command_word(SPIFLASH_CMD_PAGE_PROGRAM, address), p, chunk, nullptr, 0);
        const u8 status = spiflash_wait_ready();
        if ((status & SPIFLASH_STATUS_PROGRAM_ERROR) != 0) {
            evlog_record(SPIFLASH_EVLOG_PROGRAM_ERROR, SYS_HERE(), address, status);
            return SPIFLASH_FAILED;
        }
        address += chunk;
        p += chunk;
        length -= chunk;
    }
    return SPIFLASH_DONE;
}

int spiflash_erase_unlocked(u32 address) {
    if (address >= g_size) {
        fatal(0, 0, SYS_HERE());
    }
    write_enable();
    spiflash_transfer(command_word(SPIFLASH_CMD_BLOCK_ERASE, address), nullptr, 0, nullptr, 0);
    const u8 status = spiflash_wait_ready();
    if ((status & SPIFLASH_STATUS_ERASE_ERROR) != 0) {
        evlog_record(SPIFLASH_EVLOG_ERASE_ERROR, SYS_HERE(), address, status);
        return SPIFLASH_FAILED;
    }
    return SPIFLASH_DONE;
}

void spiflash_read(u32 address, void *buf, u32 length) {
    SpiflashLock lock(SYS_HERE());
    spiflash_read_unlocked(address, buf, length);
}

int spiflash_program(u32 address, const void *data, u32 length) {
    SpiflashLock lock(SYS_HERE());
    return spiflash_program_unlocked(address, data, length);
}

int spiflash_erase(u32 address) {
    SpiflashLock lock(SYS_HERE());
    return spiflash_erase_unlocked(address);
}
