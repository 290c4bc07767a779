// callctl/cp_tx.h: the P25 transmit engine of the conventional mode, its test settings and the
// transmit statistics.
//
// The engine turns one granted transmission into the data units the DSP sends (HDU, LDU1 and
// LDU2 alternating, TDU, TSBK, PDU header and data blocks): it builds each unit's content, hands
// it to the DSP transmit interface (callctl/dsp_rxtx.h), follows the interface's confirmations,
// retries a failed unit and ends the transmission. Units are numbered by the engine's own kinds
// (CpTxUnit); each goes out with its DUID (platform/regs/dsp_p25.h).
//
// Guards (kept fatal: they stand for the DSP going silent):
//   unit timer   2000 ms from each unit handed over; expiry is fatal
//   retries      a sixth failed DSP transmission of the same unit in a row is fatal
//   stop timer   1500 ms for the DSP to confirm an engine stop; expiry returns to receive
//
// Statistics (NV item 12, 24 bytes, big-endian u32 each): enabled flag, TSBK count, group call
// count, unit-to-unit call count, data packet count, restart count. Counters stop at 0xFFFFFFFF;
// a disabled record counts nothing. Counting changes the copy in memory; the item is written at
// most once every CP_STATS_WRITE_MS (the first change starts the wait) and at power-down
// (cp_stats_flush), so a busy channel does not wear the flash. Enable, disable and reset are
// written at once.
//
// Calls: the CP task only, except cp_tx_periodic_send (any task: it posts to CP) and
// cp_stats_read (any task: a copy of the record).
#pragma once
#include <cstddef>

#include "platform/types.h"
#include "callctl/cp_conv_sm.h"
#include "callctl/sess_mode.h"
#include "runtime/message.h"

// The engine's unit kinds.
enum CpTxUnit : u16 {
    CP_TX_HDU = 0,
    CP_TX_LDU1 = 1,
    CP_TX_LDU2 = 2,
    CP_TX_TDU = 3,
    CP_TX_PDU_HEADER = 4,
    CP_TX_BLOCK_CONFIRMED = 5,
    CP_TX_BLOCK_UNCONFIRMED = 6,
    CP_TX_TSBK = 7,
    CP_TX_NONE = 8,
};
u16 cp_tx_duid_of(u16 kind, u16 current);  // the DUID a kind is sent with (kinds 5, 6: current)

// Queue types of cp_tx_start (the transmission request's type).
enum : u32 {
    CP_TXQ_TSBK = 1,
    CP_TXQ_GROUP = 2,
    CP_TXQ_UNIT = 3,
    CP_TXQ_PHONE = 4,
    CP_TXQ_PATTERN = 5,
    CP_TXQ_PACKET_CONFIRMED = 6,
    CP_TXQ_PACKET = 7,
};

// Call kinds (P25ChannelState.current_call_kind).
enum : u32 {
    CP_CALL_GROUP = 1,
    CP_CALL_UNIT = 2,
    CP_CALL_TSBK = 3,
    CP_CALL_PACKET_5 = 5,
    CP_CALL_PACKET_CONFIRMED = 6,
    CP_CALL_PACKET_7 = 7,
    CP_CALL_PHONE = 8,
    CP_CALL_PATTERN = 9,
};

// The requests of the queue's slots (ConvVoiceRequest, ConvVoicePayload, ConvTsbkRequest,
// ConvPacketRequest) are those of the call-control machines (callctl/cp_conv_sm.h).
constexpr u32 CP_TX_TSBK_WORDS = 18;
constexpr u32 CP_TX_TSBK_OCTETS_MAX = 12;
constexpr u32 CP_TX_PDU_HEADER_MAX = 12;
constexpr u32 CP_TX_BLOCK_DATA_MAX = 702;
using CpTxTsbkCallback = void (*)(u32 result);

