// net/kmm_udp.cpp: the key-management transport over UDP (PERS task).
#include "net/kmm_udp.h"

#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "BaseLibrary/crc.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "keys/crypto_job.h"
#include "keys/keystore.h"
#include "net/dclient.h"
#include "platform/byteorder.h"
#include "radio_hw/dsp_req.h"
#include "runtime/message.h"
#include "runtime/svcfw.h"
#include "runtime/task.h"
#include "sockets/net_socket.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kDb = 1;
constexpr u8 kKindSend = 0;
constexpr u8 kKindReceived = 1;
constexpr u8 kKeyKind = 5;         // key-management keys
constexpr u32 kKeysetFilter = 3;
constexpr u16 kMiOctets = 8;       // asked of the DSP; the ninth MI octet is 0
constexpr u8 kOctet1Alt = 0x90;

struct Item {
    u8 kind;
    ByteBuffer *unit;
    u32 word;
    const KeyRecord *key;
};

struct Transport {
    u8 client;
    u8 socket;
    KmmUdpOpenFn on_open;
    KmmUdpStatusFn on_status;
    KmmUdpReceiveFn on_receive;
    KmmUdpErrorFn on_error;
    u32 task;
    u16 settings;
    u32 peer_address;
    u16 peer_port;
    u16 local_port;
    u8 defaults;
    u32 state;
    u8 tag;
    u16 dup_length;
    u32 dup_crc;
    // Work queue.
    Item items[KMM_UDP_QUEUE];
    u8 read;
    u8 write;
    u16 count;
    u8 working;
    // The one cipher step in progress (the head item's).
    u8 crypto_busy;
    u8 mi_waiting;      // the head send waits for its message indicator
    ByteBuffer *frame;  // the frame being built or decrypted
    KmmUdpHeader header;
};
Transport g = {NET_CLIENT_NONE, NET_SOCKET_NONE, nullptr, nullptr, nullptr, nullptr, 0, 0xFFFF,
               0, KMM_UDP_CLOSED_PORT, 0, 0, KMM_UDP_CLOSED, 0, 0, 0, {}, 0, 0, 0, 0, 0, 0,
               nullptr, {}};

void worker(void);
void wipe_and_free(ByteBuffer *b);
ByteBuffer *g_orphan;  // a frame whose cipher job was left running by a close

// A cipher answer after a close belongs to the frame the close left behind.
bool orphan_answer(void) {
    if (g_orphan == nullptr) {
        return false;
    }
    wipe_and_free(g_orphan);
    g_orphan = nullptr;
    return true;
}

// ---- the DSP's cipher service ---------------------------------------------------------------

void (*g_mi_done)(const u8 *);
SvcfwTimerHandle g_mi_timer;  // CP task
bool g_mi_timer_ready;

void mi_delivered(void *payload) {
    if (g_mi_done != nullptr) {
        g_mi_done(static_cast<const u8 *>(payload));
    }
}
void mi_answer(const u8 *result64, u32) {
    void *p = msg_alloc_call(TASK_PERS, mi_delivered, kMiOctets);
    std::memcpy(p, result64, kMiOctets);
    msg_post(TASK_PERS);
}
void mi_ask(void *);
void mi_retry(SvcfwTimerHandle *) { mi_ask(nullptr); }
// In the CP task, where the other users of the DSP's word slot ask too: a slot in use waits.
void mi_ask(void *) {
    if (dsp_req_word_busy(0)) {
        if (!g_mi_timer_ready) {
            svcfw_timer_init(&g_mi_timer, mi_retry);
            g_mi_timer_ready = true;
        }
        svcfw_timer_start(&g_mi_timer, KMM_UDP_MI_WAIT_MS);
        return;
    }
    u8 word[DSP_REQ_WORD_BYTES];
    be16_put(word, kMiOctets);
    be16_put(word + 2, 0);
    feat_dsp_send_word(word, mi_answer);
}
u32 dsp_request_mi(void (*done)(const u8 *)) {
    g_mi_done = done;
    msg_post_call(TASK_CP, mi_ask);
    return 1;
}

