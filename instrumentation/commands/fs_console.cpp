// instrumentation/commands/fs_console.cpp
#include "instrumentation/commands/fs_console.h"

#include <cstring>

#include "console/cmdarg.h"
#include "platform/byteorder.h"
#include "runtime/crash.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "console/console.h"
#include "storage/fs_task.h"
#include "storage/fs_volume.h"
#include "storage/lbm.h"

namespace {

constexpr const char *HELP =
    "File related commands: ls <prefix>, cat <filename> <mode - b for binary>, rm <filename>, "
    "alloc <filename> <size in bytes>, error <error type #>";
constexpr u32 STATUS_BAD = CMDARG_STATUS_BAD_PARAMETERS;
constexpr u32 STATUS_FAILED = CMDARG_STATUS_FAILED;
constexpr u32 ERROR_EDITS_MAX = 2;
constexpr u16 POINTER_DAMAGED = 0xFFFF;
constexpr u32 FREE_LIST_SIZE = FS_HEADER_SIZE;  // block 0's free-list size field

// "rm": its request and a copy of the name, kept until the delete completes.
FsRequest g_delete;
bool g_delete_busy;
char g_delete_name[FS_NAME_BYTES + 1];

// "alloc" and "ls": the held name or prefix (heap), freed when the answer is out.
FsRequest g_create;
char *g_held;

// "eraseOnMount".
FsRequest g_format;
bool g_format_busy;
u32 g_format_reply = FSCON_CMD_ERASE;  // the command the format's answer goes to

// "cat".
FileHandle *g_cat_file;
bool g_cat_binary;
Timer *g_cat_timer;

// "error": the block manager's request for volume 6 and the changes it makes.
struct ErrorEdit {
    u32 block;
    u32 offset;
    u32 length;
    u8 bytes[4];
};
LbmRequest g_error_request;
bool g_error_busy;
u32 g_error_kind;
LbmVersion *g_error_version;
ErrorEdit g_edits[ERROR_EDITS_MAX];
u32 g_edit_count;
u32 g_edit_next;

char *heap_text(const char *text) {
    const size_t n = std::strlen(text) + 1;
    char *t = static_cast<char *>(mem_alloc(n));
    std::memcpy(t, text, n);
    return t;
}

char *busy(u32 *status) {
    *status = STATUS_FAILED;
    return heap_text(FSCON_BUSY);
}

// A whole decimal number that fits 32 bits.
bool parse_decimal(const char *s, u32 *out) {
    if (s == nullptr || *s == '\0') {
        return false;
    }
    u64 v = 0;
    for (; *s != '\0'; ++s) {
        if (*s < '0' || *s > '9') {
            return false;
        }
        v = v * 10 + static_cast<u32>(*s - '0');
        if (v > 0xFFFFFFFFu) {
            return false;
        }
    }
    *out = static_cast<u32>(v);
    return true;
}

void reply_text(u32 command, const char *text) {
    ConsoleCommandMessage *reply = cmdarg_reply_create(command);
    if (text != nullptr) {
        cmdarg_text_set(&reply->body.arg, text);
    }
    con_post_reply(reply);
}

// ---- cat ------------------------------------------------------------------------------------

void fscon_cat_end(void) {
    fs_close(&g_cat_file);
    if (g_cat_timer != nullptr) {
        tmr_delete(&g_cat_timer);
    }
}

// FILESYSTEM task: a line typed at the console stopped the output; it ends here.
void fscon_cat_stop(void *) {
    if (g_cat_file == nullptr) {
        return;  // the last part was out already
    }
    fscon_cat_end();
    reply_text(FSCON_CMD_FILES, FSCON_CAT_STOPPED);
}

// PERS task: the console's interrupt of a running "cat".
void fscon_cat_interrupt(void) { msg_post_call(TASK_FILESYSTEM, fscon_cat_stop); }

// FILESYSTEM task: the next part of the file.
void fscon_cat_part(void *) {
    if (g_cat_file == nullptr) {
        return;  // stopped while this part was on its way
    }
    ConsoleCommandMessage *reply = cmdarg_reply_create(FSCON_CMD_FILES);
    const u32 size = fs_size(g_cat_file);
    const u32 position = fs_tell(g_cat_file);
    if (position >= size) {
        fscon_cat_end();
        con_post_reply(reply);
        return;
    }
    const u32 piece = g_cat_binary ? FSCON_CAT_HEX_BYTES : FSCON_CAT_BYTES;
    const u32 n = size - position < piece ? size - position : piece;
    u8 data[FSCON_CAT_BYTES];
    if (fs_read(g_cat_file, FS_OFFSET_CURRENT, n, data) != 0) {
        // Deleted while it was being shown.
        fscon_cat_end();
        cmdarg_text_set(&reply->body.arg, FSCON_CAT_GONE);
        con_post_reply(reply);
        return;
    }
    char text[2 * FSCON_CAT_HEX_BYTES + 1];
    static_assert(2 * FSCON_CAT_HEX_BYTES >= FSCON_CAT_BYTES);
    if (g_cat_binary) {
        constexpr char HEX[] = "0123456789ABCDEF";
        for (u32 k = 0; k < n; ++k) {
            text[2 * k] = HEX[data[k] >> 4];
            text[2 * k + 1] = HEX[data[k] & 0xF];
        }
        text[2 * n] = '\0';
    } else {
        std::memcpy(text, data, n);
        text[n] = '\0';
    }
    cmdarg_text_set(&reply->body.arg, text);
    const bool last = position + n >= size;
    reply->last_part = last ? 1 : 0;
    if (last) {
        fscon_cat_end();
    } else {
        if (g_cat_timer == nullptr) {
            g_cat_timer = tmr_create_callback2([] { msg_post_call(TASK_FILESYSTEM, fscon_cat_part); });
        }
        tmr_start(g_cat_timer, FSCON_CAT_PERIOD_MS);
    }
    con_post_reply(reply);
}

// ---- ls, rm, alloc ----------------------------------------------------------------------------

// "ls": the entries already sent, for the next piece of a listing longer than one text.
u32 g_ls_sent;

// FILESYSTEM task: the next piece of the listing, as many entries as one text holds, walked
// afresh from the start each time (a walk holds the volume; a piece never keeps it). The last
// piece ends the answer and frees the held prefix.
void fscon_ls_piece(ConsoleCommandBody *body, void *) {
    cmdarg_init(&body->arg, CMDARG_TAG_TEXT);
    FsDirIterator it{};
    FsDirEntry entry{};
    fs_dir_open(&it, g_held);
    u32 seen = 0;
    bool full = false;
    while (fs_dir_next(&it, &entry) != 0) {
        if (seen++ < g_ls_sent) {
            continue;
        }
        if (cmdarg_text_appendf(&body->arg, "%8u %s\r\n", entry.size, entry.name) == 0) {
            full = true;  // this entry opens the next piece
            break;
        }
        ++g_ls_sent;
    }
    fs_dir_close(&it);
    if (full) {
        cmdarg_set_continuation(body, fscon_ls_piece, nullptr);
        return;
    }
    mem_free(g_held);
    g_held = nullptr;
}

void fscon_ls(void *) {
    ConsoleCommandMessage *reply = cmdarg_reply_create(FSCON_CMD_FILES);
    g_ls_sent = 0;
    fscon_ls_piece(&reply->body, nullptr);
    con_post_reply(reply);
}

void fscon_deleted(u32 result, FsRequest *, void *) {
    g_delete_busy = false;
    reply_text(FSCON_CMD_FILES, result == FS_DONE ? "File deleted" : "Delete failed");
}

void fscon_allocated(u32 result, FileHandle *handle, FsRequest *, void *) {
    if (handle != nullptr) {
        fs_close(&handle);
    }
    mem_free(g_held);
    g_held = nullptr;
    reply_text(FSCON_CMD_FILES, result == FS_DONE ? "File allocated" : "Allocation failed");
}

void fscon_marked(FsRequest *, void *, u32) {
    g_format_busy = false;
    reply_text(g_format_reply, "will erase on reboot");
}

// ---- error ------------------------------------------------------------------------------------

void fscon_error_finish(const char *text) {
    g_error_busy = false;
    reply_text(FSCON_CMD_FILES, text);
}

void fscon_error_abandon(const char *text) {
    lbm_abort(&g_error_version);
    fscon_error_finish(text);
}

void fscon_error_committed(void *) { fscon_error_finish(nullptr); }

void fscon_error_apply(void);

void fscon_error_buffer(int status, LbmBuffer *buffer, void *) {
    if (status != LBM_OK) {
        fscon_error_abandon("Creating error failed");
        return;
    }
    const ErrorEdit &e = g_edits[g_edit_next++];
    lbm_buffer_write(buffer, e.offset, e.length, e.bytes);
    lbm_buffer_release(&buffer);
    fscon_error_apply();
}

// Applies the next change, or commits once all are made.
void fscon_error_apply(void) {
    if (g_edit_next < g_edit_count) {
        lbm_get_buffer(g_error_version, g_edits[g_edit_next].block, nullptr, fscon_error_buffer);
        return;
    }
    lbm_commit(g_error_version, fscon_error_committed, nullptr);
    lbm_handle_release(&g_error_version);
}

void edit_u16(u32 block, u32 offset, u16 value) {
    ErrorEdit &e = g_edits[g_edit_count++];
    e = ErrorEdit{block, offset, 2, {}};
    be16_put(e.bytes, value);
}

u16 read_u16(u32 block, u32 offset) {
    u8 b[2];
    lbm_read(g_error_version, block, offset, 2, b);
    return be16_get(b);
}

bool block_ok(u32 block) { return block != 0 && block <= FS_BLOCK_LAST; }

// DATABASE task: the block manager granted volume 6.
void fscon_make_error(LbmRequest *, int status, LbmVersion *version) {
    if (status != LBM_OK || version == nullptr) {
        fscon_error_finish("Creating error failed");
        return;
    }
    g_error_version = version;
    g_edit_count = 0;
    g_edit_next = 0;
    u8 size_bytes[4];
    lbm_read(version, 0, FREE_LIST_SIZE, 4, size_bytes);
    const u32 free_size = be32_get(size_bytes);
    const u32 free_count = fs_free_count(free_size);
    if (free_count < FSCON_ERROR_MIN_FREE) {
        fscon_error_abandon("Tests assume free list is in indirect mode - unable to procede");
        return;
    }
    const u32 first_file = read_u16(0, FS_HEADER_NEXT);
    if (g_error_kind == 1 && first_file == 0) {
        fscon_error_abandon("Unable to perform test - requires file to exist on FS");
        return;
    }
    const u32 index0 = read_u16(0, FS_HEADER_DATA);
    switch (g_error_kind) {
    case 0: {
        // The slot of the last free block: it drops out of the list, and out of every list.
        const u32 slot = free_count - 1;
        const u32 q = slot / FS_INDEX_POINTERS;
        if (q < FS_HEADER_POINTERS) {
            const u32 index = read_u16(0, FS_HEADER_DATA + 2 * q);
            if (block_ok(index)) {
                edit_u16(index, 2 * (slot % FS_INDEX_POINTERS), POINTER_DAMAGED);
            }
        }
        ErrorEdit &e = g_edits[g_edit_count++];
        e = ErrorEdit{0, FREE_LIST_SIZE, 4, {}};
        be32_put(e.bytes, free_size - FS_BLOCK_BYTES);
        break;
    }
    case 1:
        if (block_ok(index0)) {
            edit_u16(first_file, FS_HEADER_DATA, read_u16(index0, 0));
        }
        break;
    case 2:
        edit_u16(0, FS_HEADER_DATA, POINTER_DAMAGED);
        break;
    case 3:
        if (block_ok(index0)) {
            edit_u16(index0, 0, POINTER_DAMAGED);
        }
        break;
    default:
        break;
    }
    fscon_error_apply();
}

// DATABASE task: the request is served on volume 6 like any other writer's.
void fscon_error_submit(void *) {
    g_error_request = LbmRequest{nullptr, nullptr, FS_VOLUME, fscon_make_error};
    lbm_submit_request(&g_error_request);
}

}  // namespace

