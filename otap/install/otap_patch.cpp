// otap/install/otap_patch.cpp: the "BZDIFF40" patch applier and the install engines' shared
// progress file.
#include "otap/install/otap_patch.h"

#include <algorithm>
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "otap/install/otap_area.h"
#include "otap/install/otap_zreader.h"
#include "otap/transfer/otap_files.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/fs_volume.h"

// ---- The shared progress file -------------------------------------------------------------------

namespace {

void progress_bytes(u8 out[OTAP_PROGRESS_BYTES], const OtapApplyRequest *r, u32 progress) {
    be32_put(out, r->sufi);
    be32_put(out + 4, r->method);
    be32_put(out + 8, r->target);
    be32_put(out + 12, r->offset);
    be32_put(out + 16, progress);
}

}  // namespace

OtapStateFile *otap_progress_open(const OtapApplyRequest *request, u32 *progress,
                                  void (*completion)(u32 ok)) {
    char path[OTAP_PATH_BYTES];
    otap_state_path(OTAP_PATCH_STATE, path, sizeof path);
    u8 fresh[OTAP_PROGRESS_BYTES];
    progress_bytes(fresh, request, 0);
    u8 stored[OTAP_PROGRESS_BYTES];
    std::memcpy(stored, fresh, sizeof stored);
    OtapStateFile *file = otap_state_file_open(path, stored, sizeof stored, completion);
    if (file == nullptr) {
        return nullptr;
    }
    if (std::memcmp(stored, fresh, 16) != 0) {
        // Another job's progress (an update that was replaced, or a damaged file): start afresh
        // with a file of our own, so that a restart never resumes from it either.
        evlog_record(PATCH_EVLOG_FOREIGN, SYS_HERE(), be32_get(stored), request->sufi);
        otap_state_file_close(&file);
        std::memcpy(stored, fresh, sizeof stored);
        file = otap_state_file_open(path, stored, sizeof stored, completion);
        if (file == nullptr) {
            return nullptr;
        }
    }
    *progress = be32_get(stored + 16);
    return file;
}

void otap_progress_save(OtapStateFile *file, const OtapApplyRequest *request, u32 progress) {
    u8 bytes[OTAP_PROGRESS_BYTES];
    progress_bytes(bytes, request, progress);
    otap_state_file_save(file, bytes, sizeof bytes);
}

// ---- The patch applier --------------------------------------------------------------------------

namespace {

struct PatchState {
    u32 control_length;
    u32 diff_length;
    u32 new_size;
    OtapZlibReader *control;
    OtapZlibReader *diff;
    OtapZlibReader *extra;
    u32 new_position;
    u32 old_position;
    u32 base;
    u32 add_length;
    u32 extra_length;
    s32 adjustment;
    void (*completion)(u32 result);
    u32 phase;
    u32 progress;
    u32 target;
    OtapStateFile *state;
    u32 stored_steps;
    u32 steps;
    OtapApplyRequest request;  // the job's identity in the progress file
};

PatchState g_patch;

void post_step(void) {
    msg_post_call(TASK_FS_CLIENT, [](void *) { patch_step(); });
}

bool live(void) { return g_patch.steps >= g_patch.stored_steps; }

bool stream_ok(s32 status) { return status == OTAP_ZLIB_OK || status == OTAP_ZLIB_END; }

// Reads exactly n bytes of a stream; false when it ran short or failed.
bool read_exact(OtapZlibReader *reader, u8 *buffer, u32 n) {
    if (n == 0) {
        return true;
    }
    s32 status = OTAP_ZLIB_OK;
    const u32 got = otap_zlib_read(&status, reader, buffer, n);
    return got == n && stream_ok(status);
}

void finish_with(void *payload) {
    u32 result;
    std::memcpy(&result, payload, sizeof result);
    patch_finish(result);
}

void post_finish(u32 result) {
    void *payload = msg_alloc_call(TASK_FS_CLIENT, finish_with, sizeof result);
    std::memcpy(payload, &result, sizeof result);
    msg_post(TASK_FS_CLIENT);
}

void apply_call(void *payload) {
    OtapApplyRequest request;
    std::memcpy(&request, payload, sizeof request);
    patch_apply_bzdiff(&request);
}

// The extra slice of a step; false when it ended the job.
bool step_extra(void) {
    PatchState &p = g_patch;
    if (p.extra == nullptr) {
        fatal(PATCH_PHASE_EXTRA, 0, SYS_HERE());
    }
    const u32 n = std::min(p.extra_length - p.progress, BZDIFF_STEP_BYTES);
    u8 bytes[BZDIFF_STEP_BYTES];
    if (!read_exact(p.extra, bytes, n)) {
        patch_finish(PATCH_BAD);
        return false;
    }
    if (n != 0 && live() && otap_area_write(p.target, p.base + p.new_position, bytes, n) == 0) {
        patch_finish(PATCH_EXTRA_WRITE);
        return false;
    }
    p.new_position += n;
    p.progress += n;
    if (p.progress == p.extra_length) {
        p.old_position += static_cast<u32>(p.adjustment);
        p.phase = PATCH_PHASE_TRIPLE;
    }
    return true;
}

// The triple slice of a step; false when it ended the job.
bool step_triple(void) {
    PatchState &p = g_patch;
    if (p.control == nullptr) {
        evlog_record(PATCH_EVLOG_NO_READER, SYS_HERE(), PATCH_PHASE_TRIPLE, 0);
        patch_finish(PATCH_READER);
        return false;
    }
    u8 bytes[BZDIFF_TRIPLE_BYTES];
    BzdiffTriple t{};
    if (!read_exact(p.control, bytes, sizeof bytes) ||
        patch_triple_read(bytes, p.new_position, p.new_size, &t) != PATCH_DONE) {
        patch_finish(PATCH_BAD);
        return false;
    }
    p.add_length = t.add_length;
    p.extra_length = t.extra_length;
    p.adjustment = t.adjustment;
    p.progress = 0;
    p.phase = PATCH_PHASE_ADD;
    return true;
}

void close_readers(void) {
    otap_zlib_reader_close(g_patch.control);
    otap_zlib_reader_close(g_patch.diff);
    otap_zlib_reader_close(g_patch.extra);
    g_patch.control = nullptr;
    g_patch.diff = nullptr;
    g_patch.extra = nullptr;
}

}  // namespace

