// net/kmm_udp.h: the key-management transport over UDP. Key management exchanges its messages
// (KMMs) with a key management facility as UDP datagrams: one socket of the network service
// layer, bound to a local port and aimed at one peer address and port; a 14-octet frame header
// in front of every KMM; encryption of outgoing and decryption of incoming KMMs through the cipher
// jobs when a key is named; a work queue of three items; suppression of a repeated datagram; and
// result callbacks to key management.
//
// Frame (the UDP payload), octets: 0 0x00; 1 0x00 (0x90 is accepted on receipt); 2 algorithm id
// (0x80 clear); 3-4 key id, big-endian (0 clear); 5-13 message indicator (zeros clear; the ninth
// octet is sent as 0 and ignored on receipt); 14.. the KMM, encrypted unless clear.
//
// States: 0 closed, 1 opening (socket asked), 2 waiting for the local link, 3 binding, 7 open.
// Sends are accepted only while open. The settings come from the configuration (the network's transport settings record) or,
// for network index 0xFFFF, from the built-in defaults: peer 192.168.0.2:49165, local port 49165.
// With the defaults a send's success is told at the sendto result; with configured settings
// when the link reports the datagram sent (the bearer's sent notice). With the defaults the socket
// is the local session's: it binds the local address of the link on port 0 (PPP), never any
// address; while that link is not up it waits (state 2, asking again every KMM_UDP_LINK_WAIT_MS)
// and binds once the link answers.
//
// Everything that arrives is network input: a frame that is too short, carries a bad header or
// names an unknown key is dropped with an event (rate-limited) and reported through the error
// callback; nothing in it stops the radio.
//
// Calls: the PERS task; the socket layer's events and the cipher completions post to it.
#pragma once
#include "platform/types.h"

struct ByteBuffer;
struct KeyRecord;

using KmmUdpOpenFn = void (*)(u32 ok);                  // 1 bound, 0 opening failed
using KmmUdpStatusFn = void (*)(u32 zero, u32 status);  // a send's outcome, 0 success
using KmmUdpReceiveFn = void (*)(ByteBuffer *unit, u32 zero, const KeyRecord *key);
using KmmUdpErrorFn = void (*)(u16 key_id, u8 algorithm_id, u32 code);
using KmmUdpPortFn = void (*)(u16 port);  // the port whose datagrams stay unencrypted

constexpr u16 KMM_UDP_DEFAULTS = 0xFFFF;            // network index of the built-in defaults
constexpr u32 KMM_UDP_DEFAULT_PEER = 0xC0A80002;    // 192.168.0.2
constexpr u16 KMM_UDP_DEFAULT_PORT = 49165;         // peer and local
constexpr u16 KMM_UDP_CLOSED_PORT = 64414;
constexpr u16 KMM_UDP_HEADER_BYTES = 14;
constexpr u32 KMM_UDP_MI_BYTES = 9;
constexpr u8 KMM_UDP_ALG_CLEAR = 0x80;
constexpr u32 KMM_UDP_QUEUE = 3;
constexpr u32 KMM_UDP_DUPLICATE_SPAN = 48;          // octets of a datagram the repeat check covers

enum : u32 {
    KMM_UDP_CLOSED = 0,
    KMM_UDP_OPENING = 1,
    KMM_UDP_LINK_WAIT = 2,
    KMM_UDP_BINDING = 3,
    KMM_UDP_OPEN = 7,
};
constexpr u32 KMM_UDP_LINK_WAIT_MS = 250;

// Error codes of a refused frame (error callback).
enum : u32 {
    KMM_UDP_CODE_OK = 0,
    KMM_UDP_CODE_BAD_FRAME = 1,  // first octet not 0, a frame shorter than its header, or a
                                 // decryption that failed otherwise
    KMM_UDP_CODE_NO_KEY = 2,
    KMM_UDP_CODE_CRYPTO_5 = 5,
    KMM_UDP_CODE_CRYPTO_9 = 9,
    KMM_UDP_CODE_BAD_OCTET_1 = 10,
};

// Configuration (database 1): the network's transport settings record (u16), and that record's
// peer address (4 octets, most significant first), peer port and local port.
constexpr u32 KMM_UDP_FIELD_SETTINGS = 0x1C826;
constexpr u32 KMM_UDP_FIELD_PEER_ADDRESS = 0x1E905;
constexpr u32 KMM_UDP_FIELD_PEER_PORT = 0x1E906;
constexpr u32 KMM_UDP_FIELD_LOCAL_PORT = 0x1E907;

// 0 when not closed, or when the configured settings cannot be used (recorded); else reads the
// settings, tells the port callback the peer port (configured settings only), registers the
// network client on first use, asks for a UDP socket: state 1, 1.
u32 kmm_udp_open(u32 task, KmmUdpOpenFn on_open, KmmUdpStatusFn on_status,
                 KmmUdpReceiveFn on_receive, KmmUdpErrorFn on_error, KmmUdpPortFn on_port,
                 u16 network_index);
// Any state to closed: the socket closed, the callbacks and the queue's sends forgotten.
void kmm_udp_close(void);
u8 kmm_udp_is_open(void);
// Queues a send of the unit's unread bytes (copied; the unit stays the caller's); key null for
// clear. Refused (recorded) when not open or when the queue is full.
void kmm_udp_send(ByteBuffer *unit, u32 word, const KeyRecord *key);
// Frees a unit that the receive callback was given.
void kmm_udp_release(ByteBuffer *unit);

