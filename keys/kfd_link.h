// keys/kfd_link.h: the key-fill device link, the KMM transport of kind 1. It answers the key-fill
// device's one-byte control frames, checks and unpacks KMM frames (decrypting encrypted ones with
// a keystream job) and hands the KMMs to the KMM transport, and packs the radio's outgoing KMMs
// into frames (keys/kfd_frame.h). The text link below it moves the frame's bytes and is driven
// with kfl_link_event (keys/kfl_link.h).
//
// Received KMMs: each is copied once into a buffer of its own, handed to the receive event and
// freed (wiped first) when the KMM transport releases it. A buffer the link still holds when the
// next frame arrives (a failed or pending decryption) is wiped and freed by the link.
//
// Sending: the sent event reports (message, 0) once the text link reports the frame sent
// (kfd_link_tx_done), or (message, status) when the frame could not be built or sent.
//
// Calls: the PERS task; kfd_send_kmm and kfd_release_rx from any task.
#pragma once
#include "keys/kfd_frame.h"
#include "platform/types.h"

struct ByteBuffer;
struct KeyRecord;

using KfdSentEvent = void (*)(ByteBuffer *message, u32 status);
using KfdReceiveEvent = void (*)(ByteBuffer *kmm, u32 link_address, const KeyRecord *key);

// 1 when the link was closed and is now open with these events; 0 when it was already open.
u8 kfd_link_open(KfdSentEvent sent, KfdReceiveEvent receive);

struct KfdSendRecord {
    ByteBuffer *message;
    u32 peer_rsi;
};
// Posts the frame build of the message (borrowed until its sent event) to the PERS task.
void kfd_send_kmm(const KfdSendRecord *record);
// Posts the release of a received KMM to the PERS task, where it is wiped and freed.
void kfd_release_rx(ByteBuffer **message);

// Towards the text link.
// Gives the port the frame and empties it (length 0).
void kfd_frame_get(KfdFrame **frame);
// 1, or 0 when a byte finds the frame full (the bytes before it are kept).
u8 kfd_frame_append(KfdFrame *frame, const u8 *bytes, u32 n);
const u8 *kfd_frame_tx_cursor(const KfdFrame *frame);
u16 kfd_frame_tx_remaining(const KfdFrame *frame);
void kfd_frame_tx_advance(KfdFrame *frame, u16 n);
// Bytes have arrived: a whole frame is handled, a partial KMM frame is left to grow.
void kfd_receive_frame(KfdFrame *frame);
// The text link has sent the outgoing KMM frame (status 0) or failed to (nonzero).
void kfd_link_tx_done(u32 status);

// The KMM transport's carrier of kind 1: sends through kfd_send_kmm, releases through
// kfd_release_rx.
struct KmmCarrier;
const KmmCarrier *kfd_link_carrier(void);

// Builds and sends the frame of a message (the PERS task's half of kfd_send_kmm).
void kfd_build_kmm_frame(const KfdSendRecord *record);

// For tests: the link closed, the frame empty, every held buffer freed.
void kfd_link_reset_for_tests(void);
// For tests: received KMM buffers not yet released.
u32 kfd_link_held_for_tests(void);

enum : s32 {
    KFD_EVLOG_EMPTY_FRAME = 8230,     // a frame of length 0 (0, 0)
    KFD_EVLOG_HELD_BUFFER = 8231,     // a new frame found a KMM still held (handed out, decrypting)
    KFD_EVLOG_BAD_FRAME = 8232,       // a refused frame (reason, length); reasons below
    KFD_EVLOG_DECRYPT = 8233,         // a failed decryption (status, 0)
    KFD_EVLOG_NO_EVENT = 8234,        // a link event without a receiver (which, 0)
    KFD_EVLOG_RELEASE = 8235,         // a release of a buffer the link did not hand out (0, 0)
    KFD_EVLOG_SEND = 8236,            // an outgoing KMM not sent (reason, bytes)
    KFD_EVLOG_TX_DONE = 8237,         // a sent report without a frame out (status, 0)
    KFD_EVLOG_CRC = 8238,             // a CRC mismatch (length, 0)
    KFD_EVLOG_NO_KEY = 8239,          // an encrypted frame naming an unknown key (algid, key id)
};
// Reasons of KFD_EVLOG_BAD_FRAME and KFD_EVLOG_SEND.
enum : u32 {
    KFD_BAD_OPCODE = 1,
    KFD_BAD_LENGTH = 2,   // L below the header or above what a frame holds
    KFD_BAD_TOO_LONG = 3,  // a KMM above 512 bytes
    KFD_BAD_NO_ROOM = 4,   // every receive slot in use
    KFD_SEND_NO_MESSAGE = 5,
    KFD_SEND_TOO_LONG = 6,
    KFD_SEND_BUSY = 7,     // a frame still out
};
