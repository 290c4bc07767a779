// otap/install/otap_jobs.cpp: the copy, erase and verify jobs.
#include "otap/install/otap_jobs.h"

#include <algorithm>
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "otap/install/otap_area.h"
#include "otap/transfer/otap_files.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/flash.h"
#include "storage/spiflash.h"

namespace {

// A call of fn(value) posted to task.
void post_value(u32 task, MsgCallFn fn, u32 value) {
    void *payload = msg_alloc_call(task, fn, sizeof value);
    std::memcpy(payload, &value, sizeof value);
    msg_post(task);
}
u32 value_of(void *payload) {
    u32 v;
    std::memcpy(&v, payload, sizeof v);
    return v;
}

// ---- Copy -------------------------------------------------------------------------------------

struct CopyJob {
    bool running;
    u32 area;
    u32 offset;
    OtapJobDone done;
    OtapStateFile *state;
};
CopyJob g_copy;

void copy_step(void *);

void copy_finish(u32 ok) {
    otap_state_file_close(&g_copy.state);
    g_copy.running = false;
    const OtapJobDone done = g_copy.done;
    g_copy.done = nullptr;
    if (done != nullptr) {
        done(ok);
    }
}

void copy_after_save(void *payload) {
    if (value_of(payload) == 0) {
        evlog_record(OTAP_JOBS_EVLOG_SAVE, SYS_HERE(), 0, g_copy.offset);
        copy_finish(0);
        return;
    }
    copy_step(nullptr);
}

// In FILESYSTEM (or at once in FS_CLIENT): back to FS_CLIENT.
void copy_saved(u32 ok) { post_value(TASK_FS_CLIENT, copy_after_save, ok); }

void copy_step(void *) {
    const u32 size = otap_area_size(g_copy.area);
    const u32 n = std::min(size - g_copy.offset, OTAP_COPY_STEP_BYTES);
    u8 buffer[OTAP_COPY_STEP_BYTES];
    if (otap_area_read(0, g_copy.area, g_copy.offset, buffer, n) == 0 ||
        otap_area_write(g_copy.area, g_copy.offset, buffer, n) == 0) {
        copy_finish(0);
        return;
    }
    g_copy.offset += n;
    if (g_copy.offset >= size) {
        copy_finish(1);
        return;
    }
    u8 state[4];
    be32_put(state, g_copy.offset);
    otap_state_file_save(g_copy.state, state, sizeof state);
}

// ---- Erase ------------------------------------------------------------------------------------

struct EraseJob {
    bool running;
    u32 which;
    u32 mode;
    u32 position;
    u32 end;
    OtapJobDone done;
    OtapStateFile *state;
};
EraseJob g_erase;
constexpr u32 ERASE_STATE_BYTES = 12;

void erase_finish(u32 ok) {
    otap_state_file_close(&g_erase.state);
    g_erase.running = false;
    const OtapJobDone done = g_erase.done;
    g_erase.done = nullptr;
    if (done != nullptr) {
        done(ok);
    }
}

void erase_loop(void *);

void erase_after_save(void *payload) {
    if (value_of(payload) == 0) {
        evlog_record(OTAP_JOBS_EVLOG_SAVE, SYS_HERE(), 1, g_erase.position);
        erase_finish(0);
        return;
    }
    erase_loop(nullptr);
}

void erase_saved(u32 ok) { post_value(TASK_FS_CLIENT, erase_after_save, ok); }

void erase_step_done(void *payload) {
    if (value_of(payload) == 0) {
        evlog_record(OTAP_JOBS_EVLOG_ERASE, SYS_HERE(), g_erase.mode, g_erase.position);
        erase_finish(0);
        return;
    }
    g_erase.position += g_erase.mode == OTAP_ERASE_MODE_REGION ? 1 : OTAP_SPI_SECTOR_BYTES;
    u8 state[ERASE_STATE_BYTES];
    be32_put(state, g_erase.mode);
    be32_put(state + 4, g_erase.position);
    be32_put(state + 8, g_erase.end);
    otap_state_file_save(g_erase.state, state, sizeof state);
}

bool spi_sector_erased(u32 address) {
    u8 buffer[256];
    for (u32 done = 0; done < OTAP_SPI_SECTOR_BYTES; done += sizeof buffer) {
        spiflash_read(address + done, buffer, sizeof buffer);
        for (u8 b : buffer) {
            if (b != 0xFF) {
                return false;
            }
        }
    }
    return true;
}

// In DATABASE: one erase unit, mode in the high bit, then the result back to FS_CLIENT.
void erase_step(void *payload) {
    const u32 v = value_of(payload);
    const u32 position = v & 0x7FFFFFFF;
    bool ok;
    if ((v & 0x80000000u) == 0) {
        ok = flash_erase_block(FLASH_REGION_OTAP, position) != 0;
    } else {
        ok = spiflash_erase(position) == SPIFLASH_DONE && spi_sector_erased(position);
    }
    post_value(TASK_FS_CLIENT, erase_step_done, ok ? 1 : 0);
}

// Whether a resumed state lies where this job erases: never an erase outside its copy.
bool erase_state_plausible(u32 which) {
    const EraseJob &e = g_erase;
    if (e.mode == OTAP_ERASE_MODE_REGION) {
        return which == OTAP_ERASE_PFLASH_AND_APP &&
               e.position <= flash_region_block_count(FLASH_REGION_OTAP);
    }
    if (e.mode != OTAP_ERASE_MODE_SPI) {
        return false;
    }
    const u32 area = which == OTAP_ERASE_BOOT ? OTAP_AREA_BOOT : OTAP_AREA_APP;
    const u32 start = otap_area_base(area, 1);
    const u32 end = start + otap_area_size(area);
    return e.end == end && e.position >= start && e.position <= end + OTAP_SPI_SECTOR_BYTES &&
           (e.position - start) % OTAP_SPI_SECTOR_BYTES == 0;
}

void erase_loop(void *) {
    const bool more = g_erase.mode == OTAP_ERASE_MODE_REGION
                          ? g_erase.position < flash_region_block_count(FLASH_REGION_OTAP)
                          : g_erase.position < g_erase.end;
    if (more) {
        const u32 mode_bit = g_erase.mode == OTAP_ERASE_MODE_SPI ? 0x80000000u : 0;
        post_value(TASK_DATABASE, erase_step, mode_bit | g_erase.position);
        return;
    }
    if (g_erase.mode == OTAP_ERASE_MODE_REGION && g_erase.which == OTAP_ERASE_PFLASH_AND_APP) {
        g_erase.mode = OTAP_ERASE_MODE_SPI;
        g_erase.position = otap_area_base(OTAP_AREA_APP, 1);
        g_erase.end = g_erase.position + otap_area_size(OTAP_AREA_APP);
        msg_post_call(TASK_FS_CLIENT, erase_loop);
        return;
    }
    const u32 kind = g_erase.which == OTAP_ERASE_BOOT ? OTAP_STATUS_SPI : OTAP_STATUS_PFLASH;
    erase_finish(otap_status_mark(kind, 1, 1));
}

// ---- Verify -----------------------------------------------------------------------------------

struct Segment {
    u32 words;
    u32 start;
    u32 seed;
};

struct VerifyJob {
    u32 area;
    Segment segments[OTAP_VERIFY_SEGMENTS];
    u8 count;
    u8 current;
    u32 sum;
    u32 position;
    u32 read_offset;
    OtapJobDone done;
};
VerifyJob g_verify;

void verify_finish(u32 ok) {
    const OtapJobDone done = g_verify.done;
    g_verify.done = nullptr;
    if (done != nullptr) {
        done(ok);
    }
}

void verify_begin_segment(u32 index) {
    g_verify.current = static_cast<u8>(index);
    g_verify.sum = g_verify.segments[index].seed;
    g_verify.position = 0;
    g_verify.read_offset = g_verify.segments[index].start - otap_area_address(g_verify.area);
}

void verify_step(void *) {
    const Segment &s = g_verify.segments[g_verify.current];
    const u32 n = std::min(s.words * 4 - g_verify.position, OTAP_VERIFY_STEP_BYTES);
    u8 buffer[OTAP_VERIFY_STEP_BYTES];
    if (otap_area_read(1, g_verify.area, g_verify.read_offset + g_verify.position, buffer, n) ==
        0) {
        verify_finish(0);
        return;
    }
    if (n % 4 != 0) {
        evlog_record(OTAP_JOBS_EVLOG_ODD, SYS_HERE(), n, 0);
    }
    for (u32 i = 0; i + 4 <= n; i += 4) {
        g_verify.sum += be32_get(buffer + i);
    }
    g_verify.position += n;
    if (g_verify.position < s.words * 4) {
        msg_post_call(TASK_FS_CLIENT, verify_step);
        return;
    }
    if (g_verify.sum != 0xFFFFFFFF) {
        verify_finish(0);
        return;
    }
    if (g_verify.current + 1u >= g_verify.count) {
        verify_finish(1);
        return;
    }
    verify_begin_segment(g_verify.current + 1u);
    msg_post_call(TASK_FS_CLIENT, verify_step);
}

// Reads and checks the staging copy's trailer into the job; false when it is malformed.
bool verify_read_trailer(u32 area) {
    u8 t[OTAP_TRAILER_BYTES];
    const u32 trailer = otap_area_trailer_offset(area);
    if (otap_area_read(1, area, trailer, t, sizeof t) == 0 ||
        std::memcmp(t, OTAP_TRAILER_MARKER, sizeof OTAP_TRAILER_MARKER) != 0) {
        return false;
    }
    const u32 text_end = OTAP_TRAILER_TEXT_WORDS * 4;
    u32 nul = 10;
    while (nul < text_end && t[nul] != 0) {
        ++nul;
    }
    if (nul >= text_end) {
        return false;
    }
    const u32 address = be32_get(t + (nul / 4 + 1) * 4);
    const u32 base = otap_area_address(area);
    const u32 index = ((address - base - trailer) / 4) % 256;
    if (index > OTAP_TRAILER_TABLE_MAX_INDEX) {
        return false;
    }
    const u64 size = otap_area_size(area);
    u32 count = 0;
    for (u32 k = 0;; ++k) {
        const u32 at = (index + 3 * k) * 4;
        const u32 words = be32_get(t + at);
        if (words == 0) {
            break;
        }
        if (k == OTAP_VERIFY_SEGMENTS) {
            return false;  // a sixth entry
        }
        const Segment s{words, be32_get(t + at + 4), be32_get(t + at + 8)};
        if (s.start < base || u64{s.start - base} + u64{s.words} * 4 > size) {
            return false;
        }
        g_verify.segments[count++] = s;
    }
    if (count == 0) {
        return false;
    }
    g_verify.count = static_cast<u8>(count);
    return true;
}

}  // namespace

