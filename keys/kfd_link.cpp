// keys/kfd_link.cpp: the key-fill device link.
#include "keys/kfd_link.h"

#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "keys/crypto_job.h"
#include "keys/keystore.h"
#include "keys/kfl_link.h"
#include "keys/kmm_transport.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

constexpr u32 HELD_MAX = 4;  // received KMMs handed out and not yet released

struct Link {
    u8 open;
    KfdSentEvent sent;
    KfdReceiveEvent receive;
    ByteBuffer *handed[HELD_MAX];  // handed to the receive event, awaiting their release
    ByteBuffer *decrypting;        // the buffer of the running keystream job
    ByteBuffer *tx_message;        // the message whose frame is out
    u8 tx_out;
};
Link g_link;
KfdFrame g_frame;

// Clears the buffer's bytes before freeing it: a received KMM may carry keys.
void wipe_and_free(ByteBuffer *b) {
    if (b == nullptr) {
        return;
    }
    for (BufferSegment *s = b->chain; s != nullptr; s = s->next) {
        if (s->data != nullptr && s->owner != BBUF_BORROWED && s->owner != BBUF_READ_ONLY) {
            volatile u8 *p = s->data;
            for (u16 i = 0; i < s->seg_len; ++i) {
                p[i] = 0;
            }
        }
    }
    bbuf_free(b);
}

int handed_index(const ByteBuffer *b) {
    for (u32 i = 0; i < HELD_MAX; ++i) {
        if (b != nullptr && g_link.handed[i] == b) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void port_event(u32 event) { kfl_link_event(event); }

void refuse(u32 reason, u32 length) {
    evlog_record_input(KFD_EVLOG_BAD_FRAME, SYS_HERE(), reason, length);
    port_event(KFD_PORT_BAD_FRAME);
}

// Hands a received KMM to the receive event; the link keeps track of it until its release.
void hand_out(ByteBuffer *b) {
    if (g_link.open == 0 || g_link.receive == nullptr) {
        evlog_record(KFD_EVLOG_NO_EVENT, SYS_HERE(), 1, 0);
        if (g_frame.rx == b) {
            g_frame.rx = nullptr;
        }
        wipe_and_free(b);
        return;
    }
    for (u32 i = 0; i < HELD_MAX; ++i) {
        if (g_link.handed[i] == nullptr) {
            g_link.handed[i] = b;
            g_link.receive(b, 0, nullptr);
            return;
        }
    }
    evlog_record_input(KFD_EVLOG_BAD_FRAME, SYS_HERE(), KFD_BAD_NO_ROOM, 0);
    if (g_frame.rx == b) {
        g_frame.rx = nullptr;
    }
    wipe_and_free(b);
}

// A new frame: the KMM the frame still holds is let go. One handed out is freed by its release,
// one under decryption by the job's completion; any other is freed here.
void detach_held(void) {
    ByteBuffer *b = g_frame.rx;
    if (b == nullptr) {
        return;
    }
    g_frame.rx = nullptr;
    evlog_record_input(KFD_EVLOG_HELD_BUFFER, SYS_HERE(), handed_index(b) >= 0 ? 1 : 0,
                       b == g_link.decrypting ? 1 : 0);
    if (handed_index(b) < 0 && b != g_link.decrypting) {
        wipe_and_free(b);
    }
}

// The keystream job's outcome, in the PERS task.
void keystream_finished(const CryptoKeystreamResult *result) {
    const CryptoKeystreamResult &r = *result;
    if (r.buffer == nullptr || r.buffer != g_link.decrypting) {
        evlog_record(KFD_EVLOG_DECRYPT, SYS_HERE(), r.status, 1);
        return;
    }
    g_link.decrypting = nullptr;
    if (r.buffer != g_frame.rx) {
        wipe_and_free(r.buffer);  // a later frame let it go
        return;
    }
    if (r.status != CRYPTO_ST_OK) {
        evlog_record_input(KFD_EVLOG_DECRYPT, SYS_HERE(), r.status, 0);
        return;  // held until the next frame
    }
    hand_out(r.buffer);
}

void answer(KfdFrame *frame, u8 byte, u32 event) {
    frame->bytes[0] = byte;
    frame->length = 1;
    frame->tx_pos = 0;
    port_event(event);
}

void receive_kmm(KfdFrame *frame) {
    const u16 have = frame->length;
    if (have < 3) {
        return;  // the length field is still to come
    }
    const u16 l = be16_get(&frame->bytes[KFD_OFF_LENGTH]);
    if (l == 0) {
        port_event(KFD_PORT_NOTHING);
        return;
    }
    if (l + 3u > KFD_FRAME_MAX) {
        refuse(KFD_BAD_TOO_LONG, l);  // can never complete here
        return;
    }
    if (have < l + 3u) {
        return;  // the rest is still to come
    }
    const u8 control = l >= 1 ? frame->bytes[KFD_OFF_CONTROL] : 0;
    const bool encrypted = (control & KFD_CONTROL_ENCRYPTED) != 0;
    if (l < (encrypted ? KFD_MIN_LENGTH_ENCRYPTED : KFD_MIN_LENGTH_PLAIN)) {
        refuse(KFD_BAD_LENGTH, l);
        return;
    }
    // The CRC first: a corrupted header names no key.
    if (be16_get(&frame->bytes[l + 1]) != kfd_crc16(&frame->bytes[KFD_OFF_CONTROL], l - 2u)) {
        evlog_record_input(KFD_EVLOG_CRC, SYS_HERE(), l, 0);
        port_event(KFD_PORT_CRC);
        return;
    }
    const u16 start = encrypted ? KFD_OFF_ENCRYPTED_KMM : KFD_OFF_PLAIN_KMM;
    const u16 n = static_cast<u16>(l - (encrypted ? KFD_MIN_LENGTH_ENCRYPTED : KFD_MIN_LENGTH_PLAIN));
    if (n > KFD_KMM_MAX) {
        refuse(KFD_BAD_TOO_LONG, n);
        return;
    }
    const KeyRecord *key = nullptr;
    if (encrypted) {
        const u8 algid = frame->bytes[KFD_OFF_ALGID];
        const u16 key_id = be16_get(&frame->bytes[KFD_OFF_KEY_ID]);
        if (!keystore_find_key_by_algid(&key, algid, key_id, KEY_LOOKUP_TRAFFIC,
                                        KEYSET_STATE_ANY) ||
            key == nullptr) {
            evlog_record_input(KFD_EVLOG_NO_KEY, SYS_HERE(), algid, key_id);
            port_event(KFD_PORT_NO_KEY);
            return;
        }
        if (g_link.decrypting != nullptr) {
            refuse(KFD_BAD_NO_ROOM, n);  // one decryption at a time
            return;
        }
    }
    ByteBuffer *b = bbuf_alloc(KFD_KMM_MAX);
    bbuf_write(b, &frame->bytes[start], n);
    g_frame.rx = b;
    if (encrypted) {
        CryptoKeystreamJob job{};
        job.key = key;
        job.buffer = b;
        job.start = 0;
        job.length = n;
        std::memcpy(job.iv, &frame->bytes[KFD_OFF_MI], CRYPTO_IV_BYTES);
        job.done = crypto_done_in_task<TASK_PERS, CryptoKeystreamResult, keystream_finished>;
        g_link.decrypting = b;
        crypto_submit_keystream(&job);
        return;
    }
    hand_out(b);
}

void release_call(void *payload) {
    ByteBuffer *b;
    std::memcpy(&b, payload, sizeof b);
    const int i = handed_index(b);
    if (i < 0) {
        evlog_record(KFD_EVLOG_RELEASE, SYS_HERE(), 0, 0);
        return;
    }
    g_link.handed[i] = nullptr;
    if (g_frame.rx == b) {
        g_frame.rx = nullptr;
    }
    wipe_and_free(b);
}

void build_call(void *payload) {
    KfdSendRecord r;
    std::memcpy(&r, payload, sizeof r);
    kfd_build_kmm_frame(&r);
}

void report_sent(ByteBuffer *message, u32 status) {
    if (g_link.open == 0 || g_link.sent == nullptr) {
        evlog_record(KFD_EVLOG_NO_EVENT, SYS_HERE(), 0, 0);
        return;
    }
    g_link.sent(message, status);
}

}  // namespace

u16 kfd_crc16(const u8 *data, u32 n) {
    u16 crc = 0xFFFF;
    for (u32 i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b) {
            crc = (crc & 1) != 0 ? static_cast<u16>((crc >> 1) ^ 0x8408) : static_cast<u16>(crc >> 1);
        }
    }
    return static_cast<u16>((crc << 8) | (crc >> 8));
}

