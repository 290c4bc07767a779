// callctl/cp_vdata.cpp
#include "callctl/cp_vdata.h"

#include <cstring>

#include "features/signalling/vdata.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 F_VDATA_MODE = 0x1092E;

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
    const u32 handle = at<u32>(message, 8);
    const u32 word = at<u32>(message, 12);
    const u8 slot = static_cast<u8>(word >> 24);
    if (at<u32>(message, 16) != 0) {
        refuse(slot);
        return;
    }
    const u32 flags = at<u32>(message, 20);
    const u16 first = at<u16>(message, 28);
    const u16 second = at<u16>(message, 30);
    const u16 block_length = at<u16>(message, 36);
    const u32 long_form = (flags >> 13) & 1;
    if (block_length != 0 || long_form != 0) {
        VdataLongRequest r{};
        r.a = at<u8>(message, 38);
        r.b = at<u8>(message, 39);
        r.block = at<u32>(message, 32);
        r.block_length = block_length;
        r.first = first;
        r.second = second;
        r.slot = slot;
        r.handle = handle;
        r.long_form = static_cast<u8>(long_form);
        r.count = static_cast<u8>(flags >> 17);
        r.values = at<u32>(message, 24);
        r.bit22 = static_cast<u8>((word >> 22) & 1);
        feat_vdata_long_request(r);
        return;
    }
    feat_vdata_short_request(first, second, slot, handle);
}

void cp_vdata_post_frame(const u8 *bytes8) {
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        feat_vdata_load_levels();
        feat_vdata_send_frame(static_cast<const u8 *>(payload));
    }, 8);
    std::memcpy(p, bytes8, 8);
    msg_post(TASK_CP);
}
