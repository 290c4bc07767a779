// otap/activation/otap_dbupdate.cpp: the database update and the playback of database patches
// through the command module on the linked group ports.
#include "otap/activation/otap_dbupdate.h"

#include <cstdio>
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "otap/install/otap_patch_list.h"
#include "otap/otap_port.h"
#include "otap/transfer/otap_file_header.h"
#include "otap/transfer/otap_files.h"
#include "otap/transfer/otap_log.h"
#include "ports/port.h"
#include "ports/portmgr.h"
#include "ports/swport.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "serial/siscm.h"
#include "storage/fs_volume.h"
#include "storage/nv_store.h"

namespace {

constexpr u32 kPatchFormat = 1;
constexpr u32 kNvStorageMarker = 54;
constexpr u32 kServiceOtap = 17;
constexpr u32 kServiceSiscm = 1;
constexpr u32 kPortOtap = PORTMGR_PORT_GROUP_FIRST;
constexpr u32 kPortModule = PORTMGR_PORT_GROUP_LAST;
constexpr u8 kCr = 0x0D;
constexpr u8 kDle = 0x10;
constexpr u8 kPrompt = '>';
constexpr u8 kPatchCommand = 0x92;

const PortClientOps kOtapPortOps = {otap_port_attach, otap_port_detach, nullptr, nullptr};

// ---- the database update ------------------------------------------------------------------------

struct DbUpdateContext {
    OtapDbUpdateDone done;
    OtapPatchList *list;
    OtapPatchEntry *entry;
    FileHandle *file;
    NvCompletion nv_saved;
};
DbUpdateContext g_update{};

// ---- the playback -------------------------------------------------------------------------------

struct DbPatchPlayback {
    bool active;
    OtapDbUpdateDone done;
    u32 error;
    OtapLog *log;
    FileHandle *file;
    u32 end;
    u8 frame[OTAP_DBPATCH_FRAME_BYTES];
    u32 frame_length;
};
DbPatchPlayback g_play{};

struct DbPatchLink {
    PortHandle *port;  // port 3, null when closed
    u16 received;
    u16 to_send;
    u8 escape;
    u8 awaited;
    u8 reply[OTAP_DBPATCH_FRAME_BYTES];
    u8 tx[OTAP_DBPATCH_FRAME_BYTES];
};
DbPatchLink g_link{};

enum : u32 { kIdle = 0, kHello = 1, kSend = 2 };
enum : u32 { kRunning = 0, kEnded = 1, kEndedFailed = 2 };
struct DbPatchMachine {
    u32 state;
    u32 previous;
    bool initialised;
    u32 event;
    u32 run_result;
};
DbPatchMachine g_machine{};

constexpr u8 kBad = 0xFF;
constexpr u8 kMachine[3][3] = {
    {kBad, kBad, kHello},
    {kIdle, kSend, kHello},
    {kIdle, kSend, kSend},
};

void machine_dispatch(u32 event);

void clear_reply() {
    g_link.received = 0;
    g_link.escape = 0;
}

void write_frame(void *) {
    const u16 n = g_link.to_send;
    if (g_link.port == nullptr) {
        evlog_record(OTAP_DBU_EVLOG_PORT, SYS_HERE(), kPortOtap, 0);
        return;
    }
    const u16 written = port_write(g_link.port, g_link.tx, n);
    if (written != n) {
        // The link holds 600 bytes and is empty when a frame goes out: the module stopped
        // reading. The playback ends as for a reply it cannot read.
        evlog_record(OTAP_DBU_EVLOG_PORT, SYS_HERE(), written, n);
    }
}

void send_bytes(const u8 *data, u32 n) {
    std::memcpy(g_link.tx, data, n);
    g_link.to_send = static_cast<u16>(n);
    task_run_when_idle(write_frame, nullptr);
}

// Reads the next frame into the playback's buffer: its length, 0 when the data are done.
u32 read_frame() {
    FileHandle *f = g_play.file;
    const u32 at = fs_tell(f);
    u32 end = g_play.end;
    const u32 size = fs_size(f);
    if (end > size) {
        end = size;
    }
    if (at >= end) {
        return 0;
    }
    u32 n = end - at;
    if (n > OTAP_DBPATCH_FRAME_BYTES) {
        n = OTAP_DBPATCH_FRAME_BYTES;
    }
    std::memset(g_play.frame, 0, sizeof g_play.frame);
    if (fs_read(f, at, n, g_play.frame) != 0) {
        return 0;
    }
    u32 length = otap_dbpatch_frame_length(g_play.frame, n);
    if (length == 0) {
        if (n == OTAP_DBPATCH_FRAME_BYTES) {
            // No CR within the largest frame: the patch is malformed.
            evlog_record(OTAP_DBU_EVLOG_FRAME_CUT, SYS_HERE(), n, 1);
            g_play.error = OTAP_DBU_BAD_FORMAT;
            return 0;
        }
        evlog_record(OTAP_DBU_EVLOG_FRAME_CUT, SYS_HERE(), n, 0);
        length = n;  // the data ended first: what remains is sent
    }
    std::memset(g_play.frame + length, 0, sizeof g_play.frame - length);
    fs_seek(f, at + length);
    g_play.frame_length = length;
    return length;
}

void log_frame() {
    char text[48];
    otap_dbpatch_log_text(g_play.frame, g_play.frame_length, text);
    if (g_play.log != nullptr) {
        otap_log_write(g_play.log, OTAP_LOG_LEVEL_ALL, "%s", text);
    }
}

void act_idle() {
    const u32 error = otap_dbpatch_check_reply(g_play.frame, g_play.frame_length, g_link.reply,
                                               g_link.received);
    if (error != 0 && g_play.error == 0) {
        g_play.error = error;
    }
    clear_reply();
    g_link.awaited = 0;
    g_machine.run_result = g_play.error == 0 ? kEnded : kEndedFailed;
}

void act_hello() {
    if (g_link.awaited) {
        clear_reply();
        g_link.awaited = 0;
        machine_dispatch(1);
        return;
    }
    if (g_link.port != nullptr) {
        port_discard_rx(g_link.port);
    }
    clear_reply();
    const u8 cr = kCr;
    send_bytes(&cr, 1);
    g_link.awaited = 1;
}

void act_send() {
    if (g_link.awaited) {
        const u32 error = otap_dbpatch_check_reply(g_play.frame, g_play.frame_length,
                                                   g_link.reply, g_link.received);
        if (error != 0) {
            g_play.error = error;
            machine_dispatch(0);
            return;
        }
        clear_reply();
        g_link.awaited = 0;
        machine_dispatch(1);
        return;
    }
    for (;;) {
        const u32 n = read_frame();
        if (n == 0) {
            g_play.frame_length = 0;
            machine_dispatch(0);
            return;
        }
        if (n == 1 && g_play.frame[0] == kCr) {
            continue;  // a blank line
        }
        if (g_play.frame[0] < 0x80) {
            g_play.error = OTAP_DBU_BAD_FORMAT;
            g_play.frame_length = 0;
            machine_dispatch(0);
            return;
        }
        send_bytes(g_play.frame, n);
        log_frame();
        g_link.awaited = 1;
        return;
    }
}

void machine_enter(u32 state) {
    switch (state) {
    case kIdle: act_idle(); break;
    case kHello: act_hello(); break;
    default: act_send(); break;
    }
}

void machine_dispatch(u32 event) {
    if (!g_machine.initialised) {
        return;
    }
    g_machine.event = event;
    const u8 next = event < 3 ? kMachine[g_machine.state][event] : kBad;
    if (next > kSend) {
        fatal(g_machine.state, event, SYS_HERE());
    }
    g_machine.previous = g_machine.state;
    g_machine.state = next;
    machine_enter(next);
}

// Runs the machine with event 2; true when the playback has ended.
bool machine_run() {
    if (!g_machine.initialised) {
        g_machine.initialised = true;
        g_machine.state = kIdle;
        act_idle();
    }
    g_machine.run_result = kRunning;
    machine_dispatch(2);
    return g_machine.run_result != kRunning;
}

void release_ports(void *) {
    portmgr_post_release(kPortModule);
    portmgr_post_release(kPortOtap);
}

void playback_end() {
    g_play.active = false;
    if (g_play.log != nullptr) {
        otap_log_write(g_play.log, OTAP_LOG_LEVEL_NORMAL, "END(%d)", static_cast<int>(g_play.error));
        otap_log_close(g_play.log);
        g_play.log = nullptr;
    }
    msg_post_call(TASK_FS_CLIENT, release_ports);
    g_play.file = nullptr;
    g_play.end = 0;
    OtapDbUpdateDone done = g_play.done;
    g_play.done = nullptr;
    if (done != nullptr) {
        done(g_play.error);
    }
}

void playback_step() {
    if (!g_play.active || machine_run()) {
        playback_end();
    }
}

void rx_posted(void *payload);
void rx_notified(u32 port) {
    void *p = msg_alloc_call(TASK_FS_CLIENT, rx_posted, sizeof port);
    std::memcpy(p, &port, sizeof port);
    msg_post(TASK_FS_CLIENT);
}

void rx_posted(void *payload) {
    u32 port = 0;
    std::memcpy(&port, payload, sizeof port);
    if (port >= PORTMGR_PORTS) {
        return;
    }
    if (!g_play.active || portmgr_port_serves(kServiceOtap, port) == 0 || g_link.port == nullptr) {
        return;
    }
    PortHandle *h = g_link.port;
    u8 bytes[OTAP_DBPATCH_FRAME_BYTES];
    const u16 available = port_rx_available(h);
    if (available > OTAP_DBPATCH_FRAME_BYTES) {
        evlog_record(OTAP_DBU_EVLOG_RX_LONG, SYS_HERE(), available, 0);
    }
    const u16 n = port_read(h, bytes, static_cast<u16>(available < sizeof bytes ? available
                                                                                 : sizeof bytes));
    for (u16 i = 0; i < n && g_play.active; ++i) {
        const u8 b = bytes[i];
        if (b == kDle && !g_link.escape) {
            g_link.escape = 1;
            continue;
        }
        const bool escaped = g_link.escape != 0;
        g_link.escape = 0;
        if (g_link.received >= OTAP_DBPATCH_FRAME_BYTES) {
            // A reply longer than the buffer is not one the module gives: the playback ends.
            evlog_record(OTAP_DBU_EVLOG_RX_LONG, SYS_HERE(), g_link.received, 1);
            clear_reply();
            if (g_play.error == 0) {
                g_play.error = OTAP_DBU_BAD_REPLY;
            }
            g_play.active = false;
            playback_end();
            return;
        }
        g_link.reply[g_link.received++] = b;
        if (b == kPrompt && !escaped) {
            playback_step();
        }
    }
    if (g_link.port != nullptr) {
        port_notify_rx(g_link.port, 1, 0, rx_notified);
    }
}

void assign_ports(void *) {
    portmgr_post_assign(kPortOtap, kServiceOtap, &kOtapPortOps);
    portmgr_post_assign(kPortModule, kServiceSiscm, &SISCM_PORT_OPS);
}

// ---- database update steps ----------------------------------------------------------------------

void entry_end(u32 code);

// A patch file is played only when its data pass the file's own check: the header was checked
// when the list was built; the data CRC-32 of a received file is checked here.
bool data_checked(FileHandle *file, const OtapPatchEntry *entry) {
    if (entry->committed) {
        return true;  // a receipt: checked before it was committed
    }
    fs_seek(file, 0);
    OtapFileHeader *h = otap_parse_file_header(file);
    if (h == nullptr) {
        return false;
    }
    const u32 expected = otap_hdr_data_crc(h);
    const u32 length = otap_hdr_data_length(h);
    otap_hdr_free(h);
    if (u64{entry->data_offset} + length > fs_size(file)) {
        return false;
    }
    return otap_file_crc32(file, entry->data_offset, length, 0) == expected;
}

void apply_entry(void *) {
    OtapPatchEntry *e = g_update.entry;
    if (e == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    if (fs_open(&g_update.file, e->path) != 0 || g_update.file == nullptr) {
        fs_close(&g_update.file);
        otap_log_print(OTAP_LOG_LEVEL_ALL, "DbUpdate: Unable to open file %s", e->path);
        entry_end(OTAP_DBU_NO_FILE);
        return;
    }
    if (e->data_length == 0 || !data_checked(g_update.file, e)) {
        evlog_record(OTAP_DBU_EVLOG_UNCHECKED, SYS_HERE(), otap_transfer_path_sufi(e->path), 0);
        otap_log_print(OTAP_LOG_LEVEL_ALL, "DbUpdate: Unable to open file %s", e->path);
        entry_end(OTAP_DBU_NO_FILE);
        return;
    }
    u8 format = 0xFF;
    fs_seek(g_update.file, e->data_offset);
    fs_read(g_update.file, FS_OFFSET_CURRENT, 1, &format);
    if (format != 0) {
        otap_log_print(OTAP_LOG_LEVEL_ALL, "DbUpdate: Format was incorrect %u", format);
        entry_end(OTAP_DBU_BAD_FORMAT);
        return;
    }
    otap_log_print(OTAP_LOG_LEVEL_ALL, "%s", e->path);
    if (e->data_length == 1) {
        entry_end(OTAP_DBU_OK);
        return;
    }
    otap_dbpatch_start(g_update.file, e->data_length - 1, entry_end);
    otap_log_print(OTAP_LOG_LEVEL_ALL, "DbUpdate: Update Started");
}

void entry_end(u32 code) {
    if (g_update.file == nullptr || g_update.entry == nullptr) {
        evlog_record(OTAP_DBU_EVLOG_FILE, SYS_HERE(), code, g_update.entry == nullptr);
    }
    fs_close(&g_update.file);
    OtapPatchEntry *next = g_update.entry != nullptr ? g_update.entry->next : nullptr;
    g_update.entry = next;
    if (next != nullptr && code == OTAP_DBU_OK) {
        msg_post_call(TASK_FS_CLIENT, apply_entry);
        return;
    }
    otap_patch_list_free(g_update.list);
    g_update.list = nullptr;
    g_update.entry = nullptr;
    OtapDbUpdateDone done = g_update.done;
    g_update.done = nullptr;
    if (done == nullptr) {
        fatal(code, 0, SYS_HERE());
    }
    done(code);
}

void nv_saved(NvCompletion *, void *) { msg_post_call(TASK_FS_CLIENT, apply_entry); }

}  // namespace

// ---- the port client of port 3 ------------------------------------------------------------------

int otap_port_attach(PortHandle *handle, u32 service) {
    (void)service;
    if (handle == nullptr || g_link.port != nullptr) {
        evlog_record(OTAP_DBU_EVLOG_PORT, SYS_HERE(), kPortOtap, g_link.port != nullptr);
    }
    g_link.port = handle;
    g_link.received = 0;
    g_link.to_send = 0;
    g_link.escape = 0;
    g_link.awaited = 0;
    PortHandle *module = portmgr_port_handle(kPortModule);
    if (module == nullptr || handle == nullptr) {
        evlog_record(OTAP_DBU_EVLOG_PORT, SYS_HERE(), kPortModule, 0);
        return 0;
    }
    PortHandle *pair[2] = {module, handle};
    port_link(pair, 2);
    port_notify_rx(handle, 1, 0, rx_notified);
    return 0;
}

void otap_port_detach(PortHandle *handle) {
    if (handle != nullptr && handle == g_link.port) {
        port_cancel_rx_notify(handle);
    }
    g_link.port = nullptr;
    group_unlink();
}

// ---- the operations -----------------------------------------------------------------------------

u32 otap_db_update_start(const char *path, OtapDbUpdateDone done) {
    if (g_update.done != nullptr || g_update.list != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    OtapPatchList *list = otap_patch_list_build(path, kPatchFormat, OTAP_PATCH_ANY_NETWORK);
    if (list == nullptr) {
        otap_log_print(OTAP_LOG_LEVEL_ALL, "DbUpdate: Couldn't build the patch list");
        return OTAP_DBU_NO_LIST;
    }
    if (list->first == nullptr) {
        otap_patch_list_free(list);
        otap_log_print(OTAP_LOG_LEVEL_ALL, "DbUpdate: No patches in the patch list (for me)");
        return OTAP_DBU_NOT_REQUIRED;
    }
    g_update.list = list;
    g_update.entry = list->first;
    g_update.done = done;
    if (!nv_begin()) {
        fatal(0, 0, SYS_HERE());
    }
    nv_reset_db_items();
    const u8 marker = 1;
    nv_write(kNvStorageMarker, &marker, sizeof marker);
    g_update.nv_saved = NvCompletion{nullptr, nullptr, nv_saved, 0};
    nv_end(&g_update.nv_saved);
    return OTAP_DBU_OK;
}

void otap_dbpatch_start(FileHandle *file, u32 length, OtapDbUpdateDone done) {
    if (g_play.active || length == 0) {
        fatal(length, 0, SYS_HERE());
    }
    g_play.done = done;
    g_play.file = file;
    g_play.end = fs_tell(file) + length;
    g_play.error = 0;
    g_play.frame_length = 0;
    if (g_play.log != nullptr) {
        otap_log_close(g_play.log);
    }
    g_play.log = otap_log_open("dbpatch", otap_log_level());
    if (g_play.log != nullptr) {
        otap_log_write(g_play.log, OTAP_LOG_LEVEL_NORMAL, "PATCHING");
    }
    g_play.active = true;
    msg_post_call(TASK_FS_CLIENT, assign_ports);
}

u32 otap_dbpatch_check_reply(const u8 *frame, u32 frame_length, const u8 *reply,
                             u32 reply_length) {
    if (reply_length == 0) {
        return 0;
    }
    const u8 first = reply[0];
    if (first == kPrompt && reply_length == 1) {
        return 0;
    }
    if (first == 0xA0 || first == 0xA1) {
        if (frame_length >= 1 && frame[0] == kPatchCommand) {
            const u8 kind = frame_length >= 2 ? frame[1] : 0xFF;
            const u8 status = reply_length >= 2 ? reply[1] : 0xFF;
            if (kind == 0x00 && (status == 0 || status == 5)) {
                return 0;
            }
            if (kind == 0x01 && (status == 0 || status == 2)) {
                return 0;
            }
            return OTAP_DBU_BAD_STATUS;
        }
        return 0;
    }
    if (first == 0xA2 || first == 0xA3) {
        return reply_length >= 2 ? u32{reply[1]} : u32{OTAP_DBU_BAD_REPLY};
    }
    if (first == 0xA4) {
        return OTAP_DBU_REFUSED;
    }
    return OTAP_DBU_BAD_REPLY;
}

u32 otap_dbpatch_frame_length(const u8 *data, u32 length) {
    if (length == 0) {
        return 0;
    }
    if (data[0] == kCr) {
        return 1;
    }
    bool escape = false;
    for (u32 i = 1; i < length; ++i) {
        if (escape) {
            escape = false;
        } else if (data[i] == kDle) {
            escape = true;
        } else if (data[i] == kCr) {
            return i + 1;
        }
    }
    return 0;
}

void otap_dbpatch_log_text(const u8 *frame, u32 length, char *out) {
    static const char kHex[] = "0123456789ABCDEF";
    u32 n = 0;
    out[n++] = '>';
    const u32 shown = length < 20 ? length : 20;
    for (u32 i = 0; i < shown; ++i) {
        out[n++] = kHex[frame[i] >> 4];
        out[n++] = kHex[frame[i] & 15];
    }
    if (length > 20) {
        n -= 3;
        out[n++] = '.';
        out[n++] = '.';
        out[n++] = '.';
    }
    out[n] = '\0';
}
