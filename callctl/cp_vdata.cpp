// callctl/cp_vdata.cpp
#include "callctl/cp_vdata.h"

#include <cstring>

#include "features/signalling/vdata.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "instrumentation/instr_bridge.h"
#include "platform/byteorder.h"
#include "ports/portmgr.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 F_VDATA_MODE = 0x1092E;

u8 g_bridge_copy[CP_BRIDGE_COPY_BYTES];

template <typename T>
T at(const TaskMessage *m, u32 offset) {
    T v{};
    std::memcpy(&v, reinterpret_cast<const u8 *>(m) + offset, sizeof v);
    return v;
}

void refuse(u8 slot) {
    alignas(8) u8 m[16] = {};
    const TaskMessage head{sizeof m, CP_VDATA_NOTE_REFUSED, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    m[8] = slot;
    const u32 result = CP_VDATA_REFUSED_RESULT;
    std::memcpy(m + 12, &result, sizeof result);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
}

}  // namespace

void cp_vdata_mode_pair(CpVdataModePair *pair) {
    pair->present = 1;
    if (!db_is_open(1)) {
        evlog_record_input(CP_VDATA_EVLOG_NO_DB, SYS_HERE(), 0, 0);
        return;
    }
    if (!db_has_instance(nullptr, F_VDATA_MODE, 0) ||
        db_field_element_count(nullptr, F_VDATA_MODE, 0) == 0) {
        pair->mode = 0;  // not programmed: as 0
        return;
    }
    const u32 v = db_read_field(nullptr, F_VDATA_MODE, 0, 0, 32, false, false);
    if (v == 2) {
        pair->mode = 1;
    } else if (v <= 1) {
        pair->mode = 0;
    }
}

void cp_vdata_apply_mode(const CpVdataModePair *pair) {
    if (pair->present == 1) {
        feat_vdata_set_mode(pair->mode);
    }
}

void cp_vdata_on_request(const TaskMessage *message) {
    if (message->length < CP_VDATA_REQUEST_BYTES) {
        evlog_record_input(CP_VDATA_EVLOG_SHORT, SYS_HERE(), message->length, 0);
        return;
    }
    const u32 word = at<u32>(message, CP_VDATA_WORD_AT);
    const u8 kind = static_cast<u8>(word >> 24);
    if (at<u32>(message, 16) != 0) {
        refuse(kind);
        return;
    }
    const u32 flags = at<u32>(message, 20);
    const u16 block_length = at<u16>(message, 36);
    const bool word_list = ((flags >> 29) & 1) != 0;
    if (block_length == 0 && !word_list) {
        feat_vdata_send_port(VdataSendPort{at<u16>(message, 28), at<u16>(message, 30), kind,
                                           at<u32>(message, 8)});
        return;
    }
    // The block's bytes (or the word list, its words high byte first) follow the request.
    const u8 *carried = reinterpret_cast<const u8 *>(message) + CP_VDATA_REQUEST_BYTES;
    const u32 carried_bytes = message->length - CP_VDATA_REQUEST_BYTES;
    VdataSendBlock r{};
    r.a = at<u8>(message, 38);
    r.check = at<u8>(message, 39);
    r.first = at<u16>(message, 28);
    r.second = at<u16>(message, 30);
    r.client_kind = kind;
    r.value = at<u32>(message, 8);
    r.emergency = static_cast<u8>((word >> 22) & 1);
    r.word_list = word_list ? 1 : 0;
    u16 list[CP_VDATA_LIST_WORDS_MAX];
    if (word_list) {
        r.list_length = static_cast<u8>(flags >> 17);
        const u32 words = (r.list_length + 1u) / 2;
        if (2 * words > carried_bytes) {
            evlog_record_input(CP_VDATA_EVLOG_CARRIED, SYS_HERE(), r.list_length, carried_bytes);
            refuse(kind);
            return;
        }
        for (u32 i = 0; i < words; ++i) {
            list[i] = be16_get(carried + 2 * i);
        }
        r.list = list;
    } else {
        if (block_length > carried_bytes) {
            evlog_record_input(CP_VDATA_EVLOG_CARRIED, SYS_HERE(), block_length, carried_bytes);
            refuse(kind);
            return;
        }
        r.block = carried;
        r.block_length = block_length;
    }
    feat_vdata_send_block(r);
}

void cp_vdata_on_buffer(const TaskMessage *message) {
    feat_vdata_buffer_msg(message);
    if (message->length < 20) {
        return;
    }
    const u32 size = u32{at<u16>(message, 12)} * 2;
    const u32 port = at<u32>(message, 16);
    InstrBridgePort p{};
    p.rx_copy = g_bridge_copy;
    p.rx_size = static_cast<u16>(size < CP_BRIDGE_COPY_BYTES ? size : CP_BRIDGE_COPY_BYTES);
    p.port = port < PORTMGR_PORTS ? portmgr_port_handle(port) : nullptr;
    instr_bridge_set_port(p);
}

void cp_vdata_bridge_open(const TaskMessage *message) {
    if (message->length >= 9) {
        instr_bridge_open(at<u8>(message, 8));
    }
}

void cp_vdata_bridge_request(const TaskMessage *message) {
    if (message->length < CP_VDATA_REQUEST_BYTES) {
        evlog_record_input(CP_VDATA_EVLOG_SHORT, SYS_HERE(), message->length, 0);
        return;
    }
    const u16 count = at<u16>(message, 36);
    const u32 carried = message->length - CP_VDATA_REQUEST_BYTES;
    if (count > carried) {
        evlog_record_input(CP_VDATA_EVLOG_CARRIED, SYS_HERE(), count, carried);
        return;
    }
    // The bytes as the bridge takes them: 16-bit words, high byte first.
    static u16 words[(CP_BRIDGE_COPY_BYTES + 1) / 2];
    const u16 n = count < CP_BRIDGE_COPY_BYTES ? count : static_cast<u16>(CP_BRIDGE_COPY_BYTES);
    const u8 *bytes = reinterpret_cast<const u8 *>(message) + CP_VDATA_REQUEST_BYTES;
    for (u32 i = 0; i < n; i += 2) {
        words[i / 2] = static_cast<u16>(bytes[i] << 8 | (i + 1 < n ? bytes[i + 1] : 0));
    }
    const u8 tag = static_cast<u8>(at<u32>(message, CP_VDATA_WORD_AT) >> 24);
    instr_bridge_send_start(InstrBridgeRequest{tag, words, n});
}

void cp_vdata_post_frame(const u8 *bytes8) {
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        feat_vdata_load_sync_words();
        feat_vdata_set_preamble(static_cast<const u8 *>(payload));
    }, 8);
    std::memcpy(p, bytes8, 8);
    msg_post(TASK_CP);
}