u8 kfd_link_open(KfdSentEvent sent, KfdReceiveEvent receive) {
    if (g_link.open != 0) {
        return 0;
    }
    g_link.open = 1;
    g_link.sent = sent;
    g_link.receive = receive;
    return 1;
}

void kfd_send_kmm(const KfdSendRecord *record) {
    void *p = msg_alloc_call(TASK_PERS, build_call, sizeof *record);
    std::memcpy(p, record, sizeof *record);
    msg_post(TASK_PERS);
}

void kfd_release_rx(ByteBuffer **message) {
    ByteBuffer *b = message != nullptr ? *message : nullptr;
    void *p = msg_alloc_call(TASK_PERS, release_call, sizeof b);
    std::memcpy(p, &b, sizeof b);
    msg_post(TASK_PERS);
}

void kfd_frame_get(KfdFrame **frame) {
    g_frame.length = 0;
    g_frame.tx_pos = 0;
    *frame = &g_frame;
}

u8 kfd_frame_append(KfdFrame *frame, const u8 *bytes, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        if (frame->length >= KFD_FRAME_MAX) {
            return 0;
        }
        frame->bytes[frame->length++] = bytes[i];
    }
    return 1;
}

const u8 *kfd_frame_tx_cursor(const KfdFrame *frame) { return &frame->bytes[frame->tx_pos]; }
u16 kfd_frame_tx_remaining(const KfdFrame *frame) {
    return frame->length > frame->tx_pos ? static_cast<u16>(frame->length - frame->tx_pos) : 0;
}
void kfd_frame_tx_advance(KfdFrame *frame, u16 n) {
    const u16 left = kfd_frame_tx_remaining(frame);
    frame->tx_pos = static_cast<u16>(frame->tx_pos + (n < left ? n : left));
}

