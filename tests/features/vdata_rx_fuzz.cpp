// tests/features/vdata_rx_fuzz.cpp: any stream of received words through the framed data path's
// receive framer, and every frame it completes through the message service's receive step (as
// PERS 0x0C25 with the destination and count words) in the transparent data state, with and
// without an accessory. Nothing may read or write outside the frame, and the raw bytes written
// to the accessory never pass the 46 a block can carry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "features/signalling/vdata_frame.h"
#include "platform/byteorder.h"
#include "services/tmsg.h"
#include "tests/support/boot_ladder.h"

namespace {

u32 g_accessory = 0;

void receive(const u16 *words, u32 count) {
    std::vector<u8> m(TMSG_RX_WORDS_AT + 2 * count);
    auto *head = reinterpret_cast<TaskMessage *>(m.data());
    head->length = static_cast<u16>(m.size());
    head->id = TMSG_MSG_RX_WORDS;
    const u32 present = 1;
    const u16 n = static_cast<u16>(count);
    std::memcpy(&m[TMSG_RX_PRESENT_AT], &present, 4);
    m[TMSG_RX_DEST_AT] = 1;
    std::memcpy(&m[TMSG_RX_COUNT_AT], &n, 2);
    for (u32 i = 0; i < count; ++i) {
        be16_put(&m[TMSG_RX_WORDS_AT + 2 * i], words[i]);
    }
    tmsg_on_rx_words(head);
}

}  // namespace

// The message service records refused frames in the event log, which needs the kernel's tasks.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    boot_ladder_up(BootRung::TASKS);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    TmsgOps ops{};
    ops.data_state = [] { return 1u; };
    ops.accessory_attached = [] { return g_accessory; };
    ops.write_raw = [](const u8 *, u32 n) {
        if (n > VDATA_FRAME_BYTES_MAX) {
            std::abort();
        }
    };
    tmsg_set_ops(ops);
    g_accessory = data[0] & 1;
    std::vector<u16> buffer(1 + data[0] % 40);
    VdataRxFramer f{};
    feat_vdata_rx_init(&f, 0x3B28, 0x99A7, buffer.data(), static_cast<u32>(buffer.size()));
    for (size_t i = 1; i + 1 < size; i += 2) {
        const u16 word = static_cast<u16>(data[i] << 8 | data[i + 1]);
        if (feat_vdata_rx_step(&f, word) == VDATA_RX_COMPLETE) {
            if (f.count > buffer.size()) {
                std::abort();
            }
            receive(buffer.data(), f.count);
        }
    }
    tmsg_reset();
    return 0;
}
