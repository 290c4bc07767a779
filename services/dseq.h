// services/dseq.h: the data-channel call sequencers. Each obtains data-channel access from the
// data request queue, runs its call through the transmit operation client, releases the access
// and reports one result message to the PERS task (0x1404 success, 0x1405 cancelled, 0x1406
// failed with a kind). The service sequencer serves the slot-1 procedures and can wait for the
// far end's call status, repeating the call when none comes; the direct sequencer serves the
// call offers and the other procedure slots and can build its call from the data-access state.
// An arbiter lets one of them run at a time: a second submit cancels the active run once and
// starts the pending one after the active run's result message.
//
// Calls: the PERS task; the queue's callbacks and the timers post deferred calls to it.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "services/txop.h"

struct DseqServiceStart {
    u32 request_id;
    u16 channel;
    u16 channel2;
    u32 code;
    u8 await_response;  // 1: after the start, wait for a call status and repeat without one
    u32 word;
    u32 retry_ms;
    u8 report_first;
    TxOpRequest call;
    const TxOpClientOps *client;
};
struct DseqDirectStart {
    u32 request_id;
    u16 rerequest_channel;  // 0xFFFF any
    u16 request_channel;    // 0xFFFF any
    u32 word;
    u32 build_mode;         // 0 data access only, 1 build from the data-access state, 2 the block
    u8 has_block;
    u32 delay_ms;
    TxOpRequest call;
};

// Result messages to PERS (host order; they never leave the radio).
constexpr MessageId DSEQ_MSG_SUCCESS = 0x1404;    // 32 bytes: the 24-byte result block at 8
constexpr MessageId DSEQ_MSG_CANCELLED = 0x1405;  // 12 bytes: the request id at 8
constexpr MessageId DSEQ_MSG_FAILED = 0x1406;     // 16 bytes: request id at 8, kind at 12
struct DseqResultBlock {
    u32 request_id;
    u8 status_received;
    u8 await_response;
    u8 pad[2];
    u8 status[16];
};
static_assert(sizeof(DseqResultBlock) == 24);
struct DseqSuccessMessage {
    TaskMessage head;
    DseqResultBlock block;
};
static_assert(sizeof(DseqSuccessMessage) == 32);
struct DseqFailedMessage {
    TaskMessage head;
    u32 request_id;
    u32 kind;
};
static_assert(sizeof(DseqFailedMessage) == 16);

void dseq_arbiter_init(void);
void dseq_submit_service(const DseqServiceStart *start);
void dseq_submit_direct(const DseqDirectStart *start);
u32 dseq_service_start(const DseqServiceStart *start);
u32 dseq_direct_start(const DseqDirectStart *start);
u32 dseq_service_cancel(void);
u32 dseq_direct_cancel(void);
u32 dseq_service_active(void);
u32 dseq_direct_active(void);
u32 dseq_service_active_with(u32 id);
u32 dseq_direct_active_with(u32 id);
u32 dseq_none_active(void);
u8 dseq_service_waiting_retry(void);
void dseq_service_clear_rerequest(void);
// The far end's call status (16 bytes) for the service sequencer's wait.
void dseq_service_status(const u8 *status);
// The direct sequencer's call block, given while it waits in build mode 2.
void dseq_direct_set_block(u32 delay_ms, const TxOpRequest *call);

// The transmit operation client's notices, fanned out to both sequencers.
void dseq_on_txop_started(void);
void dseq_on_txop_aborted(void);
void dseq_on_txop_result(u32 code);

// The kinds a result position gives.
u32 dseq_service_kind(u32 position);
u32 dseq_direct_kind(u32 position);

enum : s32 {
    DSEQ_EVLOG_UNEXPECTED = 7132,  // an event the sequencer's state does not take (state, event)
    DSEQ_EVLOG_RELEASE = 7133,     // the queue refused a release (state, id)
};

// For tests (PERS task).
u32 dseq_service_state(void);
u32 dseq_direct_state(void);
// The network's retry fields as the configuration would give them (0x11513, 0x11521, 0x11534
// seconds, 0x11535), for tests without one.
void dseq_set_config_for_tests(u32 await, u32 no_report, u32 delay_s, u32 retries);
void dseq_reset_for_tests(void);