char *fs_console(const char *command, const char *arg1, const char *arg2, u8 *last, u32 *status) {
    *last = 1;
    *status = 0;
    if (command == nullptr || *command == '\0') {
        return heap_text(HELP);
    }
    const bool has1 = arg1 != nullptr && *arg1 != '\0';
    if (std::strcmp(command, "cat") == 0) {
        if (!has1) {
            *status = STATUS_BAD;
            return nullptr;
        }
        if (g_cat_file != nullptr) {
            return busy(status);
        }
        FileHandle *file = nullptr;
        if (fs_open(&file, arg1) != 0) {
            return heap_text("Error: file not found");
        }
        g_cat_file = file;
        g_cat_binary = arg2 != nullptr && arg2[0] == 'b';
        *last = 0;
        if (task_current() == TASK_PERS) {
            con_set_interrupt(fscon_cat_interrupt);  // a typed line stops the output
        }
        msg_post_call(TASK_FILESYSTEM, fscon_cat_part);
        return nullptr;
    }
    if (std::strcmp(command, "rm") == 0) {
        if (!has1) {
            *status = STATUS_BAD;
            return nullptr;
        }
        if (g_delete_busy) {
            return busy(status);
        }
        g_delete_busy = true;
        std::strncpy(g_delete_name, arg1, FS_NAME_BYTES);
        g_delete_name[FS_NAME_BYTES] = '\0';
        g_delete = FsRequest{};
        g_delete.name = g_delete_name;
        g_delete.callback.finished = fscon_deleted;
        *last = 0;
        fs_delete_async(&g_delete);
        return nullptr;
    }
    if (std::strcmp(command, "ls") == 0) {
        if (g_held != nullptr) {
            return busy(status);
        }
        g_held = heap_text(arg1 != nullptr ? arg1 : "");
        *last = 0;
        msg_post_call(TASK_FILESYSTEM, fscon_ls);
        return nullptr;
    }
    if (std::strcmp(command, "error") == 0) {
        if (!has1) {
            *status = STATUS_BAD;
            return nullptr;
        }
        u32 kind = 0;
        if (!parse_decimal(arg1, &kind)) {
            return heap_text("error parsing command");
        }
        if (kind > FSCON_ERROR_KIND_LAST) {
            *status = STATUS_BAD;  // no damage of that kind: nothing would be created
            return nullptr;
        }
        if (g_error_busy) {
            return busy(status);
        }
        g_error_busy = true;
        g_error_kind = kind;
        *last = 0;
        msg_post_call(TASK_DATABASE, fscon_error_submit);
        return heap_text("Creating error in filesystem");
    }
    if (std::strcmp(command, "alloc") == 0) {
        if (!has1 || arg2 == nullptr) {
            *status = STATUS_BAD;
            return nullptr;
        }
        u32 size = 0;
        if (!parse_decimal(arg2, &size)) {
            return heap_text("error parsing command");
        }
        if (g_held != nullptr) {
            return busy(status);
        }
        g_held = heap_text(arg1);
        g_create = FsRequest{};
        g_create.name = g_held;
        g_create.size = size;
        g_create.callback.created = fscon_allocated;
        *last = 0;
        fs_create_async(&g_create);
        return nullptr;
    }
    *status = STATUS_BAD;
    return nullptr;
}