// CP message 0x185A (40 bytes), the outbound request queue's single block: the octet count at 8,
// an option word at 10, the octets as 16-bit elements (host order, the octet in the low byte) from
// 12, the request's tx_flag byte at 36 and the emergency byte at 37. The CRC is recomputed only
// for exactly ten octets. A count above CP_TX_TSBK_OCTETS_MAX does not fit and is refused. The two completion
// callbacks are the same for every request: the system's wiring sets them
// (cp_tx_set_tsbk_callbacks).
constexpr MessageId CP_MSG_TSBK_REQUEST = 0x185A;
constexpr MessageId CP_MSG_INJECT_LC = 0x185B;   // 11 link-control octets from byte 8
constexpr u32 CP_TX_LC_OCTETS = 11;
struct CpTsbkRequestMsg {
    TaskMessage head;
    u16 count;        // 8
    u16 option;       // 10
    u16 octets[12];   // 12
    u8 tx_flag;       // 36
    u8 emergency;     // 37
    u8 pad38[2];
};
static_assert(sizeof(CpTsbkRequestMsg) == 40 && offsetof(CpTsbkRequestMsg, count) == 8 &&
              offsetof(CpTsbkRequestMsg, octets) == 12 && offsetof(CpTsbkRequestMsg, tx_flag) == 36 &&
              offsetof(CpTsbkRequestMsg, emergency) == 37);

// The periodic link-control record (the mode's send_periodic operation).
struct CpTxPeriodicRecord {
    u8 flags;           // bit 0: explicit manufacturer identifier
    u8 first_opcode;
    u8 next_opcode;
    u8 mfid;
    u8 length;          // payload bytes, at most twice the fragment capacity
    u8 payload[15];
    u16 trailer;
};

// A transmitted unit as the unit observers see it (the record lives only for the call). The mode
// manager's event 6 carries the unit as a P25UnitReport (callctl/p25rx_events.h) of direction 1.
struct CpTxUnitRecord {
    u16 kind;
    u16 nac;
    u16 duid;
    u8 length;
    u16 words[18];      // the unit's octets, one per word
};
using CpTxUnitObserver = void (*)(const CpTxUnitRecord *unit);
enum : u32 { CP_TX_OBS_TSBK = 0, CP_TX_OBS_HDU = 1, CP_TX_OBS_LDU1 = 2, CP_TX_OBS_LDU2 = 3 };
u32 cp_tx_observer_register(u32 slot, CpTxUnitObserver fn);  // 1 installed (or already), 0 taken
void cp_tx_observer_unregister(u32 slot);

// The engine.
void cp_tx_init(void);
void cp_tx_request(const SessTxRecord *record);   // the mode's tx_start operation
void cp_tx_periodic_send(const void *item);       // the mode's send_periodic (a CpTxPeriodicRecord)
void cp_tx_start(const void *payload, u32 type);  // the transmission machine: the channel is granted
void cp_tx_stop(void);
void cp_tx_on_started(u32 flag);                  // the DSP started (1: stop after this unit)
void cp_tx_on_block_request(void);                // the DSP wants the next unit
void cp_tx_on_ended(u32 status);                  // 1 normal, 2 failed, 3 ended by request
// Conventional mode control's view of the engine.
void cp_tx_clear_pending_mode(void);
u8 cp_tx_take_restore_analogue(void);             // the restore-analogue flag, cleared

