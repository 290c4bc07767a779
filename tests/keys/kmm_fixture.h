// tests/keys/kmm_fixture.h: key-management tests over an NV store loaded from an erased image
// (an outer session keeps the writes in RAM), an empty key store, no transport and database 1
// closed (the own unit RSI is then 7,654,321); and a builder of received frames.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "keys/keystore.h"
#include "keys/kmm_frame.h"
#include "keys/kmm_rsi.h"
#include "keys/kmm_transport.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "storage/config_db.h"
#include "storage/nv_store.h"

namespace kmmtest {

inline void erased_image(void *, u32, u32, u32 length, void *dest) {
    std::memset(dest, 0xFF, length);
}

constexpr u32 OWN_UNIT = RSI_UNIT_DEFAULT;
constexpr u32 KMF = RSI_KMF;
constexpr u32 GROUP = 10'000'001;

// A received KMM: header fields, body bytes and the MAC field the format asks for (0x0C: algorithm,
// key id, 4 MAC bytes; 0x08: mac_length MAC bytes, then length, algorithm, key id, MAC format;
// 0x04: 4 MAC bytes). length_adjust changes the length field only.
struct Frame {
    u8 id = 1;
    u8 format = 0x80;
    u32 destination = OWN_UNIT;
    u32 source = KMF;
    u32 number = 0;
    std::vector<u8> body;
    u8 mac_length = 8;
    int length_adjust = 0;

    std::vector<u8> bytes() const {
        std::vector<u8> v{id, 0, 0, format};
        auto put3 = [&](u32 x) {
            v.push_back(static_cast<u8>(x >> 16));
            v.push_back(static_cast<u8>(x >> 8));
            v.push_back(static_cast<u8>(x));
        };
        put3(destination);
        put3(source);
        const u32 n = kmm_message_number_bytes(format);
        for (u32 i = n; i > 0; --i) {
            v.push_back(static_cast<u8>(number >> (8 * (i - 1))));
        }
        v.insert(v.end(), body.begin(), body.end());
        switch (format & KMM_MAC_MASK) {
        case KMM_MAC_4: v.insert(v.end(), {0xA1, 0xA2, 0xA3, 0xA4}); break;
        case KMM_MAC_DES: v.insert(v.end(), {0x81, 0x00, 0x07, 0xA1, 0xA2, 0xA3, 0xA4}); break;
        case KMM_MAC_AES:
            for (u8 i = 0; i < mac_length; ++i) {
                v.push_back(static_cast<u8>(0xB0 + i));
            }
            v.insert(v.end(), {mac_length, 0x84, 0x00, 0x07, 0x40});
            break;
        default: break;
        }
        be16_put(&v[1], static_cast<u16>(static_cast<int>(v.size()) - 3 + length_adjust));
        return v;
    }
};

class KmmTest : public testing::Test {
  protected:
    void SetUp() override {
        kernel_init(KConfig{});
        db_init(true);  // no configuration: the SUID table's build is skipped and recorded
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());
        keystore_reset_for_tests();
        keystore_init();
        kmm_frame_reset_for_tests();
        kmm_transport_close();
    }
    void TearDown() override {
        kmm_transport_close();
        keystore_reset_for_tests();
        nv_test_unload();
        kernel_shutdown();
    }

    // Parses bytes as a received message; the read position after it goes to *body_at.
    static int parse(const std::vector<u8> &bytes, u16 *body_at = nullptr) {
        ByteBuffer *b = bbuf_create_full(bytes.data(), static_cast<u16>(bytes.size()),
                                         BBUF_READ_ONLY);
        const int r = kmm_parse_header(b);
        if (body_at != nullptr) {
            *body_at = bbuf_read_pos(b);
        }
        bbuf_free(b);
        return r;
    }

    static void store_traffic_key() {
        const u8 key[32] = {1};
        const KeyRecord *r = nullptr;
        ASSERT_TRUE(keystore_store_key(&r, 1, KEY_ALG_AES256, 10, 1, KEY_KIND_TRAFFIC, key, 32,
                                       nullptr, 0));
    }
};

}  // namespace kmmtest
