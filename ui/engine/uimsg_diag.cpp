// ui/engine/uimsg_diag.cpp
#include "ui/engine/uimsg_diag.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/crash.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/evlog.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/uimsg_head.h"

namespace {

struct Upload {
    Timer *timer = nullptr;
    u32 node = 0;
    u32 sub = 0;
    u32 offset = 0;
    u8 paused = 0;   // written by the save's completion in the file service's task
    u8 running = 0;
};
Upload g_upload;

void step_post(void *) { ui_errdump_upload_step(); }

}  // namespace

void uimsg_send_diag_reply(u8 node, u8 sub, const char *text) {
    TaskMessage *m = uimsg_heap_new(UIMSG_DIAG_TEXT, UIMSG_DIAG_TEXT_BYTES, node, sub,
                                    board_local_platform(), 0);
    u8 *b = reinterpret_cast<u8 *>(m);
    b[12] = 1;
    const u32 n = str_utf8_lcpy(reinterpret_cast<char *>(b + UIMSG_DIAG_TEXT_AT),
                                text != nullptr ? text : "", UIMSG_DIAG_CHUNK_READ);
    be16_put(b + 14, static_cast<u16>(n));
    msg_send(TASK_PERS, UIMSG_DIAG_TEXT, m);
}

void uimsg_on_diag_command(const TaskMessage *msg) {
    if (msg == nullptr) {
        return;
    }
    if (msg->length < 16) {
        evlog_record_input(UIMSG_DIAG_EVLOG_SHORT, __builtin_return_address(0), msg->length, 0);
        return;
    }
    const u8 *b = reinterpret_cast<const u8 *>(msg);
    const u8 node = b[10];
    const u8 sub = b[11];
    if (ui_head_node_registered(node) == 0) {
        evlog_record_input(UIMSG_DIAG_EVLOG_NOT_HEAD, __builtin_return_address(0), node, sub);
        return;
    }
    const u32 command = be32_get(b + 12);
    switch (command) {
    case 0:
        if (g_upload.running != 0) {
            evlog_record_input(UIMSG_DIAG_EVLOG_BUSY, __builtin_return_address(0), node, sub);
            return;
        }
        g_upload.running = 1;
        g_upload.offset = 0;
        g_upload.node = node;
        g_upload.sub = sub;
        ui_errdump_upload_post();
        return;
    case 1:
        __atomic_store_n(&g_upload.paused, 1, __ATOMIC_RELEASE);
        errdump_save(ui_errdump_saved);
        evlog_erase();
        return;
    case 2:
    case 3:
    case 4: uimsg_send_diag_reply(node, sub, "Unimplemented"); return;
    case 5:
    case 6: return;  // the test requests that stop the head are not offered
    case 7: evlog_record(UIMSG_DIAG_EVLOG_SUB_7, __builtin_return_address(0), 0, 0); return;
    default: uimsg_send_diag_reply(node, sub, "Invalid parameter."); return;
    }
}

void ui_errdump_upload_post(void) { msg_post_call(TASK_UIMMI_ENGINE, step_post); }

void ui_errdump_saved(void) { __atomic_store_n(&g_upload.paused, 0, __ATOMIC_RELEASE); }

u8 ui_errdump_upload_running(void) { return g_upload.running; }

void ui_errdump_upload_step(void) {
    Upload &u = g_upload;
    if (u.running == 0) {
        return;
    }
    if (u.timer == nullptr) {
        u.timer = tmr_create_callback2(ui_errdump_upload_post);
    }
    if (__atomic_load_n(&u.paused, __ATOMIC_ACQUIRE) != 0) {
        tmr_start(u.timer, UIMSG_DIAG_STEP_MS);
        return;
    }
    alignas(8) u8 m[UIMSG_DIAG_TEXT_BYTES] = {};
    uimsg_set_head(m, UIMSG_DIAG_TEXT, UIMSG_DIAG_TEXT_BYTES, UIMSG_KIND_STACK,
                   static_cast<u8>(u.node), static_cast<u8>(u.sub), board_local_platform(), 0);
    const auto *msg = reinterpret_cast<const TaskMessage *>(m);
    const u32 n = errdump_read(reinterpret_cast<char *>(m + UIMSG_DIAG_TEXT_AT), u.offset,
                               UIMSG_DIAG_CHUNK_READ);
    be16_put(m + 14, static_cast<u16>(n));
    const u8 last = n <= UIMSG_DIAG_CHUNK_READ - 2 ? 1 : 0;
    m[12] = last;
    msg_send_copy(TASK_PERS, msg);
    if (last == 0) {
        u.offset += n;
        tmr_start(u.timer, UIMSG_DIAG_STEP_MS);
    } else {
        tmr_delete(&u.timer);
        u.running = 0;
    }
}