void (*g_keystream_done)(u16);
void keystream_delivered(void *payload) {
    u16 status;
    std::memcpy(&status, payload, sizeof status);
    if (g_keystream_done != nullptr) {
        g_keystream_done(status);
    }
}
void keystream_answer(const CryptoKeystreamResult *result) {
    void *p = msg_alloc_call(TASK_PERS, keystream_delivered, sizeof result->status);
    std::memcpy(p, &result->status, sizeof result->status);
    msg_post(TASK_PERS);
}
u32 dsp_run_keystream(const KeyRecord *key, ByteBuffer *unit, u16 start, u16 length,
                      const u8 *mi8, void (*done)(u16)) {
    g_keystream_done = done;
    CryptoKeystreamJob job{};
    job.key = key;
    job.buffer = unit;
    job.start = start;
    job.length = length;
    std::memcpy(job.iv, mi8, CRYPTO_IV_BYTES);
    job.done = keystream_answer;
    crypto_submit_keystream(&job);
    return 1;
}
void store_key_ids(const KeyRecord *key, u8 *algorithm_id, u16 *key_id) {
    u8 keyset = 0;
    u16 sln = 0;
    *algorithm_id = KMM_UDP_ALG_CLEAR;
    *key_id = 0;
    keystore_get_key_ids(key, &keyset, algorithm_id, &sln, key_id);
}
const KeyRecord *store_find_key(u8 algorithm_id, u16 key_id) {
    const KeyRecord *r = nullptr;
    return keystore_find_key_by_algid(&r, algorithm_id, key_id, kKeyKind, kKeysetFilter) ? r
                                                                                         : nullptr;
}
constexpr KmmUdpCipherOps kDspCipher{dsp_request_mi, dsp_run_keystream, store_key_ids,
                                     store_find_key};
KmmUdpCipherOps g_cipher = kDspCipher;

// ---- helpers --------------------------------------------------------------------------------

// Frees a unit that held a key-management message: its bytes are wiped first.
void wipe_and_free(ByteBuffer *b) {
    if (b == nullptr) {
        return;
    }
    static const u8 kZeros[64] = {};
    constexpr u32 kSpan = sizeof kZeros;
    const u32 size = bbuf_size(b);
    for (u32 at = 0; at < size; at += kSpan) {
        const u16 n = static_cast<u16>(size - at < kSpan ? size - at : kSpan);
        bbuf_write_at(b, static_cast<u16>(at), kZeros, n);
    }
    bbuf_free(b);
}

void status(u32 value) {
    if (g.on_status != nullptr) {
        g.on_status(0, value);
    }
}

// ---- the local link ---------------------------------------------------------------------------

// The local session's socket binds the address of the local link (PPP on port 0), never any
// address: until the link is up the socket waits, and the address is asked again every
// KMM_UDP_LINK_WAIT_MS.
bool port0_local_address(u32 *local) {
    u32 peer = 0;
    return dclient_link_addresses(0, local, &peer) && *local != 0;
}
KmmUdpLocalLinkFn g_local_link = port0_local_address;
SvcfwTimerHandle g_link_timer;  // PERS task
bool g_link_timer_ready;

void bind_now(u32 address) {
    g.state = KMM_UDP_BINDING;
    const NetAddressRequest bind{g.socket, address, g.local_port};
    net_socket_bind(&bind);
}

void bind_local(void);
void link_retry(SvcfwTimerHandle *) {
    if (g.state == KMM_UDP_LINK_WAIT) {
        bind_local();
    }
}
void bind_local(void) {
    u32 local = 0;
    if (g_local_link != nullptr && g_local_link(&local)) {
        bind_now(local);
        return;
    }
    if (g.state != KMM_UDP_LINK_WAIT) {
        evlog_record(KMM_UDP_EVLOG_LINK_WAIT, SYS_HERE(), g.socket, g.local_port);
    }
    g.state = KMM_UDP_LINK_WAIT;
    if (!g_link_timer_ready) {
        svcfw_timer_init(&g_link_timer, link_retry);
        g_link_timer_ready = true;
    }
    svcfw_timer_start(&g_link_timer, KMM_UDP_LINK_WAIT_MS);
}

// ---- the socket layer's events, carried to PERS ---------------------------------------------

template <class Event>
void post(MsgCallFn fn, const Event *e) {
    void *p = msg_alloc_call(TASK_PERS, fn, sizeof *e);
    std::memcpy(p, e, sizeof *e);
    msg_post(TASK_PERS);
}

