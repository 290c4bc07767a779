// otap/install/otap_area.cpp: image areas, bank status words, transitions, state files.
#include "otap/install/otap_area.h"

#include <algorithm>
#include <cstring>

#include "board/gpio.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "otap/sys_bank.h"
#include "otap/transfer/otap_files.h"
#include "platform/byteorder.h"
#include "platform/regs/bank_ctl.h"
#include "runtime/timer.h"
#include "storage/flash.h"
#include "storage/fs_task.h"
#include "storage/fs_volume.h"
#include "storage/spiflash.h"

namespace {

constexpr u32 CHUNK = 256;  // read-back and block-walk buffer on the stack
constexpr u32 NO_ACTIVE = 0xFFFFFFFF;

u32 g_active_bank = NO_ACTIVE;

void check_area(u32 area) {
    if (area >= OTAP_AREA_COUNT) {
        fatal(area, OTAP_AREA_COUNT, SYS_HERE());
    }
}

bool inside(u32 area, u32 offset, u32 length) {
    const u32 size = otap_area_size(area);
    return offset <= size && size - offset >= length;
}

// The boot bank (1 or 2) of a side.
u32 boot_bank_of(u32 side) {
    const bool bank1_active = otap_boot_bank_active() == 0;
    return (side == 0) == bank1_active ? 1 : 2;
}

u32 spi_word_address(u32 bank) {
    return sys_flash_bank_base(bank) + sys_flash_bank_size() - 4;
}

u32 pflash_last_block(u32 region) { return flash_region_block_count(region) - 1; }
u32 pflash_word_offset(u32 region) { return (1u << flash_region_block_shift(region)) - 4; }

u16 spi_word_of_bank(u32 bank) {
    u8 b[2];
    spiflash_read(spi_word_address(bank), b, 2);
    return be16_get(b);
}

u16 pflash_word(u32 region) {
    u8 b[2];
    if (flash_read(region, pflash_last_block(region), pflash_word_offset(region), 2, b) == 0) {
        fatal(region, 0, SYS_HERE());
    }
    return be16_get(b);
}

void check_kind(u32 kind) {
    if (kind > OTAP_STATUS_SPI) {
        fatal(kind, 0, SYS_HERE());
    }
}

u32 state_of(u32 kind, u32 side) { return otap_status_decode(otap_status_read(kind, side)); }

// Parallel flash, block by block: program (write) or read, over region's blocks from offset.
template <typename Fn>
bool pflash_walk(u32 region, u32 offset, u32 length, Fn fn) {
    const u32 shift = flash_region_block_shift(region);
    const u32 block_bytes = 1u << shift;
    u32 done = 0;
    while (done < length) {
        const u32 at = offset + done;
        const u32 n = std::min(length - done, block_bytes - (at & (block_bytes - 1)));
        if (!fn(at >> shift, at & (block_bytes - 1), n, done)) {
            return false;
        }
        done += n;
    }
    return true;
}

// Whether the SPI flash holds data at address.
bool spi_holds(u32 address, const u8 *data, u32 length) {
    u8 buf[CHUNK];
    for (u32 done = 0; done < length;) {
        const u32 n = std::min(length - done, CHUNK);
        spiflash_read(address + done, buf, n);
        if (std::memcmp(buf, data + done, n) != 0) {
            return false;
        }
        done += n;
    }
    return true;
}

bool pflash_holds(u32 region, u32 block, u32 offset, const u8 *data, u32 length) {
    u8 buf[CHUNK];
    for (u32 done = 0; done < length;) {
        const u32 n = std::min(length - done, CHUNK);
        if (flash_read(region, block, offset + done, n, buf) == 0 ||
            std::memcmp(buf, data + done, n) != 0) {
            return false;
        }
        done += n;
    }
    return true;
}

}  // namespace

// ---- Areas ------------------------------------------------------------------------------------

u32 otap_area_size(u32 area) {
    switch (area) {
    case OTAP_AREA_BOOT: return sys_flash_bank_size() - 4;
    case OTAP_AREA_APP: return OTAP_APP_AREA_BYTES;
    case OTAP_AREA_PFLASH: return OTAP_PFLASH_AREA_BYTES;
    default: fatal(area, 0, SYS_HERE());
    }
}

u32 otap_area_base(u32 area, u32 side) {
    check_area(area);
    switch (area) {
    case OTAP_AREA_BOOT: return sys_flash_bank_base(boot_bank_of(side));
    case OTAP_AREA_APP:
        return (side == 0) == (board_ctrl_otap_enable_read() == 0) ? SPI_APP_BANK_A
                                                                  : SPI_APP_BANK_B;
    default: return 0;
    }
}

u32 otap_area_on_spi(u32 area) { return area == OTAP_AREA_PFLASH ? 0 : 1; }
u32 otap_area_region(u32 side) { return FLASH_REGION_DSP + side; }

