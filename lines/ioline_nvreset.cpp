// lines/ioline_nvreset.cpp: the one-time NV reset that the user interface may ask for.
#include "lines/cadence.h"
#include "lines/ioline_msg.h"
#include "storage/nv_store.h"

namespace {
bool g_nv_reset_done = false;
}  // namespace

void ioline_nv_reset_request(const TaskMessage *message) {
    if (g_nv_reset_done || ioline_msg_u8(message, 12) != 0 || !nv_begin()) {
        return;
    }
    g_nv_reset_done = true;
    if (ioline_msg_u8(message, 13) == 0) {
        nv_reset_items();
    } else if (ioline_msg_u8(message, 13) == 1) {
        nv_reset_db_items();
    }
    nv_end(nullptr);
}