void on_open_result(void *payload) {
    NetOpenEvent e;
    std::memcpy(&e, payload, sizeof e);
    if (e.result != NET_OK || e.socket == NET_SOCKET_NONE) {
        if (g.state == KMM_UDP_OPENING && e.tag == g.tag) {
            // No socket: the opening ends here and key management hears it.
            evlog_record(KMM_UDP_EVLOG_OPEN_FAILED, SYS_HERE(), e.result, e.tag);
            g.state = KMM_UDP_CLOSED;
            if (g.on_open != nullptr) {
                g.on_open(0);
            }
        }
        return;
    }
    if (g.state != KMM_UDP_OPENING || e.tag != g.tag) {
        net_socket_close(e.socket);  // a stale open
        return;
    }
    g.socket = e.socket;
    if (g.defaults != 0) {
        bind_local();  // the local session: the local link's address
    } else {
        bind_now(0);
    }
}

void on_bind_result(void *payload) {
    NetBindEvent e;
    std::memcpy(&e, payload, sizeof e);
    if (g.state != KMM_UDP_BINDING) {
        evlog_record(KMM_UDP_EVLOG_BIND_STATE, SYS_HERE(), g.state, e.socket);
        return;
    }
    if (e.socket != g.socket) {
        evlog_record(KMM_UDP_EVLOG_BIND_FOREIGN, SYS_HERE(), e.socket, g.socket);
    } else if (e.result != NET_OK) {
        evlog_record(KMM_UDP_EVLOG_BIND_FAILED, SYS_HERE(), e.result, g.local_port);
    }
    if (g.on_open == nullptr) {
        return;
    }
    if (e.socket == g.socket && e.result == NET_OK) {
        g.state = KMM_UDP_OPEN;
        g.on_open(1);
    } else {
        // Closed again: the socket goes too, or every failed opening would keep one.
        net_socket_close(g.socket);
        g.socket = NET_SOCKET_NONE;
        g.state = KMM_UDP_CLOSED;
        g.on_open(0);
    }
}

void on_sendto_result(void *payload) {
    NetSocketEvent e;
    std::memcpy(&e, payload, sizeof e);
    if (g.state != KMM_UDP_OPEN) {
        evlog_record(KMM_UDP_EVLOG_SENDTO_STATE, SYS_HERE(), g.state, e.socket);
        return;
    }
    if (e.socket != g.socket) {
        evlog_record(KMM_UDP_EVLOG_SENDTO_FOREIGN, SYS_HERE(), e.socket, g.socket);
        status(1);
        return;
    }
    if (e.result != NET_OK) {
        status(1);
    } else if (g.defaults != 0) {
        status(0);
    }
    // Configured settings: the link's sent notice tells the success.
}

void on_sent_notice(void *payload) {
    NetReportEvent e;
    std::memcpy(&e, payload, sizeof e);
    if (g.state == KMM_UDP_CLOSED) {
        return;
    }
    if (g.state != KMM_UDP_OPEN || e.socket != g.socket) {
        evlog_record(KMM_UDP_EVLOG_NOTICE, SYS_HERE(), e.socket, g.state);
        if (g.state != KMM_UDP_OPEN) {
            return;
        }
    }
    status(e.socket == g.socket && e.result == NET_OK ? 0 : 1);
}

bool enqueue(const Item &item) {
    if (g.count >= KMM_UDP_QUEUE) {
        return false;
    }
    g.items[g.write] = item;
    g.write = static_cast<u8>((g.write + 1) % KMM_UDP_QUEUE);
    ++g.count;
    worker();
    return true;
}