u32 otap_area_read(u32 side, u32 area, u32 offset, void *buffer, u32 length) {
    check_area(area);
    if (!inside(area, offset, length)) {
        return 0;
    }
    u8 *out = static_cast<u8 *>(buffer);
    if (otap_area_on_spi(area) != 0) {
        spiflash_read(otap_area_base(area, side) + offset, out, length);
        return 1;
    }
    const u32 region = otap_area_region(side);
    return pflash_walk(region, offset, length, [&](u32 block, u32 at, u32 n, u32 done) {
               return flash_read(region, block, at, n, out + done) != 0;
           })
               ? 1
               : 0;
}

u32 otap_area_write(u32 area, u32 offset, const void *data, u32 length) {
    check_area(area);
    if (!inside(area, offset, length)) {
        return 0;
    }
    const u8 *in = static_cast<const u8 *>(data);
    bool ok;
    if (otap_area_on_spi(area) != 0) {
        const u32 address = otap_area_base(area, 1) + offset;
        ok = length == 0 || (spiflash_program(address, in, length) == SPIFLASH_DONE &&
                             spi_holds(address, in, length));
    } else {
        const u32 region = otap_area_region(1);
        ok = pflash_walk(region, offset, length, [&](u32 block, u32 at, u32 n, u32 done) {
            return flash_program(region, block, at, n, in + done) != 0 &&
                   pflash_holds(region, block, at, in + done, n);
        });
    }
    if (!ok) {
        evlog_record(OTAP_AREA_EVLOG_WRITE, SYS_HERE(), area, offset);
    }
    return ok ? 1 : 0;
}

u32 otap_area_address(u32 area) {
    check_area(area);
    switch (area) {
    case OTAP_AREA_BOOT: return 0;
    case OTAP_AREA_APP: return SPI_APP_BANK_A;
    default: return flash_address(FLASH_REGION_DSP, 0, 0);
    }
}

u32 otap_area_trailer_offset(u32 area) {
    check_area(area);
    return area == OTAP_AREA_BOOT ? sys_flash_bank_size() - SPI_TRAILER_BYTES : 0;
}

// ---- Status words -----------------------------------------------------------------------------

u16 otap_status_read(u32 kind, u32 side) {
    check_kind(kind);
    if (kind == OTAP_STATUS_SPI) {
        return spi_word_of_bank(boot_bank_of(side));
    }
    return pflash_word(otap_area_region(side));
}

u32 otap_status_mark(u32 kind, u32 side, u16 bits) {
    check_kind(kind);
    const u16 value = static_cast<u16>(otap_status_read(kind, side) & ~bits);
    u8 b[2];
    be16_put(b, value);
    bool ok;
    if (kind == OTAP_STATUS_SPI) {
        const u32 address = spi_word_address(boot_bank_of(side));
        ok = spiflash_program(address, b, 2) == SPIFLASH_DONE && spi_holds(address, b, 2);
    } else {
        const u32 region = otap_area_region(side);
        ok = flash_program(region, pflash_last_block(region), pflash_word_offset(region), 2, b) !=
                 0 &&
             pflash_word(region) == value;
    }
    if (!ok) {
        evlog_record(OTAP_AREA_EVLOG_MARK, SYS_HERE(), kind << 8 | side, bits);
        return 0;
    }
    return 1;
}

u32 otap_status_decode(u16 value) {
    u32 set = 0;
    for (int bit = 9; bit >= 0 && (value & (1u << bit)) != 0; --bit) {
        ++set;
    }
    return 10 - set;
}

bool otap_staging_state_is_1(u32 kind) { return state_of(kind, 1) == 1; }
bool otap_staging_state_7_or_8(u32 kind) {
    const u32 s = state_of(kind, 1);
    return s == 7 || s == 8;
}
bool otap_active_state_4_to_6(u32 kind) {
    const u32 s = state_of(kind, 0);
    return s >= 4 && s <= 6;
}
bool otap_staging_state_is_10(u32 kind) { return state_of(kind, 1) == 10; }
bool otap_flash_status_is_one(void) {
    return state_of(OTAP_STATUS_PFLASH, 0) == 1 || state_of(OTAP_STATUS_PFLASH, 1) == 1;
}