s32 patch_read_offt(const u8 bytes[8]) {
    const u32 magnitude = static_cast<u32>(bytes[0]) | static_cast<u32>(bytes[1]) << 8 |
                          static_cast<u32>(bytes[2]) << 16 | static_cast<u32>(bytes[3]) << 24;
    const s32 value = static_cast<s32>(magnitude);
    return (bytes[7] & 0x80) != 0 ? static_cast<s32>(0u - magnitude) : value;
}

u32 patch_header_read(const u8 *bytes, u32 size, u32 blocks, u32 room, BzdiffHeader *out) {
    if (size < BZDIFF_HEADER_BYTES) {
        evlog_record(PATCH_EVLOG_SHORT, SYS_HERE(), size, 0);
        return PATCH_BAD;
    }
    if (std::memcmp(bytes, BZDIFF_MAGIC, sizeof BZDIFF_MAGIC) != 0) {
        return PATCH_BAD;
    }
    s32 lengths[3];
    for (u32 i = 0; i < 3; ++i) {
        lengths[i] = patch_read_offt(bytes + 8 + 8 * i);
        if (lengths[i] < 0) {
            evlog_record(PATCH_EVLOG_NEGATIVE, SYS_HERE(), static_cast<u32>(lengths[i]), i);
            return PATCH_BAD;
        }
    }
    out->control_length = static_cast<u32>(lengths[0]);
    out->diff_length = static_cast<u32>(lengths[1]);
    out->new_size = static_cast<u32>(lengths[2]);
    // Blocks that reach past the file, or an image larger than its room, can never apply.
    if (out->control_length > blocks || out->diff_length > blocks - out->control_length ||
        out->new_size > room) {
        return PATCH_BAD;
    }
    return PATCH_DONE;
}

u32 patch_triple_read(const u8 bytes[BZDIFF_TRIPLE_BYTES], u32 new_position, u32 new_size,
                      BzdiffTriple *out) {
    const s32 x = patch_read_offt(bytes);
    const s32 y = patch_read_offt(bytes + 8);
    if (x < 0 || y < 0) {
        evlog_record(PATCH_EVLOG_NEGATIVE, SYS_HERE(), static_cast<u32>(x < 0 ? x : y),
                     x < 0 ? 3 : 4);
        return PATCH_BAD;
    }
    if (u64{new_position} + static_cast<u32>(x) > new_size) {
        return PATCH_BAD;
    }
    out->add_length = static_cast<u32>(x);
    out->extra_length = static_cast<u32>(y);
    out->adjustment = patch_read_offt(bytes + 16);
    return PATCH_DONE;
}

void patch_start(const OtapApplyRequest *request) {
    void *payload = msg_alloc_call(TASK_FS_CLIENT, apply_call, sizeof *request);
    std::memcpy(payload, request, sizeof *request);
    msg_post(TASK_FS_CLIENT);
}