bool otap_copy_start(u32 area, OtapJobDone completion) {
    if (g_copy.running) {
        fatal(area, 0, SYS_HERE());
    }
    const u32 size = otap_area_size(area);
    char path[OTAP_PATH_BYTES];
    otap_state_path(OTAP_COPY_STATE, path, sizeof path);
    u8 state[4] = {0, 0, 0, 0};
    g_copy.state = otap_state_file_open(path, state, sizeof state, copy_saved);
    if (g_copy.state == nullptr) {
        return false;
    }
    g_copy.area = area;
    g_copy.offset = be32_get(state);
    if (g_copy.offset >= size) {
        g_copy.offset = 0;  // a stored offset this area cannot have: start over
    }
    g_copy.done = completion;
    g_copy.running = true;
    msg_post_call(TASK_FS_CLIENT, copy_step);
    return true;
}

bool otap_erase_start(u32 which, OtapJobDone completion) {
    if (g_erase.running || which > OTAP_ERASE_BOOT) {
        fatal(which, g_erase.running ? 1 : 0, SYS_HERE());
    }
    u32 mode = OTAP_ERASE_MODE_REGION;
    u32 position = 0;
    u32 end = 0;
    if (which == OTAP_ERASE_BOOT) {
        mode = OTAP_ERASE_MODE_SPI;
        position = otap_area_base(OTAP_AREA_BOOT, 1);
        end = position + otap_area_size(OTAP_AREA_BOOT);
    }
    u8 state[ERASE_STATE_BYTES];
    be32_put(state, mode);
    be32_put(state + 4, position);
    be32_put(state + 8, end);
    char path[OTAP_PATH_BYTES];
    otap_state_path(OTAP_ERASE_STATE, path, sizeof path);
    g_erase.state = otap_state_file_open(path, state, sizeof state, erase_saved);
    if (g_erase.state == nullptr) {
        return false;
    }
    g_erase.which = which;
    g_erase.mode = be32_get(state);
    g_erase.position = be32_get(state + 4);
    g_erase.end = be32_get(state + 8);
    if (!erase_state_plausible(which)) {
        g_erase.mode = mode;  // a stored state this job cannot have: start over
        g_erase.position = position;
        g_erase.end = end;
    }
    g_erase.done = completion;
    g_erase.running = true;
    msg_post_call(TASK_FS_CLIENT, erase_loop);
    return true;
}

bool otap_verify_start(u32 area, OtapJobDone completion) {
    g_verify = VerifyJob{};
    g_verify.area = area;
    if (!verify_read_trailer(area)) {
        return false;
    }
    g_verify.done = completion;
    verify_begin_segment(0);
    msg_post_call(TASK_FS_CLIENT, verify_step);
    return true;
}