void on_datagram(void *payload) {
    NetReceiveEvent e;
    std::memcpy(&e, payload, sizeof e);
    const u16 length = net_buf_len(e.buffer);
    if (g.state != KMM_UDP_OPEN) {
        evlog_record_input(KMM_UDP_EVLOG_RX_CLOSED, SYS_HERE(), g.state, length);
        net_buf_free(e.buffer);
        return;
    }
    if (e.socket != g.socket) {
        evlog_record(KMM_UDP_EVLOG_RX_FOREIGN, SYS_HERE(), e.socket, g.socket);
        net_buf_free(e.buffer);
        return;
    }
    if (e.remote_address != g.peer_address || length == 0) {
        evlog_record_input(KMM_UDP_EVLOG_RX_DROPPED, SYS_HERE(), e.remote_address, length);
        net_buf_free(e.buffer);
        return;
    }
    ByteBuffer *unit = net_buf_take_to_bytebuf(e.buffer);
    if (unit == nullptr) {
        evlog_record(KMM_UDP_EVLOG_RX_BUFFER, SYS_HERE(), length, 0);
        return;
    }
    u8 head[KMM_UDP_DUPLICATE_SPAN];
    const u16 span = bbuf_peek(unit, 0, head, sizeof head);
    const u32 crc = kmm_udp_duplicate_crc(head, span);
    if (span != 0 && span == g.dup_length && crc == g.dup_crc) {
        wipe_and_free(unit);  // the same datagram again while the first is being worked off
        return;
    }
    g.dup_length = span;
    g.dup_crc = crc;
    if (!enqueue(Item{kKindReceived, unit, 0, nullptr})) {
        evlog_record_input(KMM_UDP_EVLOG_RX_DROPPED, SYS_HERE(), e.remote_address, length);
        wipe_and_free(unit);
    }
}

// Task 10: each event goes to PERS as a copy.
void cb_open(const NetOpenEvent *e) { post(on_open_result, e); }
void cb_bind(const NetBindEvent *e) { post(on_bind_result, e); }
void cb_sendto(const NetSocketEvent *e) { post(on_sendto_result, e); }
void cb_sent(const NetReportEvent *e) { post(on_sent_notice, e); }
void cb_receive(const NetReceiveEvent *e) { post(on_datagram, e); }
const NetClientCallbacks kCallbacks = {
    cb_open, cb_bind, nullptr, nullptr, cb_sendto, cb_sent,
    nullptr, nullptr, nullptr, nullptr, cb_receive, nullptr,
};

// ---- the work queue -------------------------------------------------------------------------

void pop(void) {
    g.items[g.read] = Item{};
    g.read = static_cast<u8>((g.read + 1) % KMM_UDP_QUEUE);
    --g.count;
}

// A received frame's outcome: code 0 hands it to key management, any other refuses it.
void deliver(ByteBuffer *unit, u32 code, const KeyRecord *key) {
    if (code != KMM_UDP_CODE_OK) {
        evlog_record_input(KMM_UDP_EVLOG_FRAME, SYS_HERE(), code, g.header.algorithm_id);
        if (g.on_error != nullptr) {
            g.on_error(g.header.key_id, g.header.algorithm_id, code);
        } else {
            // Nobody takes refusals: the frame is dropped, never handed on as good.
            evlog_record(KMM_UDP_EVLOG_NO_ERROR_FN, SYS_HERE(), code, g.header.algorithm_id);
        }
        wipe_and_free(unit);
    } else if (g.on_receive != nullptr) {
        g.on_receive(unit, 0, key);
    } else {
        wipe_and_free(unit);
    }
    g.dup_length = 0;
    g.dup_crc = 0;
}

u32 decrypt_code(u16 st) {
    switch (st) {
    case 0: return KMM_UDP_CODE_OK;
    case 2: return KMM_UDP_CODE_CRYPTO_5;
    case 9: return KMM_UDP_CODE_NO_KEY;
    case 10:
    case 15: return KMM_UDP_CODE_CRYPTO_9;
    default: return KMM_UDP_CODE_BAD_FRAME;
    }
}

void finish_item(void) {
    g.crypto_busy = 0;
    g.frame = nullptr;
    pop();
    worker();
}

const KeyRecord *g_rx_key;
void decrypted(u16 st) {
    if (orphan_answer() || g.crypto_busy == 0 || g.count == 0) {
        return;  // the transport closed meanwhile
    }
    ByteBuffer *unit = g.frame;
    deliver(unit, decrypt_code(st), g_rx_key);
    finish_item();
}

