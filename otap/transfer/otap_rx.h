// otap/transfer/otap_rx.h: the file transfer engine's receive side: offers (PUT_FILE), broadcast
// data blocks into "ru/t/%08X.prt", the hole map persisted in "ru/t/%08X.map" so that a transfer
// resumes after a restart, HoleList answers to polls after a random delay, the check of the
// finished file (header and data CRC-32), the rename into "ru/t/%08X.dat", Done and Abort.
//
// Calls: the FS_CLIENT task (task 3); otap_rx_set_paused also from task 10 under the scheduler
// lock.
#pragma once
#include "platform/types.h"

struct OtapAddress;
struct OtapBuffer;

constexpr u32 OTAP_RX_MAX_TRANSFERS = 10;
constexpr u32 OTAP_RX_PENDING_SLOTS = 10;
constexpr u32 OTAP_RX_MIN_FILE_BYTES = 18;
// The largest map one progress record can hold; larger offers are refused.
constexpr u32 OTAP_RX_MAX_BLOCKS = 524064;
constexpr u32 OTAP_RX_RETRY_MS = 500;

// Reasons of an Abort the receive side sends.
enum : u8 {
    OTAP_RX_ABORT_INACTIVE = 0,
    OTAP_RX_ABORT_FILE = 1,
    OTAP_RX_ABORT_BUSY = 2,
    OTAP_RX_ABORT_PRESENT = 3,
    OTAP_RX_ABORT_BAD_FILE = 4,
    OTAP_RX_ABORT_NOT_ACCEPTED = 5,
};

// Transfer events of the receive side.
enum : u32 {
    OTAP_EV_RX_CREATED = 10,
    OTAP_EV_RX_BLOCK = 11,
    OTAP_EV_RX_OFFER = 12,
    OTAP_EV_RX_HOLELIST = 13,
    OTAP_EV_RX_DONE = 14,
    OTAP_EV_RX_ABORT = 15,
    OTAP_EV_RX_RECEIVED = 16,
    OTAP_EV_RX_DESTROYED_DONE = 17,
    OTAP_EV_RX_DESTROYED_FAILED = 18,
};

// An addressed datagram (only PUT_FILE is acted on) or a broadcast one (data and Abort).
void otap_rx_handle_pdu(const OtapAddress *source, const OtapBuffer *datagram, u32 accepted);
void otap_rx_abort_all(void);
void otap_rx_set_paused(u8 paused);
u8 otap_rx_paused(void);
int otap_rx_exists(u32 sufi);
u32 otap_rx_count(void);

// Figures for tests and the benchmark.
struct OtapRxCounters {
    u32 blocks_accepted;
    u32 blocks_dropped;      // bad length or number, paused, duplicate, slots full
    u32 foreign_data;        // data from a sender that is not the offer's source
    u32 block_writes;        // file-system writes of blocks
    u32 progress_writes;     // file-system writes of the progress record
};
OtapRxCounters otap_rx_counters(void);
