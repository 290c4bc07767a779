// tests/keys/kmm_session_fixture.h: the key-management session in a PERS task of its own, over an NV
// store loaded from an erased image, with the KMM test transport: a carrier that keeps every
// message the session sends (and reports it sent, as a carrier does, one PERS message later)
// and every message handed back, and a way to deliver frames to the session as a received KMM.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "keys/keystore.h"
#include "keys/kmm_delayed.h"
#include "keys/kmm_frame.h"
#include "keys/kfd_link.h"
#include "keys/kmm_hello.h"
#include "keys/kmm_mac.h"
#include "keys/crypto_job.h"
#include "keys/kmm_rsi.h"
#include "keys/kmm_session.h"
#include "keys/kmm_transport.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/mailbox.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/nv_store.h"
#include "tests/board/thread_runner.h"
#include "tests/support/boot_ladder.h"
#include "tests/support/task_call.h"
#include "tests/keys/kmm_sap_stub.h"

using KmmBytes = std::vector<u8>;

// The KMM test transport.
struct KmmTestTransport {
    struct Sent {
        KmmBytes bytes;
        u8 mode;
        u32 peer_rsi;
        u32 link_address;
        const KeyRecord *key;
        u64 time_ms;
    };
    struct Released {
        KmmBytes bytes;
        u8 status;
    };
    std::vector<Sent> sent;
    std::vector<Released> released;
    bool report_sent = true;  // the carrier reports each message sent

    static KmmTestTransport &get() {
        static KmmTestTransport t;
        return t;
    }
    static KmmBytes bytes_of(ByteBuffer *b) {
        KmmBytes out(b != nullptr ? b->write_pos : 0);  // what was written, not the capacity
        if (!out.empty()) {
            bbuf_peek(b, 0, out.data(), static_cast<u16>(out.size()));
        }
        return out;
    }
    static void sent_call(void *) { kmm_transport_on_sent(nullptr, 0); }
    static void send(ByteBuffer *m, u8 mode, u32 rsi, u32 link, const KeyRecord *key) {
        get().sent.push_back({bytes_of(m), mode, rsi, link, key, khw_now_ns() / 1'000'000});
        if (get().report_sent) {
            msg_post_call(TASK_PERS, sent_call);
        }
    }
    static void release(ByteBuffer *m, u8 status) {
        get().released.push_back({bytes_of(m), status});
        bbuf_free(m);
    }
    static constexpr KmmCarrier kCarrier = {send, release};
};

// The session's cipher service without a DSP: the MAC job answers a checksum of its data (8
// bytes: byte i of the data folded into byte i % 8), the key cipher leaves its data as it is.
// Enough for the session's paths; the MAC's own tests run on the DSP's model.
struct KmmTestCipher {
    static KmmBytes checksum(ByteBuffer *b, u16 start, u16 length) {
        KmmBytes data(length);
        bbuf_peek(b, start, data.data(), length);
        KmmBytes r(8, 0);
        for (size_t i = 0; i < data.size(); ++i) {
            r[i % 8] = static_cast<u8>((r[i % 8] ^ data[i]) + 1);
        }
        return r;
    }
    static void mac(const CryptoMacJob *job) {
        CryptoMacResult r{};
        r.buffer = job->buffer;
        r.length = 8;
        const KmmBytes sum = checksum(job->buffer, job->start, job->length);
        std::memcpy(r.result, sum.data(), 8);
        job->done(&r);
    }
    static void key_cipher(const CryptoKeyCipherJob *job) {
        const CryptoJobResult r{job->buffer, 0, job->length};
        job->done(&r);
    }
    static constexpr KmmMacCipher kCipher = {mac, key_cipher};
};

// The bytes of a sent KMM before its MAC field (the whole message when it carries none).
inline size_t kmm_mac_field_start(const KmmBytes &m) {
    switch (m.at(3) & 0x0C) {
    case 0x08: return m.size() - 13;
    case 0x0C: return m.size() - 7;
    case 0x04: return m.size() - 4;
    default: return m.size();
    }
}

// A KMM frame: id, length, format, destination and source RSI, message number, body, MAC bytes.
inline KmmBytes kmm_frame(u8 id, u8 format, u32 dst, u32 src, u32 mn, const KmmBytes &body,
                          const KmmBytes &mac = {}) {
    KmmBytes f = {id, 0, 0, format};
    for (u32 rsi : {dst, src}) {
        f.push_back(static_cast<u8>(rsi >> 16));
        f.push_back(static_cast<u8>(rsi >> 8));
        f.push_back(static_cast<u8>(rsi));
    }
    const u32 mn_bytes = kmm_message_number_bytes(format);
    for (u32 i = mn_bytes; i-- > 0;) {
        f.push_back(static_cast<u8>(mn >> (8 * i)));
    }
    f.insert(f.end(), body.begin(), body.end());
    f.insert(f.end(), mac.begin(), mac.end());
    be16_put(&f[1], static_cast<u16>(f.size() - 3));
    return f;
}

class KmmSessionTest : public testing::Test {
  protected:
    ThreadRunner threads;