u32 otap_bank_transition(u32 kind, u32 op) {
    auto clear = [kind](u32 side, u32 bit) {
        return otap_status_mark(kind, side, static_cast<u16>(1u << bit)) != 0;
    };
    switch (op) {
    case 0:
        if (!otap_staging_state_is_1(kind)) {
            return 0;
        }
        return clear(0, 7) && clear(1, 1) ? 1 : 0;
    case 1:
        if (!otap_active_state_4_to_6(kind)) {
            return 0;
        }
        return clear(0, 6) && clear(1, 7) ? 1 : 0;
    case 2:
        if (!otap_staging_state_7_or_8(kind)) {
            return 0;
        }
        return clear(0, 8) ? 1 : 0;
    case 3: return clear(1, 8) ? 1 : 0;
    case 4: {
        if (!otap_staging_state_is_10(kind)) {
            return 0;
        }
        if (kind == OTAP_STATUS_PFLASH) {
            const u32 region = otap_area_region(1);
            if (flash_erase_block(region, pflash_last_block(region)) == 0) {
                fatal(region, pflash_last_block(region), SYS_HERE());
            }
        } else {
            const u32 address = spi_word_address(boot_bank_of(1));
            const u8 erased[2] = {0xFF, 0xFF};
            if (spiflash_erase(address) != SPIFLASH_DONE || !spi_holds(address, erased, 2)) {
                evlog_record(OTAP_AREA_EVLOG_ERASE, SYS_HERE(), kind, address);
                return 0;
            }
        }
        return clear(1, 8) ? 1 : 0;
    }
    default: evlog_record(OTAP_AREA_EVLOG_OP, SYS_HERE(), kind, op); return 0;
    }
}

u32 otap_boot_bank_choose(u32 a, u32 b, bool p) {
    if (a == 3) {
        return 0;
    }
    if (b == 3) {
        return 1;
    }
    if (a == 2 && !p) {
        return 0;
    }
    if (b == 2 && !p) {
        return 1;
    }
    for (u32 s = 4; s <= 8; ++s) {
        if (a == s) {
            return 0;
        }
        if (b == s) {
            return 1;
        }
    }
    return 0;
}

u32 otap_boot_bank_active(void) {
    if (g_active_bank == NO_ACTIVE) {
        const u32 a = otap_status_decode(spi_word_of_bank(1));
        const u32 b = otap_status_decode(spi_word_of_bank(2));
        g_active_bank = otap_boot_bank_choose(a, b, otap_flash_status_is_one());
    }
    return g_active_bank;
}

// ---- State files ------------------------------------------------------------------------------

struct OtapStateFile {
    FileHandle *file;
    char *path;
    OtapStateDone completion;
    u64 last_save_ms;
};

namespace {

struct SaveRequest {
    FsRequest request;
    OtapStateDone completion;
    u8 *bytes() { return reinterpret_cast<u8 *>(this + 1); }  // the copy follows the record
};

void save_written(u32 result, FsRequest *request, void *) {
    SaveRequest *save = reinterpret_cast<SaveRequest *>(request);
    if (result != FS_DONE) {
        evlog_record(OTAP_AREA_EVLOG_SAVE, SYS_HERE(), result, 0);
    }
    const OtapStateDone done = save->completion;
    mem_free(save);
    if (done != nullptr) {
        done(result == FS_DONE ? 1 : 0);
    }
}

}  // namespace

OtapStateFile *otap_state_file_open(const char *path, void *value, u32 size,
                                    OtapStateDone completion) {
    OtapStateFile *f = static_cast<OtapStateFile *>(mem_calloc(1, sizeof(OtapStateFile)));
    if (otap_file_open_or_create(&f->file, path) != FS_DONE || f->file == nullptr) {
        mem_free(f);
        return nullptr;
    }
    // A file shorter than the state (new, or cut short) starts from the caller's value.
    if (fs_size(f->file) < size) {
        if (otap_file_write_at(f->file, 0, value, size) != FS_DONE) {
            fs_close(&f->file);
            mem_free(f);
            return nullptr;
        }
    } else if (fs_read(f->file, 0, size, value) != 0) {
        fs_close(&f->file);
        mem_free(f);
        return nullptr;
    }
    const u32 length = static_cast<u32>(std::strlen(path));
    f->path = static_cast<char *>(mem_alloc(length + 1));
    std::memcpy(f->path, path, length + 1);
    f->completion = completion;
    f->last_save_ms = sys_time_ms();
    return f;
}

void otap_state_file_save(OtapStateFile *f, const void *value, u32 size) {
    if (f == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    if (f->file == nullptr) {
        evlog_record(OTAP_AREA_EVLOG_NO_FILE, SYS_HERE(), 0, 0);
        return;
    }
    const u64 now = sys_time_ms();
    if (now - f->last_save_ms < OTAP_STATE_SAVE_MS) {
        if (f->completion != nullptr) {
            f->completion(1);
        }
        return;
    }
    f->last_save_ms = now;
    SaveRequest *save = static_cast<SaveRequest *>(mem_alloc(sizeof(SaveRequest) + size));
    save->request = FsRequest{};
    save->completion = f->completion;
    std::memcpy(save->bytes(), value, size);
    save->request.file = f->file;
    save->request.offset = 0;
    save->request.length = size;
    save->request.data = save->bytes();
    save->request.callback.finished = save_written;
    fs_write_async(&save->request);
}

bool otap_state_file_close(OtapStateFile **file) {
    OtapStateFile *f = *file;
    if (f == nullptr) {
        return false;
    }
    fs_close(&f->file);
    const bool deleted = otap_file_delete(f->path) == FS_DONE;
    mem_free(f->path);
    mem_free(f);
    *file = nullptr;
    return deleted;
}
