// tests/services/send_request_fuzz.cpp: the send request 0x2828 on any body, as the PERS task
// dispatches it: the text and data message client first, and a preset request when the request
// is not the client's. The input is the message from byte 8 (at most 300 bytes), its length as
// given. A radio without an open configuration: the channel and preset lookups find nothing, the
// words, texts and lengths are still read. Every task the handlers post to drains its mailbox
// after each input, and the preset steps that were posted run.
#include <cstdint>
#include <cstring>

#include "features/feat_preq.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/tmsg_send.h"
#include "tests/services/pers_sinks.h"

namespace {
constexpr size_t BODY_MAX = 300;
constexpr MessageId kSendRequest = 0x2828;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    pers_sinks::up_once();
    const size_t body = size < BODY_MAX ? size : BODY_MAX;
    alignas(8) u8 m[8 + BODY_MAX] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = static_cast<u16>(8 + body);
    head->id = kSendRequest;
    head->kind = MSG_KIND_INLINE;
    if (body > 0) {
        std::memcpy(m + 8, data, body);
    }
    if (tmsg_handle_send_request(head) == 0) {
        preq_on_user_request(head);
    }
    kernel_run_until_blocked();
    preq_reset();
    return 0;
}
