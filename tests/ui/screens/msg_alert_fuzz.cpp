// tests/ui/screens/msg_alert_fuzz.cpp: the message alert's reading of 0x1D5C on random bodies and
// lengths. Byte 0 and 1 give the message's length (at most its 492 bytes), the rest its body from
// offset 12. The record's texts are always terminated within their arrays, the text holds at most
// 160 bytes and its length agrees with it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tests/ui/ui_sinks.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/msg_alert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) {
        return 0;
    }
    ui_sinks::up_once({});  // the event log the reading records into
    namespace L = uimsg_1d5c;
    alignas(8) u8 m[L::BYTES] = {};
    u32 length = (static_cast<u32>(data[0]) << 8 | data[1]) % (L::BYTES + 1);
    if (length < UIMSG_HEAD_BYTES) {
        length = UIMSG_HEAD_BYTES;
    }
    uimsg_set_head(m, L::ID, length, UIMSG_KIND_STACK, 0, 0, 0, 0);
    const size_t body = size - 2 < L::BYTES - UIMSG_HEAD_BYTES ? size - 2 : L::BYTES - UIMSG_HEAD_BYTES;
    std::memcpy(m + UIMSG_HEAD_BYTES, data + 2, body);
    MessageAlert a{};
    alert_from_message(reinterpret_cast<const TaskMessage *>(m), &a);
    if (a.text_len > MSG_ALERT_TEXT_MAX || std::strlen(a.text) != a.text_len ||
        std::memchr(a.from.alias, 0, sizeof a.from.alias) == nullptr ||
        std::memchr(a.from.id_text, 0, sizeof a.from.id_text) == nullptr ||
        std::memchr(a.to.alias, 0, sizeof a.to.alias) == nullptr ||
        std::memchr(a.to.id_text, 0, sizeof a.to.id_text) == nullptr) {
        std::abort();
    }
    return 0;
}