// ---- the frame header, for the transport, tests and the fuzz target -------------------------
struct KmmUdpHeader {
    u8 algorithm_id;
    u16 key_id;
    u8 mi[KMM_UDP_MI_BYTES];
};
// 0 when the frame holds a usable header, else the refusal code (1 or 10).
u32 kmm_udp_parse_header(const u8 *frame, u32 length, KmmUdpHeader *out);
void kmm_udp_put_header(u8 *out14, const KmmUdpHeader *header);
// The repeat check's CRC-32 of the first up to 48 octets (polynomial 0x04C11DB7, MSB first,
// register from 0, result inverted).
u32 kmm_udp_duplicate_crc(const u8 *data, u32 length);

// ---- the cipher service ---------------------------------------------------------------------
// request_mi asks for 8 octets of message indicator and answers through done (in PERS);
// run_keystream applies the key stream of key (from the 8 MI octets) to length bytes of unit
// from start, in place, and answers done with the cipher status (in PERS); key_ids reads the
// record's algorithm and key ids; find_key looks a received frame's key up. Each starter answers
// 1 when submitted. The default is the DSP's word request and the cipher jobs' keystream machine.
struct KmmUdpCipherOps {
    u32 (*request_mi)(void (*done)(const u8 *mi8));
    u32 (*run_keystream)(const KeyRecord *key, ByteBuffer *unit, u16 start, u16 length,
                         const u8 *mi8, void (*done)(u16 status));
    void (*key_ids)(const KeyRecord *key, u8 *algorithm_id, u16 *key_id);
    const KeyRecord *(*find_key)(u8 algorithm_id, u16 key_id);
};
void kmm_udp_set_cipher_ops(const KmmUdpCipherOps *ops);  // null: the default
// The default, the DSP's: the word request {u16 8, u16 0} is sent from the CP task, where the
// link control asks for its indicators on the same word slot; while a word is in flight there the
// request waits (KMM_UDP_MI_WAIT_MS) and tries again.
const KmmUdpCipherOps *kmm_udp_dsp_cipher(void);
constexpr u32 KMM_UDP_MI_WAIT_MS = 20;

// ---- for tests ------------------------------------------------------------------------------
struct KmmUdpView {
    u32 state;
    u8 socket;
    u32 peer_address;
    u16 peer_port;
    u16 local_port;
    u8 defaults;
    u16 queued;
    u8 crypto_busy;
};
KmmUdpView kmm_udp_view(void);
void kmm_udp_reset_for_tests(void);  // closed, queue emptied (units freed), default cipher
// The local link's address (first octet in the top byte); false while the link is not up. The
// default asks the data client of port 0; tests on the IP stack's own test links set theirs
// (null: the default again; the reset restores it).
using KmmUdpLocalLinkFn = bool (*)(u32 *local);
void kmm_udp_set_local_link(KmmUdpLocalLinkFn query);

enum : s32 {
    KMM_UDP_EVLOG_LOCAL_PORT = 212,      // the local port could not be read (record, 0)
    KMM_UDP_EVLOG_BIND_FOREIGN = 237,    // a bind result for another socket (socket, own)
    KMM_UDP_EVLOG_BIND_FAILED = 238,     // the bind failed (result, port)
    KMM_UDP_EVLOG_BIND_STATE = 259,      // a bind result outside state 3 (state, socket)
    KMM_UDP_EVLOG_SENDTO_FOREIGN = 279,  // a sendto result for another socket (socket, own)
    KMM_UDP_EVLOG_SENDTO_STATE = 299,    // a sendto result outside state 7 (state, socket)
    KMM_UDP_EVLOG_NOTICE = 320,          // a sent notice foreign or while not open (socket, state)
    KMM_UDP_EVLOG_RX_FOREIGN = 361,      // a datagram on another socket (socket, own)
    KMM_UDP_EVLOG_RX_BUFFER = 406,       // a datagram that could not be taken over (length, 0)
    KMM_UDP_EVLOG_RX_CLOSED = 418,       // a datagram while not open (state, length)
    KMM_UDP_EVLOG_NO_ERROR_FN = 636,     // a refused frame without error callback (code, algid)
    KMM_UDP_EVLOG_SEND_REFUSED = 443,    // a send while not open or with the queue full
                                         // (state, queued)
    KMM_UDP_EVLOG_PEER_ADDRESS = 701,    // a settings record with a short peer address
                                         // (record, octets): the open is refused
    KMM_UDP_EVLOG_FRAME = 1881,          // a refused frame (code, length)
    KMM_UDP_EVLOG_RX_DROPPED = 1882,     // a datagram not from the peer, empty, or the queue full
                                         // (address, length)
    KMM_UDP_EVLOG_OPEN_FAILED = 1883,    // the socket could not be opened (result, tag)
    KMM_UDP_EVLOG_CIPHER = 1884,         // a send's cipher step failed (step, status)
    KMM_UDP_EVLOG_BUFFER = 1885,         // a frame could not be built (length, 0)
    KMM_UDP_EVLOG_LINK_WAIT = 1886,      // the local session waits for the local link (socket,
                                         // port)
};