void patch_apply_bzdiff(const OtapApplyRequest *request) {
    PatchState &p = g_patch;
    p.completion = request->completion;
    if (p.control != nullptr || p.diff != nullptr || p.extra != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    FileHandle *file = request->file;
    const u32 at = fs_tell(file);
    const u32 size = std::min(fs_size(file), request->end);
    const u32 left = at < size ? size - at : 0;
    u8 header[BZDIFF_HEADER_BYTES];
    const u32 have = left < BZDIFF_HEADER_BYTES ? left : BZDIFF_HEADER_BYTES;
    if (have != 0 && fs_read(file, at, have, header) != 0) {
        patch_finish(PATCH_BAD);
        return;
    }
    const u32 area = otap_area_size(request->target);
    const u32 room = request->offset > area ? 0 : area - request->offset;
    BzdiffHeader h{};
    if (request->offset > area ||
        patch_header_read(header, have, left - have, room, &h) != PATCH_DONE) {
        patch_finish(PATCH_BAD);
        return;
    }
    p.control_length = h.control_length;
    p.diff_length = h.diff_length;
    p.new_size = h.new_size;
    const u32 control_at = at + BZDIFF_HEADER_BYTES;
    p.control = otap_zlib_reader_open(file, control_at);
    p.diff = otap_zlib_reader_open(file, control_at + p.control_length);
    p.extra = otap_zlib_reader_open(file, control_at + p.control_length + p.diff_length);
    if (p.control == nullptr || p.diff == nullptr || p.extra == nullptr) {
        patch_finish(PATCH_READER);
        return;
    }
    p.base = request->offset;
    p.target = request->target;
    p.request = *request;
    p.new_position = 0;
    p.old_position = 0;
    p.steps = 0;
    p.stored_steps = 0;
    p.phase = PATCH_PHASE_TRIPLE;
    if (p.state != nullptr) {
        fatal(1, 0, SYS_HERE());
    }
    p.state = otap_progress_open(request, &p.stored_steps, patch_state_saved);
    if (p.state == nullptr) {
        patch_finish(PATCH_STATE_FILE);
        return;
    }
    post_step();
}

bool patch_step_add(void) {
    PatchState &p = g_patch;
    if (p.diff == nullptr) {
        evlog_record(PATCH_EVLOG_NO_READER, SYS_HERE(), PATCH_PHASE_ADD, 0);
        patch_finish(PATCH_READER);
        return false;
    }
    const u32 n = std::min(p.add_length - p.progress, BZDIFF_STEP_BYTES);
    u8 diff[BZDIFF_STEP_BYTES];
    u8 old[BZDIFF_STEP_BYTES];
    if (!read_exact(p.diff, diff, n)) {
        patch_finish(PATCH_BAD);
        return false;
    }
    if (n != 0 && live()) {
        if (otap_area_read(0, p.target, p.base + p.old_position, old, n) == 0) {
            patch_finish(PATCH_BAD);
            return false;
        }
        for (u32 i = 0; i < n; ++i) {
            diff[i] = static_cast<u8>(diff[i] + old[i]);
        }
        if (otap_area_write(p.target, p.base + p.new_position, diff, n) == 0) {
            patch_finish(PATCH_BAD);
            return false;
        }
    }
    p.old_position += n;
    p.new_position += n;
    p.progress += n;
    if (p.progress == p.add_length) {
        if (u64{p.new_position} + p.extra_length > p.new_size) {
            patch_finish(PATCH_BAD);
            return false;
        }
        p.progress = 0;
        p.phase = PATCH_PHASE_EXTRA;
    }
    return true;
}

void patch_step(void) {
    PatchState &p = g_patch;
    if (p.state == nullptr) {
        return;  // the job ended while this step was queued
    }
    if (p.new_position == p.new_size) {
        patch_finish(PATCH_DONE);
        return;
    }
    bool going_on = false;
    switch (p.phase) {
    case PATCH_PHASE_TRIPLE:
        going_on = step_triple();
        break;
    case PATCH_PHASE_ADD:
        going_on = patch_step_add();
        break;
    default:
        going_on = step_extra();
        break;
    }
    if (!going_on) {
        return;
    }
    const u32 before = p.steps;
    p.steps = before + 1;
    if (before >= p.stored_steps) {
        p.stored_steps += 1;
        otap_progress_save(p.state, &p.request, p.stored_steps);  // patch_state_saved follows
        return;
    }
    post_step();
}

void patch_state_saved(u32 ok) {
    if (ok != 0) {
        post_step();
        return;
    }
    evlog_record(PATCH_EVLOG_SAVE, SYS_HERE(), g_patch.stored_steps, 0);
    // This may run in the file system's completion context: the ending deletes the progress file
    // with a waiting call, so it runs in FS_CLIENT.
    post_finish(PATCH_STATE_FILE);
}

void patch_finish(u32 result) {
    close_readers();
    otap_state_file_close(&g_patch.state);
    const auto completion = g_patch.completion;
    g_patch.completion = nullptr;
    if (completion != nullptr) {
        completion(result);
    }
}
