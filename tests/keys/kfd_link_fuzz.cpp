// tests/keys/kfd_link_fuzz.cpp: the key-fill device link's frame handling. The input is the byte
// stream of one exchange; the first byte gives the piece size (1 to 8) in which the bytes reach
// the frame, each piece followed by the receive call, as the text link delivers them. A frame the
// link answered or refused starts the next one. Whatever arrives, the frame stays within its
// bytes, a handed-out KMM holds at most 512 bytes and every buffer is freed at the end.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "keys/keystore.h"
#include "keys/kfd_link.h"
#include "keys/kfl_link.h"
#include "platform/kernel/kernel.h"
#include "storage/nv_store.h"

namespace {

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

void on_receive(ByteBuffer *b, u32, const KeyRecord *) {
    if (bbuf_unread(b) > KFD_KMM_MAX) {
        std::abort();
    }
}
void on_sent(ByteBuffer *, u32) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        kernel_init(KConfig{});
        nv_test_load_from(false, erased_image, nullptr);
        nv_begin();  // an outer session: writes stay in RAM
        keystore_init();
        return true;
    }();
    (void)ready;
    if (size == 0 || size > 4096) {
        return 0;
    }
    kfd_link_reset_for_tests();
    kfl_link_reset_for_tests();
    kfd_link_open(on_sent, on_receive);
    const size_t piece = (data[0] & 7) + 1;
    KfdFrame *f = nullptr;
    kfd_frame_get(&f);
    for (size_t at = 1; at < size; at += piece) {
        const u32 n = static_cast<u32>(size - at < piece ? size - at : piece);
        if (kfd_frame_append(f, data + at, n) == 0) {
            kfd_frame_get(&f);  // a full frame: the text link starts over
            continue;
        }
        const u32 before = kfl_link_events_for_tests(nullptr);
        kfd_receive_frame(f);
        if (f->length > KFD_FRAME_MAX || kfd_frame_tx_remaining(f) > f->length) {
            std::abort();
        }
        if (kfl_link_events_for_tests(nullptr) != before || f->length == 0) {
            kfd_frame_get(&f);
        }
    }
    kfd_link_reset_for_tests();  // frees what the session would have released
    return 0;
}
