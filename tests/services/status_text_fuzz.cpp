// tests/services/status_text_fuzz.cpp: the status text and request adapters' parsers on any
// message. The input's first byte picks the request (0x1C3C send, 0x1C3E scheme query, 0x283E
// status request, 0x1C16 typed request, 0x1D1A member-list query, 0x1CA9 scan request), the rest
// is the message from byte 8 (at most 300 bytes), its length as given. A radio without an open
// configuration: the schemes are none, the texts and words are still read. Every task the
// handlers post to drains its mailbox after each input.
#include <cstdint>
#include <cstring>
#include <iterator>

#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/sreqa.h"
#include "services/tmsg_scheme.h"
#include "tests/services/pers_sinks.h"

namespace {
constexpr size_t BODY_MAX = 300;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    pers_sinks::up_once();
    static constexpr MessageId kIds[] = {0x1C3C, 0x1C3E, 0x283E, 0x1C16, 0x1D1A, 0x1CA9};
    const MessageId id = kIds[data[0] % std::size(kIds)];
    const size_t body = size - 1 < BODY_MAX ? size - 1 : BODY_MAX;
    alignas(8) u8 m[8 + BODY_MAX] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = static_cast<u16>(8 + body);
    head->id = id;
    head->kind = MSG_KIND_INLINE;
    std::memcpy(m + 8, data + 1, body);
    switch (id) {
    case 0x1C3C:
        tmsg_on_send_request(head);
        break;
    case 0x1C3E:
        tmsg_on_scheme_query(head);
        break;
    case 0x283E:
        sreqa_on_data_request(head);
        break;
    case 0x1C16:
        sreqa_on_typed_request(head);
        break;
    case 0x1D1A:
        sreqa_on_list_query(head, m[8], m[9]);
        break;
    default:
        sreqa_on_scan_request(head);
        break;
    }
    kernel_run_until_blocked();
    return 0;
}
