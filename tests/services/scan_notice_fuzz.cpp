// tests/services/scan_notice_fuzz.cpp: the PERS task's scan notices (0x0C1C to 0x0C23) and the
// scan selection request 0x2821 on any body, in a radio whose databases are closed. The input's
// first byte picks the message, the rest is its body from byte 8 (at most 40 bytes, so shorter
// and longer messages than the layouts both occur). The handler runs in the PERS task; every task
// it posts to drains its mailbox after it.
#include <cstdint>
#include <cstring>
#include <iterator>

#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/dreq_client.h"
#include "services/scan_state.h"
#include "services/sreq.h"
#include "tests/services/pers_sinks.h"

namespace {

constexpr size_t BODY_MAX = 40;
constexpr MessageId kIds[] = {0x0C1C, 0x0C1D, 0x0C1E, 0x0C1F, 0x0C20,
                              0x0C21, 0x0C22, 0x0C23, SCANST_MSG_API_SELECT};

struct Input {
    alignas(8) u8 m[8 + BODY_MAX];
};

void handle(void *payload) {
    Input in;
    std::memcpy(&in, payload, sizeof in);
    scanst_reset_for_tests();
    sreq_init();
    const TaskMessage *m = reinterpret_cast<const TaskMessage *>(in.m);
    if (m->id == SCANST_MSG_API_SELECT) {
        scan_on_api_select(m);
    } else {
        (void)scanst_handle_notice(m);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    pers_sinks::up_once();
    Input in{};
    const size_t body = size - 1 < BODY_MAX ? size - 1 : BODY_MAX;
    TaskMessage *head = reinterpret_cast<TaskMessage *>(in.m);
    head->length = static_cast<u16>(8 + body);
    head->id = kIds[data[0] % std::size(kIds)];
    head->kind = MSG_KIND_INLINE;
    std::memcpy(in.m + 8, data + 1, body);
    void *p = msg_alloc_call(TASK_PERS, handle, sizeof in);
    std::memcpy(p, &in, sizeof in);
    msg_post(TASK_PERS);
    kernel_run_until_blocked();
    return 0;
}