// CP message handlers and console settings.
void cp_tx_tsbk_request(const TaskMessage *message);
// Any task: stops the single block in flight (a one-byte deferred call with value 1 to the CP
// task; other values do nothing). A block still waiting in the transmit queue is withdrawn; one
// already handed to the transmission goes out. Either way the block's one report still follows.
void cp_isp_stop(const u8 *value);
void cp_tx_set_tsbk_callbacks(CpTxTsbkCallback on_success, CpTxTsbkCallback on_failure);
void cp_tx_inject_lc(const u8 *octets11);         // test personality only, recorded
void cp_set_tx_limit(u32 enable, u32 count);
void cp_set_mode3_option(u32 flag, u32 count);
void cp_set_hold_option(u32 flag, u32 count);
void cp_set_default_mode(u32 kind);
u16 cp_get_lsd(void);
void cp_set_lsd(u16 value);
// The console's DSP symbol window option (flag 0: off, value 0) and the 11-byte transmit-test
// block; call control keeps both for the test procedures that read them.
struct CpSymbolWindow {
    u32 flag;
    u32 value;
};
void cp_set_dsp_symbol_window(u32 flag, u32 value);
CpSymbolWindow cp_get_dsp_symbol_window(void);
constexpr u32 CP_TX_TEST_BLOCK_BYTES = 11;
void cp_set_test_block(const u8 *block);
const u8 *cp_get_test_block(void);
// Any task: the console's one-byte option, posted to the CP task, which keeps it.
void cp_post_option_byte(u8 value);
u8 cp_option_byte(void);
u16 cp_chanstate_talkgroup(void);
u32 cp_tx_get_pd_flag(void);
void cp_tx_set_pd_flag(u32 value);

// Statistics.
constexpr u32 CP_STATS_NV_ITEM = 12;
constexpr u32 CP_STATS_BYTES = 24;
constexpr u32 CP_STATS_WRITE_MS = 10000;
struct CpStats {
    u32 enabled;
    u32 tsbk;
    u32 group;
    u32 unit;
    u32 packet;
    u32 restart;
};
void cp_stats_enable(void);
void cp_stats_disable(void);
CpStats cp_stats_read(void);
void cp_stats_reset(void);
void cp_stats_count_tsbk(void);
void cp_stats_count_group(void);
void cp_stats_count_unit(void);
void cp_stats_count_packet(void);
void cp_stats_count_restart(void);
void cp_stats_flush(void);            // a pending change is written now (power-down)
void cp_stats_encode(const CpStats &s, u8 *out24);
CpStats cp_stats_decode(const u8 *in24);
u32 cp_stats_writes(void);            // item-12 writes since start (for tests and the console)

// The engine's state for tests and the console.
struct CpTxView {
    u8 active;
    u16 next_unit;
    u16 pending_unit;
    u16 default_unit;
    u16 duid;
    u32 call_kind;
    u8 retries;
    u32 voice_frames;
    u32 lc_state;
    u32 injected_state;
    u32 periodic_state;
    bool unit_timer_running;
    bool stop_timer_running;
};
CpTxView cp_tx_view(void);

enum : s32 {
    CP_TX_EVLOG_KIND = 3520,          // a unit kind without a DUID (kind, 0)
    CP_TX_EVLOG_NO_PAYLOAD = 3521,    // a start without payload (type, 0)
    CP_TX_EVLOG_CALL_KIND = 3522,     // a voice unit for a call kind that has none (kind, unit)
    CP_TX_EVLOG_TSBK_LONG = 3523,     // a TSBK request of more octets than the record holds (count, 0)
    CP_TX_EVLOG_INJECT_REFUSED = 3524,// an injected link control outside the test personality (0, 0)
    CP_TX_EVLOG_INJECT = 3525,        // an injected link control taken (octet 0, octet 1)
    CP_TX_EVLOG_PERIODIC = 3526,      // a periodic record offered in state 2 or 3 (state, 0)
    CP_TX_EVLOG_FRAGMENT = 3527,      // the second fragment failed: an HDU is sent (state, 0)
    CP_TX_EVLOG_TSBK_REFUSED = 3528,  // a TSBK request refused (opcode, link state)
    CP_TX_EVLOG_STATS_WRITE = 3529,   // the statistics could not be written (0, 0)
};
enum : u32 {
    CP_TX_FATAL_UNIT_TIMER = 0x3530,  // aux: the unit kind
    CP_TX_FATAL_RETRIES = 0x3531,     // aux: the unit kind
    CP_TX_FATAL_PERIODIC = 0x3532,    // aux: the payload length
};

// For tests: the engine and statistics back to their state before cp_tx_init, timers deleted.
void cp_tx_reset_for_tests(void);