    static void erased_image(void *, u32, u32, u32 length, void *dest) {
        std::memset(dest, 0xFF, length);
    }

    void SetUp() override {
        boot_ladder_up(BootRung::TASKS);
        db_init(true);  // no configuration: the SUID table's build is skipped and recorded
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());  // an outer session: the writes stay in RAM
        keystore_reset_for_tests();
        keystore_init();
        kmm_frame_reset_for_tests();
        kmm_session_reset();
        kmm_delayed_ack_reset();
        kmm_rekey_request_reset();
        kmm_transport_close();
        kfd_link_reset_for_tests();  // the link opens once per start
        kmm_mac_reset_for_tests();
        kmm_mac_set_cipher(&KmmTestCipher::kCipher);
        transport() = {};
        for (u8 kind = KMM_TRANSPORT_KFD; kind <= KMM_TRANSPORT_KMF_LOCAL; ++kind) {
            kmm_transport_set_carrier(kind, &KmmTestTransport::kCarrier);
        }
        // The PERS task's stand-in: a thread that runs the deferred calls it receives.
        const TaskTableEntry *entry = task_entry(TASK_PERS);
        mbox_init(task_mailbox(TASK_PERS), entry->mailbox_storage, entry->mailbox_units, 0, 0, 0);
        threads.start_only([] {
            Mailbox *mb = task_mailbox(TASK_PERS);
            for (;;) {
                TaskMessage *m = mbox_slot_message(mbox_receive(mb));
                if (m->id == MSG_ID_CALL) {
                    CallMessage *c = reinterpret_cast<CallMessage *>(m);
                    c->function(c->payload);
                }
                msg_release(mb, m);
            }
        }, 11);
        kernel_advance_ms(1);
    }
    void TearDown() override {
        in_pers([] { kmm_session_reset(); });
        kmm_mac_set_cipher(nullptr);
        kmm_mac_reset_for_tests();
        for (u8 kind = KMM_TRANSPORT_KFD; kind <= KMM_TRANSPORT_KMF_LOCAL; ++kind) {
            kmm_transport_set_carrier(kind, nullptr);
        }
        keystore_reset_for_tests();
        nv_test_unload();  // the next test loads the store afresh
        boot_ladder_down();
    }

    static KmmTestTransport &transport() { return KmmTestTransport::get(); }

    // Runs body in the PERS task, then lets ms of virtual time pass.
    void in_pers(std::function<void()> body, u64 ms = 10) {
        threads.run([&] { post_call_to_task(TASK_PERS, body); });
        kernel_advance_ms(ms);
    }

    // The session open on a transport kind (1 key-fill link, 2 SAPs, 3 or 4 KMF IP).
    void open(u8 kind) {
        in_pers([kind] {
            switch (kind) {
            case KMM_TRANSPORT_KFD:
                kfd_link_reset_for_tests();  // the link opens once per start
                kmm_open_kfd_link();
                break;
            case KMM_TRANSPORT_SAP: kmm_test_open_sap(); break;
            case KMM_TRANSPORT_KMF_LOCAL:
                kmm_open_local_transport();
                kmm_transport_on_ip_session(1);
                break;
            default:
                kmm_transport_open(KMM_TRANSPORT_KMF_NET, 0);
                kmm_transport_on_ip_session(1);
                break;
            }
            kmm_session_open();
        });
    }

    // A frame delivered by the carrier as a received KMM.
    void deliver(const KmmBytes &frame, u32 link_address = 0x0A0B0C, const KeyRecord *key = nullptr,
                 u64 ms = 10) {
        in_pers([frame, link_address, key] {
            ByteBuffer *b = bbuf_alloc(static_cast<u16>(frame.size()));
            bbuf_write(b, frame.data(), static_cast<u16>(frame.size()));
            if (kmm_transport_kind() == KMM_TRANSPORT_KFD) {
                kmm_transport_on_kfd_receive(b, link_address, key);
            } else {
                kmm_transport_on_receive(b, link_address, key);
            }
        }, ms);
    }

    // A message key (kind 5), as a remote bearer decrypts its messages with: remote transports
    // refuse most ids that come without one.
    const KeyRecord *message_key() {
        const KeyRecord *k = nullptr;
        in_pers([&] {
            const u8 bytes[32] = {1};
            if (!keystore_find_key(&k, 77, 0, KEY_LOOKUP_TRAFFIC, KEYSET_STATE_ANY)) {
                keystore_store_key(&k, 1, KEY_ALG_AES256, 77, 0x77, KEY_KIND_TRAFFIC, bytes, 32,
                                   nullptr, 0);
            }
        });
        return k;
    }

    void queue_request(u8 id, u64 ms = 10) {
        in_pers([id] {
            const KmmTxRequest r{id, 0, 0, 0};
            kmm_queue_job(kmm_session_unsolicited_job, &r, sizeof r);
        }, ms);
    }

    static u32 unit_rsi() { return kmm_read_rsi(RSI_CLASS_UNIT); }
    static u32 kmf_rsi() { return kmm_read_rsi(RSI_CLASS_KMF); }
    static u32 state() { return kmm_session()->state; }
};