char *fscon_erase_command(const char *argument, u8 *last, u32 *status) {
    *last = 1;
    *status = 0;
    if (argument == nullptr || *argument == '\0') {
        return fs_report();
    }
    if (std::strcmp(argument, "eraseOnMount") != 0) {
        *status = STATUS_BAD;
        return nullptr;
    }
    return fscon_mark_format_for(FSCON_CMD_ERASE, last, status);
}

char *fscon_mark_format_for(u32 command, u8 *last, u32 *status) {
    *last = 1;
    *status = 0;
    if (g_format_busy) {
        return busy(status);
    }
    // Destructive: the whole file system goes at the next start.
    evlog_record(FSCON_EVLOG_ERASE_ON_MOUNT, SYS_HERE(), command, 0);
    g_format_busy = true;
    g_format_reply = command;
    g_format = FsRequest{};
    g_format.callback.flushed = fscon_marked;
    *last = 0;
    fs_mark_format_async(&g_format);
    return nullptr;
}

char *fs_report(void) {
    char *text = static_cast<char *>(mem_alloc(FSCON_REPORT_BYTES));
    text[0] = '\0';
    FsStats stats{};
    fs_stats(&stats);
    u32 pos = snprintf_append(text, FSCON_REPORT_BYTES, 0,
                              "[DezAZ V4] %5u/%5u blks free (blk=%4u bytes) %4u files",
                              stats.free_blocks, stats.blocks, FS_BLOCK_BYTES, stats.files);
    pos = snprintf_append(text, FSCON_REPORT_BYTES, pos, "\r\nQuota information:\r\n%10s   %8s   %8s (%7s)\r\n",
                          "(prefix)", "(used)", "(limit)", "% use");
    u32 used_sum = 0;
    u32 limit_sum = 0;
    const u32 classes = fs_quota_count();
    for (u32 i = 0; i < classes; ++i) {
        const FsQuota *q = fs_quota_class(i);
        if (q == nullptr) {
            continue;
        }
        used_sum += q->used;
        limit_sum += q->limit;
        const double share = q->limit != 0 ? 100.0 * q->used / q->limit : 0.0;
        pos = snprintf_append(text, FSCON_REPORT_BYTES, pos, "%10s : %8u / %8u (%6.2f%%)\r\n",
                              i + 1 == classes ? "*" : q->prefix, q->used, q->limit, share);
    }
    const double total = limit_sum != 0 ? 100.0 * used_sum / limit_sum : 0.0;
    snprintf_append(text, FSCON_REPORT_BYTES, pos, "%10s : %8u / %8u (%6.2f%%)\r\n", "TOTAL",
                    used_sum, limit_sum, total);
    return text;
}