// Returns true when the item continues asynchronously.
bool work_received(ByteBuffer *unit) {
    u8 head[KMM_UDP_HEADER_BYTES] = {};
    const u16 got = bbuf_peek(unit, 0, head, sizeof head);
    g.header = KmmUdpHeader{};
    const u32 code = kmm_udp_parse_header(head, got, &g.header);
    if (code != KMM_UDP_CODE_OK) {
        deliver(unit, code, nullptr);
        return false;
    }
    bbuf_drop_front(unit, KMM_UDP_HEADER_BYTES);
    if (g.header.algorithm_id == KMM_UDP_ALG_CLEAR) {
        deliver(unit, KMM_UDP_CODE_OK, nullptr);
        return false;
    }
    const KeyRecord *key = g_cipher.find_key != nullptr
                               ? g_cipher.find_key(g.header.algorithm_id, g.header.key_id)
                               : nullptr;
    if (key == nullptr) {
        deliver(unit, KMM_UDP_CODE_NO_KEY, nullptr);
        return false;
    }
    g_rx_key = key;
    g.frame = unit;
    g.crypto_busy = 1;
    if (g_cipher.run_keystream == nullptr ||
        g_cipher.run_keystream(key, unit, 0, bbuf_size(unit), g.header.mi, decrypted) == 0) {
        g.crypto_busy = 0;
        g.frame = nullptr;
        deliver(unit, KMM_UDP_CODE_BAD_FRAME, key);
        return false;
    }
    return true;
}

// The frame's bytes go out as one datagram to the peer.
void send_frame(ByteBuffer *frame) {
    NetBuf *datagram = net_buf_take_from_bytebuf(frame);
    if (datagram == nullptr) {
        evlog_record(KMM_UDP_EVLOG_BUFFER, SYS_HERE(), 0, 1);
        status(1);
        return;
    }
    const NetSendToRequest r{g.socket, datagram, g.peer_address, g.peer_port};
    net_socket_sendto(&r);
}

// Builds the frame: header, then a copy of the caller's KMM (its unread bytes).
ByteBuffer *build_frame(const Item &item) {
    const u16 length = bbuf_unread(item.unit);
    if (length > 0xFFFF - KMM_UDP_HEADER_BYTES) {
        evlog_record(KMM_UDP_EVLOG_BUFFER, SYS_HERE(), length, 0);
        return nullptr;
    }
    ByteBuffer *frame = bbuf_alloc(static_cast<u16>(length + KMM_UDP_HEADER_BYTES));
    if (frame == nullptr) {
        evlog_record(KMM_UDP_EVLOG_BUFFER, SYS_HERE(), length, 0);
        return nullptr;
    }
    u8 head[KMM_UDP_HEADER_BYTES];
    kmm_udp_put_header(head, &g.header);
    bbuf_write(frame, head, sizeof head);
    u8 chunk[64];
    constexpr u32 kChunk = sizeof chunk;
    const u16 from = bbuf_read_pos(item.unit);
    for (u32 done = 0; done < length;) {
        const u16 n = static_cast<u16>(length - done < kChunk ? length - done : kChunk);
        bbuf_peek(item.unit, static_cast<u16>(from + done), chunk, n);
        bbuf_write(frame, chunk, n);
        done += n;
    }
    std::memset(chunk, 0, sizeof chunk);
    return frame;
}

void encrypted(u16 st) {
    if (orphan_answer() || g.crypto_busy == 0 || g.count == 0) {
        return;
    }
    ByteBuffer *frame = g.frame;
    if (st != CRYPTO_ST_OK) {
        // A key was named: whatever the cipher answered, the KMM never goes out in clear.
        evlog_record(KMM_UDP_EVLOG_CIPHER, SYS_HERE(), 2, st);
        wipe_and_free(frame);
        status(st);
    } else {
        send_frame(frame);
    }
    finish_item();
}

void mi_ready(const u8 *mi8) {
    if (g.mi_waiting == 0 || g.crypto_busy == 0 || g.count == 0) {
        return;  // an answer for a send that a close dropped
    }
    g.mi_waiting = 0;
    const Item &item = g.items[g.read];
    std::memcpy(g.header.mi, mi8, kMiOctets);
    g.header.mi[kMiOctets] = 0;
    ByteBuffer *frame = build_frame(item);
    if (frame == nullptr) {
        status(1);
        finish_item();
        return;
    }
    g.frame = frame;
    const u16 length = static_cast<u16>(bbuf_size(frame) - KMM_UDP_HEADER_BYTES);
    if (g_cipher.run_keystream == nullptr ||
        g_cipher.run_keystream(item.key, frame, KMM_UDP_HEADER_BYTES, length, g.header.mi,
                               encrypted) == 0) {
        evlog_record(KMM_UDP_EVLOG_CIPHER, SYS_HERE(), 1, 0);
        wipe_and_free(frame);
        status(1);
        finish_item();
    }
}

