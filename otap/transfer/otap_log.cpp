// otap/transfer/otap_log.cpp: the OTAP log in "ru/l/", its threshold file and the datagram trace.
#include "otap/transfer/otap_log.h"

#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_strings.h"
#include "hooks/evlog.h"
#include "hooks/heap.h"
#include "otap/transfer/otap_files.h"
#include "otap/transfer/otap_pdu.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/timer.h"
#include "storage/fs_task.h"
#include "storage/fs_volume.h"

struct OtapLog {
    FileHandle *file;  // null once a rotation could not open a new file: lines are dropped
    u32 threshold;
    u32 start_ms;
    KMutex mutex;
    char name[OTAP_PATH_BYTES];  // the log's own name under "ru/l/"
};

namespace {

OtapLog *g_log;  // set and cleared by FS_CLIENT

struct RenameWait {
    KSem done;
    u32 result;
};

void renamed(u32 result, FsRequest *, void *context) {
    RenameWait *w = static_cast<RenameWait *>(context);
    w->result = result;
    ksem_post(&w->done);
}

// The current file becomes "<name>.1", replacing the older one, and a new file starts. Runs under
// the log's mutex.
void rotate(OtapLog *log) {
    char current[OTAP_PATH_BYTES];
    char older[OTAP_PATH_BYTES];
    otap_log_path(log->name, current, sizeof current);
    str_printf(older, sizeof older, "%s.1", current);
    fs_close(&log->file);
    otap_file_delete(older);
    RenameWait w{};
    ksem_init(&w.done, 0);
    FsRequest request{};
    request.name = current;
    request.new_name = older;
    request.context = &w;
    request.callback.finished = renamed;
    fs_rename_async(&request);
    ksem_wait(&w.done);
    ksem_destroy(&w.done);
    if (otap_file_open_or_create(&log->file, current) == FS_DONE) {
        fs_seek(log->file, fs_size(log->file));
    }
}

void write_line(OtapLog *log, const char *text, u32 length) {
    if (log->file == nullptr) {
        return;
    }
    if (fs_tell(log->file) != 0 && fs_tell(log->file) + length > OTAP_LOG_FILE_BYTES) {
        rotate(log);
        if (log->file == nullptr) {
            return;
        }
    }
    otap_file_write(log->file, text, length);
}

}  // namespace

void otap_log_vwrite(OtapLog *log, u32 level, const char *format, va_list arguments) {
    if (log->threshold > level) {
        return;
    }
    char line[OTAP_LOG_LINE_BYTES + 1];
    const int n = vsnprintf(line, OTAP_LOG_LINE_BYTES, format, arguments);
    if (n < 0) {
        evlog_record(OTAP_LOG_EVLOG_FORMAT, __builtin_return_address(0), 0, 0);
        return;
    }
    const u32 length = static_cast<u32>(n) < OTAP_LOG_LINE_BYTES - 1 ? static_cast<u32>(n)
                                                                      : OTAP_LOG_LINE_BYTES - 1;
    line[length] = '\n';
    write_line(log, line, length + 1);
}

void otap_log_write(OtapLog *log, u32 level, const char *format, ...) {
    if (!kmutex_lock(&log->mutex)) {
        return;
    }
    va_list ap;
    va_start(ap, format);
    otap_log_vwrite(log, level, format, ap);
    va_end(ap);
    kmutex_unlock(&log->mutex);
}

OtapLog *otap_log_open(const char *name, u32 threshold) {
    OtapLog *log = mem_new<OtapLog>();
    *log = OtapLog{};
    str_lcpy(log->name, name, sizeof log->name);
    char path[OTAP_PATH_BYTES];
    otap_log_path(name, path, sizeof path);
    if (otap_file_open_or_create(&log->file, path) != FS_DONE) {
        mem_delete(log);
        return nullptr;
    }
    fs_seek(log->file, fs_size(log->file));
    log->threshold = threshold;
    log->start_ms = static_cast<u32>(sys_time_ms());
    kmutex_init(&log->mutex);
    const char *what = threshold == OTAP_LOG_LEVEL_CRITICAL ? "critical events only"
                       : threshold == OTAP_LOG_LEVEL_ALL    ? "all events"
                                                            : "normal and critical events";
    otap_log_write(log, OTAP_LOG_LEVEL_CRITICAL, "Start logging [%s]", what);
    return log;
}

