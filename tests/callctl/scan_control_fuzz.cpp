// tests/callctl/scan_control_fuzz.cpp: the CP task's scan-control messages that carry a body from
// another task, 0x1825 (select an entry, u32 at 8) and 0x1826 (select a list, u32 at 8), on any
// body, in a radio whose databases are closed. The input's first byte picks the message, the rest
// is its body from byte 8 (at most 24 bytes, so shorter and longer messages than the layouts both
// occur). The handler runs in the CP task; every call it posts runs after it.
#include <cstdint>
#include <cstring>
#include <iterator>

#include "callctl/scan_control.h"
#include "runtime/message.h"
#include "tests/p25sig/p25rx_rig.h"

namespace {

constexpr size_t BODY_MAX = 24;
constexpr MessageId kIds[] = {SCAN_MSG_SELECT_ENTRY, SCAN_MSG_SELECT_LIST};

struct Input {
    alignas(8) u8 m[8 + BODY_MAX];
};

void handle(const void *arg) {
    Input in;
    std::memcpy(&in, arg, sizeof in);
    (void)scan_control_handle(reinterpret_cast<TaskMessage *>(in.m));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    p25rx_rig::up_once();
    p25rx_rig::in_cp([](const void *) { scan_control_init(); }, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    static Input in;
    in = Input{};
    const size_t body = size - 1 < BODY_MAX ? size - 1 : BODY_MAX;
    TaskMessage *head = reinterpret_cast<TaskMessage *>(in.m);
    head->length = static_cast<u16>(8 + body);
    head->id = kIds[data[0] % std::size(kIds)];
    head->kind = MSG_KIND_INLINE;
    std::memcpy(in.m + 8, data + 1, body);
    p25rx_rig::in_cp(handle, &in);
    return 0;
}