bool work_send(const Item &item) {
    g.header = KmmUdpHeader{};
    if (item.key == nullptr) {
        g.header.algorithm_id = KMM_UDP_ALG_CLEAR;
        ByteBuffer *frame = build_frame(item);
        if (frame == nullptr) {
            status(1);
        } else {
            send_frame(frame);
        }
        return false;
    }
    if (g_cipher.key_ids != nullptr) {
        g_cipher.key_ids(item.key, &g.header.algorithm_id, &g.header.key_id);
    }
    g.crypto_busy = 1;
    g.mi_waiting = 1;
    if (g_cipher.request_mi == nullptr || g_cipher.request_mi(mi_ready) == 0) {
        g.crypto_busy = 0;
        g.mi_waiting = 0;
        evlog_record(KMM_UDP_EVLOG_CIPHER, SYS_HERE(), 0, 0);
        status(1);
        return false;
    }
    return true;
}

void worker(void) {
    if (g.working != 0) {
        return;
    }
    g.working = 1;
    while (g.count != 0 && g.crypto_busy == 0) {
        const Item item = g.items[g.read];
        const bool pending =
            item.kind == kKindReceived ? work_received(item.unit) : work_send(item);
        if (pending) {
            break;  // its completion removes it and goes on
        }
        pop();
    }
    g.working = 0;
}

// ---- settings -------------------------------------------------------------------------------

bool read_settings(u16 network) {
    if (!db_is_open(kDb)) {
        evlog_record_input(KMM_UDP_EVLOG_PEER_ADDRESS, SYS_HERE(), network, 0);
        return false;
    }
    const u16 record =
        static_cast<u16>(db_read_field(nullptr, KMM_UDP_FIELD_SETTINGS, network, 0, 16, false,
                                       false));
    u8 address[4] = {};
    const u16 octets =
        db_read_array(nullptr, KMM_UDP_FIELD_PEER_ADDRESS, record, 4, DB_OUT_8, address, false);
    if (octets < 4) {
        evlog_record_input(KMM_UDP_EVLOG_PEER_ADDRESS, SYS_HERE(), record, octets);
        return false;
    }
    g.settings = record;
    g.peer_address = be32_get(address);
    g.peer_port =
        static_cast<u16>(db_read_field(nullptr, KMM_UDP_FIELD_PEER_PORT, record, 0, 16, false,
                                       false));
    u16 local = 0;
    if (db_field_element_count(nullptr, KMM_UDP_FIELD_LOCAL_PORT, record) == 0 ||
        db_read_array(nullptr, KMM_UDP_FIELD_LOCAL_PORT, record, 1, DB_OUT_16, &local, false) !=
            1) {
        evlog_record_input(KMM_UDP_EVLOG_LOCAL_PORT, SYS_HERE(), record, 0);
        local = 0;  // the stack chooses; the facility answers to the datagrams' source port
    }
    g.local_port = local;
    g.defaults = 0;
    return true;
}

void drop_queue(void) {
    if (g.crypto_busy != 0 && g.frame != nullptr) {
        // The cipher job still refers to the frame: it is freed when the job answers.
        g_orphan = g.frame;
    }
    while (g.count != 0) {
        const Item &item = g.items[g.read];
        if (item.kind == kKindReceived && item.unit != g_orphan) {
            wipe_and_free(item.unit);
        }
        pop();
    }
    g.frame = nullptr;
    g.crypto_busy = 0;
    g.mi_waiting = 0;
    g.read = g.write = 0;
}

}  // namespace

u32 kmm_udp_parse_header(const u8 *frame, u32 length, KmmUdpHeader *out) {
    if (frame == nullptr || length < KMM_UDP_HEADER_BYTES || frame[0] != 0) {
        return KMM_UDP_CODE_BAD_FRAME;
    }
    if (frame[1] != 0 && frame[1] != kOctet1Alt) {
        return KMM_UDP_CODE_BAD_OCTET_1;
    }
    out->algorithm_id = frame[2];
    out->key_id = be16_get(frame + 3);
    std::memcpy(out->mi, frame + 5, KMM_UDP_MI_BYTES - 1);
    out->mi[KMM_UDP_MI_BYTES - 1] = 0;
    return KMM_UDP_CODE_OK;
}