void otap_log_close(OtapLog *log) {
    if (log == nullptr) {
        return;
    }
    otap_log_write(log, OTAP_LOG_LEVEL_CRITICAL, "Stop logging");
    fs_close(&log->file);
    kmutex_destroy(&log->mutex);
    mem_delete(log);
}

void otap_log_start(void) {
    const u32 threshold = otap_log_level();
    if (g_log == nullptr) {
        g_log = otap_log_open(OTAP_LOG_SYSTEM, threshold);
    }
}

void otap_log_stop(void) {
    OtapLog *log = g_log;
    g_log = nullptr;
    otap_log_close(log);
}

void otap_log_print(u32 level, const char *format, ...) {
    OtapLog *log = g_log;
    if (log == nullptr || !kmutex_lock(&log->mutex)) {
        return;
    }
    va_list ap;
    va_start(ap, format);
    otap_log_vwrite(log, level, format, ap);
    va_end(ap);
    kmutex_unlock(&log->mutex);
}

void otap_log_datagram(u32 level, const char *prefix, const OtapBuffer *datagram) {
    OtapLog *log = g_log;
    if (log == nullptr || log->threshold > level) {
        return;
    }
    u32 prefix_len = str_len(prefix);
    if (prefix_len > OTAP_LOG_LINE_BYTES - 1) {
        evlog_record(OTAP_LOG_EVLOG_PREFIX, __builtin_return_address(0), prefix_len, 0);
        prefix_len = OTAP_LOG_LINE_BYTES - 1;
    }
    char text[OTAP_LOG_LINE_BYTES];
    const u32 max_len = OTAP_LOG_LINE_BYTES - 1 - prefix_len;
    text[0] = '\0';
    if (datagram != nullptr && datagram->len != 0) {
        if ((datagram->data[0] & 0x80) != 0) {
            OtapPdu *pdu = otap_pdu_parse(datagram);
            if (pdu != nullptr) {
                otap_fmt_pdu_trace(pdu, text, max_len);
                otap_pdu_free(pdu);
            }
        } else {
            OtapBroadcastPdu *pdu = otap_bpdu_parse(datagram);
            if (pdu != nullptr) {
                if (otap_bpdu_is_data(pdu)) {
                    otap_fmt_data_pdu(pdu, text, max_len);
                } else {
                    otap_fmt_broadcast_ctrl(pdu, text, max_len);
                }
                otap_bpdu_free(pdu);
            }
        }
    }
    otap_log_print(level, "%.*s %s", static_cast<int>(prefix_len), prefix, text);
}

void otap_log_set_level(u32 level) {
    char path[OTAP_PATH_BYTES];
    otap_log_path(OTAP_LOG_LEVEL_FILE, path, sizeof path);
    FileHandle *file = nullptr;
    if (otap_file_open_or_create(&file, path) == FS_DONE) {
        u8 bytes[4];
        be32_put(bytes, level);
        otap_file_write_at(file, 0, bytes, sizeof bytes);
        fs_close(&file);
    }
    if (g_log != nullptr) {
        g_log->threshold = level;
    }
}

u32 otap_log_level(void) {
    if (g_log != nullptr) {
        return g_log->threshold;
    }
    char path[OTAP_PATH_BYTES];
    otap_log_path(OTAP_LOG_LEVEL_FILE, path, sizeof path);
    FileHandle *file = nullptr;
    if (fs_open(&file, path) != 0) {
        return OTAP_LOG_LEVEL_NONE;
    }
    u32 level = OTAP_LOG_LEVEL_NONE;
    if (fs_size(file) >= 4) {
        u8 bytes[4];
        fs_read(file, 0, sizeof bytes, bytes);
        level = be32_get(bytes);
    }
    fs_close(&file);
    return level > OTAP_LOG_LEVEL_NONE ? OTAP_LOG_LEVEL_NONE : level;
}
