// otap/install/otap_update.cpp: update files, the install dispatcher and the plain and inflating
// install engines.
#include "otap/install/otap_update.h"

#include <algorithm>
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "otap/install/otap_area.h"
#include "otap/install/otap_patch.h"
#include "otap/install/otap_zreader.h"
#include "otap/transfer/otap_file_header.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/fs_volume.h"

namespace {

constexpr u32 CRC_STEPS_PER_MESSAGE = 32;  // 4 KB of the data CRC per message

// ---- The dispatcher -----------------------------------------------------------------------------

struct ApplyState {
    OtapFileHeader *header;
    OtapUpdateDescriptor *descriptor;
    FileHandle *file;
    OtapUpdateDone completion;
    OtapCrcCheck check;
    u32 data_end;
};
ApplyState g_apply;

void release_job(void) {
    fs_close(&g_apply.file);
    otap_update_desc_free(g_apply.descriptor);
    otap_hdr_free(g_apply.header);
    g_apply.descriptor = nullptr;
    g_apply.header = nullptr;
}

void start_engine(void) {
    const OtapUpdateDescriptor *d = g_apply.descriptor;
    fs_seek(g_apply.file, d->payload_position);
    const OtapApplyRequest request{
        .file = g_apply.file,
        .end = g_apply.data_end,
        .target = d->target,
        .offset = d->offset,
        .completion = otap_update_done,
        .sufi = otap_hdr_sufi(g_apply.header),
        .method = d->method,
    };
    switch (d->method) {
    case OTAP_METHOD_PLAIN:
        otap_install_plain_start(&request);
        break;
    case OTAP_METHOD_ZLIB:
        otap_install_inflate_start(&request);
        break;
    default:
        patch_start(&request);
        break;
    }
}

// The data CRC-32 before anything is installed, a few pieces per message.
void check_step(void *) {
    if (g_apply.file == nullptr) {
        return;
    }
    for (u32 i = 0; i < CRC_STEPS_PER_MESSAGE; ++i) {
        if (!otap_data_crc_step(g_apply.file, &g_apply.check)) {
            const bool good = g_apply.check.phase == OTAP_CRC_COMPLETE &&
                              g_apply.check.crc == g_apply.check.expected;
            if (!good) {
                evlog_record(OTAP_UPDATE_EVLOG_CHECK, SYS_HERE(), otap_hdr_sufi(g_apply.header), 0);
                otap_update_done(OTAP_INSTALL_CHECK);
                return;
            }
            start_engine();
            return;
        }
    }
    msg_post_call(TASK_FS_CLIENT, check_step);
}

// ---- The engines --------------------------------------------------------------------------------

struct InstallState {
    OtapZlibReader *reader;  // method 1
    FileHandle *file;        // method 0
    u32 payload;             // method 0: the payload's first file position
    u32 end;                 // method 0: the first position after it
    u32 offset;
    u32 target;
    void (*completion)(u32 result);
    OtapStateFile *state;
    u32 written;
    MsgCallFn next;
    OtapApplyRequest request;  // the job's identity in the progress file
};
InstallState g_install;

void post_next(void) { msg_post_call(TASK_FS_CLIENT, g_install.next); }

void finish_call(void *payload) {
    u32 result;
    std::memcpy(&result, payload, sizeof result);
    otap_install_finish(result);
}

// A save's completion: in FILESYSTEM (or at once in FS_CLIENT when the save was not due).
void install_state_saved(u32 ok) {
    if (ok != 0) {
        post_next();
        return;
    }
    evlog_record(OTAP_UPDATE_EVLOG_SAVE, SYS_HERE(), g_install.written, 0);
    const u32 result = OTAP_INSTALL_STATE_FILE;
    void *payload = msg_alloc_call(TASK_FS_CLIENT, finish_call, sizeof result);
    std::memcpy(payload, &result, sizeof result);
    msg_post(TASK_FS_CLIENT);
}

void save_written(void) {
    otap_progress_save(g_install.state, &g_install.request, g_install.written);
}

void plain_step(void *) {
    InstallState &e = g_install;
    if (e.file == nullptr) {
        evlog_record(OTAP_UPDATE_EVLOG_NO_SOURCE, SYS_HERE(), OTAP_INSTALL_BUSY, 0);
        otap_install_finish(OTAP_INSTALL_BUSY);
        return;
    }
    const u32 at = fs_tell(e.file);
    const u32 end = std::min(e.end, fs_size(e.file));
    if (at >= end) {
        otap_install_finish(OTAP_INSTALL_DONE);
        return;
    }
    const u32 n = std::min(end - at, OTAP_INSTALL_STEP_BYTES);
    u8 bytes[OTAP_INSTALL_STEP_BYTES];
    if (fs_read(e.file, FS_OFFSET_CURRENT, n, bytes) != 0 ||
        otap_area_write(e.target, e.offset + e.written, bytes, n) == 0) {
        otap_install_finish(OTAP_INSTALL_WRITE);
        return;
    }
    e.written += n;
    save_written();
}

void plain_resume(void *) {
    InstallState &e = g_install;
    if (e.file == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    // A count beyond the payload is no progress of this payload: copy it whole.
    if (e.written > e.end - std::min(e.end, e.payload)) {
        e.written = 0;
    }
    fs_seek(e.file, e.payload + e.written);
    e.next = plain_step;
    post_next();
}

void inflate_step(void *) {
    InstallState &e = g_install;
    if (e.reader == nullptr) {
        evlog_record(OTAP_UPDATE_EVLOG_NO_SOURCE, SYS_HERE(), OTAP_INSTALL_BUSY, 1);
        otap_install_finish(OTAP_INSTALL_BUSY);
        return;
    }
    u8 bytes[OTAP_INSTALL_STEP_BYTES];
    s32 status = OTAP_ZLIB_OK;
    const u32 n = otap_zlib_read(&status, e.reader, bytes, sizeof bytes);
    if (status != OTAP_ZLIB_OK && status != OTAP_ZLIB_END) {
        otap_install_finish(OTAP_INSTALL_READ);
        return;
    }
    // A stream whose end comes with a read of no bytes (its output a multiple of the piece)
    // is complete all the same.
    const u32 before = static_cast<u32>(e.reader->total_out) - n;
    // The part of the piece an earlier run of this job already wrote is passed over.
    const u32 skip = e.written > before ? std::min(n, e.written - before) : 0;
    if (n > skip && otap_area_write(e.target, e.offset + e.written, bytes + skip, n - skip) == 0) {
        otap_install_finish(OTAP_INSTALL_WRITE);
        return;
    }
    e.written += n - skip;
    if (status == OTAP_ZLIB_END) {
        if (e.written != e.reader->total_out) {
            // The stored count lies beyond the stream: the image is not what it names.
            evlog_record(OTAP_UPDATE_EVLOG_NO_SOURCE, SYS_HERE(), e.written,
                         static_cast<u32>(e.reader->total_out));
            otap_install_finish(OTAP_INSTALL_READ);
            return;
        }
        otap_install_finish(OTAP_INSTALL_DONE);
        return;
    }
    if (n == skip) {
        post_next();  // installed by an earlier run
        return;
    }
    save_written();
}

// Both engines, after their own start: the progress file, then the first step.
void engine_begin(const OtapApplyRequest *request, MsgCallFn first) {
    InstallState &e = g_install;
    e.target = request->target;
    e.offset = request->offset;
    e.request = *request;
    e.written = 0;
    e.next = first;
    if (e.state != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    e.state = otap_progress_open(request, &e.written, install_state_saved);
    if (e.state == nullptr) {
        otap_install_finish(OTAP_INSTALL_STATE_FILE);
        return;
    }
    e.next(nullptr);
}

void plain_begin(void *payload) {
    OtapApplyRequest request;
    std::memcpy(&request, payload, sizeof request);
    InstallState &e = g_install;
    e.completion = request.completion;
    if (e.file != nullptr) {
        otap_install_finish(OTAP_INSTALL_BUSY);
        return;
    }
    e.file = request.file;
    e.payload = fs_tell(request.file);
    e.end = request.end;
    engine_begin(&request, plain_resume);
}

void inflate_begin(void *payload) {
    OtapApplyRequest request;
    std::memcpy(&request, payload, sizeof request);
    InstallState &e = g_install;
    e.completion = request.completion;
    if (e.reader != nullptr) {
        otap_install_finish(OTAP_INSTALL_BUSY);
        return;
    }
    e.reader = otap_zlib_reader_open(request.file, fs_tell(request.file));
    if (e.reader == nullptr) {
        otap_install_finish(OTAP_INSTALL_READ);
        return;
    }
    engine_begin(&request, inflate_step);
}

void post_request(MsgCallFn fn, const OtapApplyRequest *request) {
    void *payload = msg_alloc_call(TASK_FS_CLIENT, fn, sizeof *request);
    std::memcpy(payload, request, sizeof *request);
    msg_post(TASK_FS_CLIENT);
}

}  // namespace

// ---- Descriptors --------------------------------------------------------------------------------

bool otap_update_desc_parse(const u8 *bytes, u32 size, OtapUpdateDescriptor *out) {
    if (size < OTAP_UPDATE_DESC_BYTES) {
        evlog_record(OTAP_UPDATE_EVLOG_DESC, SYS_HERE(), 0xFFFFFFFF, size);
        return false;
    }
    if (bytes[0] != 0 || bytes[1] >= OTAP_METHOD_COUNT || bytes[2] >= OTAP_AREA_COUNT) {
        evlog_record(OTAP_UPDATE_EVLOG_DESC, SYS_HERE(),
                     u32{bytes[0]} << 16 | u32{bytes[1]} << 8 | bytes[2], size);
        return false;
    }
    out->method = bytes[1];
    out->target = bytes[2];
    out->offset = be32_get(bytes + 3);
    return true;
}

OtapUpdateDescriptor *otap_update_desc_read(FileHandle *file) {
    const u32 at = fs_tell(file);
    const u32 size = fs_size(file);
    const u32 left = at < size ? size - at : 0;
    u8 b[OTAP_UPDATE_DESC_BYTES];
    const u32 have = left < sizeof b ? left : static_cast<u32>(sizeof b);
    if (have != 0 && fs_read(file, FS_OFFSET_CURRENT, have, b) != 0) {
        return nullptr;
    }
    OtapUpdateDescriptor parsed{};
    if (!otap_update_desc_parse(b, have, &parsed)) {
        return nullptr;
    }
    OtapUpdateDescriptor *d =
        otap_update_desc_new(file, parsed.method, parsed.target, parsed.offset);
    d->payload_position = at + OTAP_UPDATE_DESC_BYTES;
    return d;
}

OtapUpdateDescriptor *otap_update_desc_new(FileHandle *file, u32 method, u32 target, u32 offset) {
    auto *d = static_cast<OtapUpdateDescriptor *>(mem_calloc(1, sizeof(OtapUpdateDescriptor)));
    d->method = method;
    d->target = target;
    d->offset = offset;
    d->payload_position = 0;
    d->file = file;
    return d;
}

u32 otap_update_desc_target(const OtapUpdateDescriptor *descriptor) { return descriptor->target; }

void otap_update_desc_free(OtapUpdateDescriptor *descriptor) {
    if (descriptor != nullptr) {
        mem_free(descriptor);
    }
}

// ---- Dispatch -----------------------------------------------------------------------------------

u32 otap_update_apply(const char *path, OtapUpdateDone completion) {
    if (g_apply.header != nullptr || g_apply.descriptor != nullptr) {
        if (g_apply.header != nullptr) {
            evlog_record(OTAP_UPDATE_EVLOG_BUSY, SYS_HERE(), 0, 0);
        }
        if (g_apply.descriptor != nullptr) {
            evlog_record(OTAP_UPDATE_EVLOG_BUSY, SYS_HERE(), 1, 0);
        }
        return 0;
    }
    const int opened = fs_open(&g_apply.file, path);
    if (opened != 0 || g_apply.file == nullptr) {
        evlog_record(OTAP_UPDATE_EVLOG_OPEN, SYS_HERE(), static_cast<u32>(opened), 0);
        fs_close(&g_apply.file);
        return 0;
    }
    g_apply.header = otap_parse_file_header(g_apply.file);
    if (g_apply.header == nullptr || otap_hdr_format(g_apply.header) != OTAP_FILE_UPDATE) {
        evlog_record(OTAP_UPDATE_EVLOG_HEADER, SYS_HERE(),
                     g_apply.header == nullptr ? 0xFFFFFFFF : otap_hdr_format(g_apply.header), 0);
        release_job();
        return 0;
    }
    // The data must hold the descriptor, and the file the data.
    const u64 data_end = u64{fs_tell(g_apply.file)} + otap_hdr_data_length(g_apply.header);
    if (otap_hdr_data_length(g_apply.header) < OTAP_UPDATE_DESC_BYTES ||
        data_end > fs_size(g_apply.file)) {
        evlog_record(OTAP_UPDATE_EVLOG_DESC, SYS_HERE(), otap_hdr_data_length(g_apply.header),
                     fs_size(g_apply.file));
        release_job();
        return 0;
    }
    g_apply.data_end = static_cast<u32>(data_end);
    g_apply.descriptor = otap_update_desc_read(g_apply.file);
    if (g_apply.descriptor == nullptr) {
        release_job();
        return 0;
    }
    g_apply.completion = completion;
    g_apply.check = OtapCrcCheck{};
    fs_seek(g_apply.file, 0);
    msg_post_call(TASK_FS_CLIENT, check_step);
    return 1;
}

void otap_update_done(u32 result) {
    if (g_apply.header == nullptr && g_apply.descriptor == nullptr) {
        evlog_record(OTAP_UPDATE_EVLOG_IDLE, SYS_HERE(), result, 0);
        return;
    }
    release_job();
    const OtapUpdateDone completion = g_apply.completion;
    g_apply.completion = nullptr;
    if (completion != nullptr) {
        completion(result == 0 ? 1 : 0);
    }
}

// ---- Engines ------------------------------------------------------------------------------------

void otap_install_plain_start(const OtapApplyRequest *request) {
    post_request(plain_begin, request);
}

void otap_install_inflate_start(const OtapApplyRequest *request) {
    post_request(inflate_begin, request);
}

void otap_install_finish(u32 result) {
    InstallState &e = g_install;
    otap_zlib_reader_close(e.reader);
    e.reader = nullptr;
    e.file = nullptr;
    otap_state_file_close(&e.state);
    const auto completion = e.completion;
    e.completion = nullptr;
    if (completion != nullptr) {
        completion(result);
    }
}