void kmm_udp_put_header(u8 *out14, const KmmUdpHeader *header) {
    out14[0] = 0;
    out14[1] = 0;
    out14[2] = header->algorithm_id;
    be16_put(out14 + 3, header->key_id);
    std::memcpy(out14 + 5, header->mi, KMM_UDP_MI_BYTES - 1);
    out14[13] = 0;
}

u32 kmm_udp_duplicate_crc(const u8 *data, u32 length) {
    return crc_crc32_msb(data, length < KMM_UDP_DUPLICATE_SPAN ? length
                                                                 : KMM_UDP_DUPLICATE_SPAN);
}

u32 kmm_udp_open(u32 task, KmmUdpOpenFn on_open, KmmUdpStatusFn on_status,
                 KmmUdpReceiveFn on_receive, KmmUdpErrorFn on_error, KmmUdpPortFn on_port,
                 u16 network_index) {
    if (g.state != KMM_UDP_CLOSED) {
        return 0;
    }
    if (network_index == KMM_UDP_DEFAULTS) {
        g.settings = 0xFFFF;
        g.peer_address = KMM_UDP_DEFAULT_PEER;
        g.peer_port = KMM_UDP_DEFAULT_PORT;
        g.local_port = KMM_UDP_DEFAULT_PORT;
        g.defaults = 1;
    } else {
        if (!read_settings(network_index)) {
            return 0;
        }
        if (on_port != nullptr) {
            on_port(g.peer_port);
        }
    }
    g.task = task;
    g.on_open = on_open;
    g.on_status = on_status;
    g.on_receive = on_receive;
    g.on_error = on_error;
    if (g.client == NET_CLIENT_NONE || !net_client_holds(g.client, &kCallbacks)) {
        g.client = net_client_register(&kCallbacks);
    }
    ++g.tag;
    g.state = KMM_UDP_OPENING;
    const NetOpenRequest r{g.client, g.tag, NET_SOCKET_UDP};
    net_socket_open(&r);
    return 1;
}

void kmm_udp_close(void) {
    if (g.state == KMM_UDP_CLOSED) {
        return;
    }
    if (g.socket != NET_SOCKET_NONE) {
        net_socket_close(g.socket);
    }
    drop_queue();
    if (g_link_timer_ready) {
        svcfw_timer_stop(&g_link_timer);
    }
    g.socket = NET_SOCKET_NONE;
    g.state = KMM_UDP_CLOSED;
    g.settings = 0xFFFF;
    g.on_open = nullptr;
    g.on_status = nullptr;
    g.on_receive = nullptr;
    g.peer_address = 0;
    g.peer_port = KMM_UDP_CLOSED_PORT;
    g.dup_length = 0;
    g.dup_crc = 0;
}

u8 kmm_udp_is_open(void) { return g.state == KMM_UDP_OPEN ? 1 : 0; }

void kmm_udp_send(ByteBuffer *unit, u32 word, const KeyRecord *key) {
    if (g.state != KMM_UDP_OPEN || unit == nullptr || g.count >= KMM_UDP_QUEUE) {
        evlog_record(KMM_UDP_EVLOG_SEND_REFUSED, SYS_HERE(), g.state, g.count);
        return;
    }
    enqueue(Item{kKindSend, unit, word, key});
}

void kmm_udp_release(ByteBuffer *unit) { wipe_and_free(unit); }

const KmmUdpCipherOps *kmm_udp_dsp_cipher(void) { return &kDspCipher; }

void kmm_udp_set_cipher_ops(const KmmUdpCipherOps *ops) { g_cipher = ops != nullptr ? *ops : kDspCipher; }

KmmUdpView kmm_udp_view(void) {
    return KmmUdpView{g.state,      g.socket,  g.peer_address, g.peer_port,
                      g.local_port, g.defaults, g.count,       g.crypto_busy};
}

void kmm_udp_reset_for_tests(void) {
    kmm_udp_close();
    drop_queue();
    g.client = NET_CLIENT_NONE;
    g.on_error = nullptr;
    g.dup_length = 0;
    g.dup_crc = 0;
    g_cipher = kDspCipher;
    g_mi_done = nullptr;
    g_mi_timer_ready = false;  // tests never leave the wait armed
    g_link_timer_ready = false;
    g_local_link = port0_local_address;
}

void kmm_udp_set_local_link(KmmUdpLocalLinkFn query) {
    g_local_link = query != nullptr ? query : port0_local_address;
}