void kfd_receive_frame(KfdFrame *frame) {
    if (frame->length == 0) {
        evlog_record_input(KFD_EVLOG_EMPTY_FRAME, SYS_HERE(), 0, 0);
        return;
    }
    const u8 op = frame->bytes[0];
    // Only a whole frame lets the held KMM go: a partial one leaves everything as it is.
    if (op == KFD_OP_KMM && (frame->length < 3 ||
                             (be16_get(&frame->bytes[KFD_OFF_LENGTH]) + 3u <= KFD_FRAME_MAX &&
                              frame->length < be16_get(&frame->bytes[KFD_OFF_LENGTH]) + 3u))) {
        return;
    }
    detach_held();
    switch (op) {
    case KFD_OP_HELLO: answer(frame, KFD_OP_HELLO_ANSWER, KFD_PORT_SEND); return;
    case KFD_OP_ECHO: answer(frame, KFD_OP_ECHO, KFD_PORT_SEND); return;
    case KFD_OP_END: answer(frame, KFD_OP_END_ANSWER, KFD_PORT_SEND_END); return;
    case KFD_OP_KMM: receive_kmm(frame); return;
    default: refuse(KFD_BAD_OPCODE, op); return;
    }
}

void kfd_build_kmm_frame(const KfdSendRecord *record) {
    ByteBuffer *m = record->message;
    if (m == nullptr) {
        evlog_record(KFD_EVLOG_SEND, SYS_HERE(), KFD_SEND_NO_MESSAGE, 0);
        return;
    }
    if (g_link.tx_out != 0) {
        evlog_record(KFD_EVLOG_SEND, SYS_HERE(), KFD_SEND_BUSY, 0);
        report_sent(m, 1);
        return;
    }
    const u16 n = bbuf_unread(m);
    if (n + 9u > KFD_FRAME_MAX) {
        evlog_record(KFD_EVLOG_SEND, SYS_HERE(), KFD_SEND_TOO_LONG, n);
        report_sent(m, 1);
        return;
    }
    u8 *f = g_frame.bytes;
    f[0] = KFD_OP_KMM;
    f[KFD_OFF_CONTROL] = 0;
    f[KFD_OFF_ADDRESS] = static_cast<u8>(record->peer_rsi >> 16);
    f[KFD_OFF_ADDRESS + 1] = static_cast<u8>(record->peer_rsi >> 8);
    f[KFD_OFF_ADDRESS + 2] = static_cast<u8>(record->peer_rsi);
    g_frame.length = 0;
    const u16 got = bbuf_read(m, &f[KFD_OFF_PLAIN_KMM], n);
    if (got != n) {
        evlog_record(KFD_EVLOG_SEND, SYS_HERE(), KFD_SEND_TOO_LONG, got);
        report_sent(m, 1);
        return;
    }
    const u16 l = static_cast<u16>(n + KFD_MIN_LENGTH_PLAIN);
    be16_put(&f[KFD_OFF_LENGTH], l);
    be16_put(&f[l + 1], kfd_crc16(&f[KFD_OFF_CONTROL], l - 2u));
    g_frame.length = static_cast<u16>(n + 9);
    g_frame.tx_pos = 0;
    g_link.tx_message = m;
    g_link.tx_out = 1;
    port_event(KFD_PORT_SEND);
}

void kfd_link_tx_done(u32 status) {
    if (g_link.tx_out == 0) {
        evlog_record(KFD_EVLOG_TX_DONE, SYS_HERE(), status, 0);
        return;
    }
    ByteBuffer *m = g_link.tx_message;
    g_link.tx_out = 0;
    g_link.tx_message = nullptr;
    report_sent(m, status);
}

namespace {
void carrier_send(ByteBuffer *message, u8, u32 peer_rsi, u32, const KeyRecord *) {
    const KfdSendRecord r{message, peer_rsi};
    kfd_send_kmm(&r);
}
void carrier_release(ByteBuffer *message, u8) { kfd_release_rx(&message); }
constexpr KmmCarrier kCarrier = {carrier_send, carrier_release};
}  // namespace

const KmmCarrier *kfd_link_carrier(void) { return &kCarrier; }

void kfd_link_reset_for_tests(void) {
    for (ByteBuffer *&b : g_link.handed) {
        if (b != nullptr && b != g_frame.rx) {
            wipe_and_free(b);
        }
        b = nullptr;
    }
    if (g_frame.rx != nullptr && g_frame.rx != g_link.decrypting) {
        wipe_and_free(g_frame.rx);
    }
    g_link = {};
    g_frame = {};
}

u32 kfd_link_held_for_tests(void) {
    u32 n = 0;
    for (ByteBuffer *b : g_link.handed) {
        n += b != nullptr ? 1 : 0;
    }
    return n;
}
