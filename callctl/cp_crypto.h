// callctl/cp_crypto.h: the traffic key of P25 calls. The secure selection of the PERS task
// (message 0x1861) sets the encryption mode and the transmit key; the P25 layer's key events
// (callctl/p25rx_events.h: 7/8 transmit key selection and release, 9/10 receive key selection and
// release) pick the key of each direction and load it into the DSP with a request block (command
// 105, radio_hw/dsp_req.h: kind 1 transmit, 0 receive). What was chosen goes to the PERS task as
// crypto status 0x0C4C.
//
// Key bytes leave the key store only into the 82-byte request block, which is wiped once the
// DSP request service has taken its copy; the status and the event log carry storage location
// numbers, algorithm ids and key ids only.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

enum : MessageId {
    CP_MSG_TRAFFIC_CRYPTO = 0x1861,   // from the PERS task: services/ids_secure.h's layout
    CP_MSG_CRYPTO_RECHECK = 0x105B,   // to the CP task itself, 60 ms after a re-check start
    PERS_MSG_CRYPTO_STATUS = 0x0C4C,  // to the PERS task
};

constexpr u32 CP_CRYPTO_RECHECK_MS = 60;

// Encryption modes.
enum : u32 { CP_CRYPTO_CLEAR = 0, CP_CRYPTO_SECURE = 1, CP_CRYPTO_SECOND = 2 };

// Kinds of the crypto status.
enum : u32 { CP_CRYPTO_STATUS_RX = 1, CP_CRYPTO_STATUS_TX = 2, CP_CRYPTO_STATUS_RELEASED = 3 };
constexpr u16 CP_CRYPTO_NO_RX_KEY = 0xFFFF;  // status 1's value when no usable key was found

// Crypto status 0x0C4C to the PERS task: 16 bytes, host order like the other task messages.
struct CpCryptoStatusMsg {
    TaskMessage head;
    u32 kind;   // 8
    u16 value;  // 12
    u16 pad;
};
static_assert(sizeof(CpCryptoStatusMsg) == 16 && offsetof(CpCryptoStatusMsg, kind) == 8 &&
              offsetof(CpCryptoStatusMsg, value) == 12);

// The traffic crypto settings (the payload of 0x1861 as call control reads it). The completion
// is called once with 1 when the transmit key is in the DSP (or at once in clear mode), with 0
// when transmission cannot be encrypted as asked.
struct CpTrafficCrypto {
    u16 key_id;
    u32 mode;
    void (*done)(u32 ok);
    u32 word_a;  // the selected talkgroup: a receive key of the selection qualifies for it
    u32 word_b;  // 1: the receive key must be the selected one (with the network's key-id check)
    u8 slot;     // nonzero: the key is the second key, not the transmit key
    u8 option;   // nonzero: any key qualifies for reception
};

void cp_set_traffic_crypto(const CpTrafficCrypto &settings);
// 0x1861 as the PERS task sends it: key id at 8, status at 12 (the mode: 0 clear, 1 key present,
// 2 key missing or all keys), the transmit key's status at 16 (word B), the group at 20 (word A).
// No completion travels in the message. A message shorter than 32 bytes is recorded and dropped.
void cp_traffic_crypto_message(const TaskMessage *message);

void cp_post_crypto_status(u32 kind, u16 value);
// (Re)starts the 60 ms timer whose expiry sends 0x105B (one byte 0) to the CP task.
void cp_start_crypto_recheck(void);

// The key events.
void cp_crypto_select_tx(void);
void cp_crypto_release_tx(void);
void cp_crypto_select_rx(void);
void cp_crypto_release_rx(void);

// Event lines (aux1, aux2).
enum : s32 {
    CP_CRYPTO_EVLOG_SHORT = 5131,       // a 0x1861 shorter than its layout (length, 0)
    CP_CRYPTO_EVLOG_NO_TX_KEY = 5132,   // secure mode without a usable transmit key (mode, 0)
};

// For tests.
struct CpCryptoView {
    u32 mode;
    u8 load_pending;
    u8 secure_changed;
    u8 use_key_id;
    u8 option;
    u32 word_a;
    u16 tx_sln, second_sln, rx_sln;  // storage locations of the chosen records (0 none)
    bool block_clear;                // the state's request block holds nothing
};
CpCryptoView cp_crypto_view(void);
void cp_crypto_reset(void);
