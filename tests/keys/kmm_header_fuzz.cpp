// tests/keys/kmm_header_fuzz.cpp: the screening of a received key-management header. The first
// input byte picks the transport the message arrived on (low 3 bits) and whether the radio holds
// a group RSI (bit 3); the rest is the message. An accepted header leaves the read position right
// after its number field, inside the message, with a length field that holds the header and MAC
// field its format implies; a refused one leaves the record as it was.
#include <cstdint>
#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "keys/kfd_link.h"
#include "keys/keystore.h"
#include "keys/kmm_frame.h"
#include "keys/kmm_rsi.h"
#include "keys/kmm_transport.h"
#include "platform/kernel/kernel.h"
#include "storage/config_db.h"
#include "storage/nv_store.h"
#include "tests/keys/kmm_sap_stub.h"

namespace {

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

void open_transport(u8 choice) {
    kmm_transport_close();
    switch (choice % 5) {
    case 1:
        kfd_link_reset_for_tests();  // the link opens once per start
        kmm_open_kfd_link();
        break;
    case 2: kmm_test_open_sap(); break;
    case 3:
        kmm_open_local_transport();
        kmm_transport_on_ip_session(1);
        break;
    case 4: kmm_open_local_transport(); break;  // still opening
    default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        kernel_init(KConfig{});
        nv_test_load_from(false, erased_image, nullptr);
        nv_begin();  // an outer session: writes stay in RAM
        db_init(true);  // no configuration: the SUID table's build is skipped and recorded
        keystore_init();
        return true;
    }();
    (void)ready;
    if (size == 0 || size > 0xFFFF) {
        return 0;
    }
    open_transport(data[0] & 7);
    kmm_write_rsi(RSI_CLASS_GROUP, (data[0] & 8) != 0 ? 10'000'001 : 0);
    kmm_frame_reset_for_tests();
    kmm_set_peer_rsi(0x123456);

    const u16 n = static_cast<u16>(size - 1);
    ByteBuffer *b = bbuf_create_full(data + 1, n, BBUF_READ_ONLY);
    const int accepted = kmm_parse_header(b);
    const u16 at = bbuf_read_pos(b);
    bbuf_free(b);
    if (accepted == 0) {
        if (kmm_peer_rsi() != 0x123456 || kmm_rx_message_id() != 0) {
            __builtin_trap();  // a refused header changed the record
        }
        return 0;
    }
    const u8 format = data[1 + 3];
    const u32 expected_at = 10 + kmm_message_number_bytes(format);
    if (at != expected_at || kmm_rx_total_length() > n || kmm_rx_total_length() < expected_at) {
        __builtin_trap();
    }
    const u32 destination = kmm_rx_destination_rsi();
    const u8 klass = kmm_classify_rsi(destination);
    if (destination != 0xFFFFFF && klass != RSI_CLASS_UNIT && klass != RSI_CLASS_GROUP) {
        __builtin_trap();  // only the radio's own RSIs (or every radio) pass
    }
    // An answer's header echoes what was parsed.
    ByteBuffer *out = bbuf_alloc(16);
    kmm_write_header(out, 2, false);
    bbuf_free(out);
    return 0;
}
