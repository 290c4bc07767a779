// net/pdnet_notice.cpp: the SAP 29 notice of a received unit no key decrypts (CP task).
#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "net/pdnet_bearer.h"
#include "net/pdnet_gate.h"
#include "net/pdnet_sap.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

void notice_sent(ByteBuffer *unit, u32) {
    if (unit != nullptr) {
        bbuf_free(unit);
    }
}
void notice_received(ByteBuffer *unit, u32, u32, const KeyRecord *) {
    pdnet_post_rx_release(unit, 0);
}

template <typename T>
T at(const u8 *m, u32 offset) {
    T v;
    std::memcpy(&v, m + offset, sizeof v);
    return v;
}

void send_notice(void *payload) {
    const u8 *m = static_cast<const u8 *>(payload);
    if (at<u32>(m, PDNET_NOTICE_OFF_REQUEST) != 1 || m[PDNET_NOTICE_OFF_SUPPRESS] != 0) {
        return;
    }
    const u16 half = at<u16>(m, PDNET_NOTICE_OFF_HALF16);
    const u8 bytes[PDNET_NOTICE_BYTES] = {1,
                                          static_cast<u8>(at<u32>(m, PDNET_NOTICE_OFF_WORD8)),
                                          static_cast<u8>(half >> 8),
                                          static_cast<u8>(half),
                                          m[PDNET_NOTICE_OFF_BYTE18],
                                          0,
                                          0};
    ByteBuffer *unit = bbuf_alloc(PDNET_NOTICE_BYTES);
    bbuf_write(unit, bytes, PDNET_NOTICE_BYTES);
    const u32 dest = m[PDNET_NOTICE_OFF_HAS_DEST] != 0 ? at<u32>(m, PDNET_NOTICE_OFF_DEST) : 0;
    const PdnetSendItem item{PDNET_SAP_NOTICE, PDNET_MFID_NOTICE, unit, 0, dest, nullptr, 0};
    pdnet_post_sap_send(&item);
}

}  // namespace

void pdnet_notice_open(void) {
    msg_post_call(TASK_CP, [](void *) {
        if (pdnet_sap_open(PDNET_SAP_NOTICE, PDNET_MFID_NOTICE, TASK_CP, notice_sent,
                           notice_received) == 0) {
            evlog_record(PDNET_EVLOG_NOTICE_SAP, SYS_HERE(), 0, 0);
        }
    });
}

void pdnet_notice_post(const TaskMessage *message) {
    if (message->length < PDNET_NOTICE_MSG_BYTES) {
        evlog_record(PDNET_EVLOG_NOTICE_SHORT, SYS_HERE(), message->length, 0);
        return;
    }
    void *p = msg_alloc_call(TASK_CP, send_notice, PDNET_NOTICE_MSG_BYTES);
    std::memcpy(p, message, PDNET_NOTICE_MSG_BYTES);
    msg_post(TASK_CP);
}
