// p25sig/rx/p25rx.h: the received data-unit dispatcher and its decoders.
//
// Call control's DSP receive interface reports each data unit's network identifier (NAC, DUID)
// and then each block it was asked for. The dispatcher classifies the unit, keeps the fields of
// P25ChannelState that describe what is being received, decides whether the blocks are wanted,
// hands each block to its decoder (voice header and link control, trunking signalling blocks,
// packet data), raises receive-result events through the protocol-mode manager (mode 1) and
// ends every unit, on every path, by asking for the next one exactly once (p25rx_start_unit).
// Decoded signalling leaves as receive-result event 5 with a SignallingMessage.
//
// Calls: the CP task only.
#pragma once
#include "callctl/p25_receivers.h"  // RxBlockRecord
#include "callctl/p25rx_events.h"   // P25UnitReport
#include "p25sig/rx/sig_msg.h"
#include "platform/types.h"

// Block classes asked of the DSP.
enum : u16 {
    P25RX_CLASS_HDU = 0,
    P25RX_CLASS_LDU1 = 1,
    P25RX_CLASS_LDU2 = 2,
    P25RX_CLASS_TDULC = 3,
    P25RX_CLASS_DATA_HEADER = 4,
    P25RX_CLASS_UNCONFIRMED = 5,
    P25RX_CLASS_CONFIRMED = 6,
    P25RX_CLASS_TSBK = 7,
    P25RX_CLASS_END = 8,
};

// Receive-result events (sess_mode_event with mode 1).
enum : u32 {
    P25RX_EV_TRAFFIC_VOICE = 3,
    P25RX_EV_VOICE_LC = 4,
    P25RX_EV_MESSAGE = 5,
    P25RX_EV_AIR_LOG = 6,
    P25RX_EV_CRYPTO_PARAMS = 9,
    P25RX_EV_CRYPTO_END = 10,
};
constexpr u32 P25RX_MODE = 1;

// The argument of event 6 (a unit or block for the air-interface log) is call control's
// P25UnitReport (callctl/p25rx_events.h), direction 0.

// The packet-data collection buffer (a trunking control packet spread over a data header and
// its blocks).
constexpr u32 P25RX_PACKET_BYTES = 700;
struct P25RxPacket {
    u16 nac;
    u16 format;
    u16 count;       // octets collected
    u16 to_come;     // blocks still to come
    u8 collecting;
    u8 octets[P25RX_PACKET_BYTES];
};

// Raises a receive-result event (sess_mode_event with mode 1).
void p25rx_raise(u32 event, uintptr_t argument);

// Entries of the DSP receive interface.
void p25rx_dispatch_unit(u16 nac, u16 duid);
void p25rx_handle_block(const RxBlockRecord *block);

// Where the dispatcher's requests go: call control's DSP receive interface (dsp_rx_start,
// dsp_rx_block_req) unless replaced; the fuzz target and the benchmark play the DSP themselves.
struct P25RxRequestOps {
    void (*start)(u16 value, u8 trunked);
    void (*block)(u16 block_class, u16 deliver, u16 last);
};
void p25rx_set_request_ops(const P25RxRequestOps &ops);  // null operations: the interface's

void p25rx_start_unit(void);
void p25rx_request_blocks(u16 block_class, u16 deliver, u16 last);
void p25rx_reset_unit_state(void);
// The look-up of the loaded channel's call group: the first request after the receive path's
// reset (p25rx_reset_unit_state) hands the channel to the sink, which posts it to the PERS task
// where the channel's group is resolved; later requests do nothing until the next reset. Without
// a sink nothing is handed on. CP task.
using P25RxGroupLookupSink = void (*)(u16 channel);
void p25rx_set_group_lookup_sink(P25RxGroupLookupSink sink);
void p25rx_request_group_lookup(void);
void p25rx_clear_lc_marker(void);
// Receive-result event 6: a unit received or sent goes to the serial data interface as a unit
// report while the interface is active (kind: the unit's direction; values: NAC and DUID).
void p25rx_report_to_sdi(const P25UnitReport *unit);
// The link-control defaults of P25ChannelState: the received talkgroup, link-control value and
// algorithm id to 0xFFFF (none), the received source and target units to 0.
void p25rx_reset_lc_defaults(void);
// Conventional mode control's receive stop: the data-unit layer's receive timer.
void p25rx_stop_rx_timer(void);
u16 p25rx_get_lsd(void);
void p25rx_handle_tsbk(const u8 *block);
// Whether octets 10 and 11 of a trunking block or data header are the CRC-16 of octets 0 to 9.
bool p25rx_block_crc_ok(const u8 *block);

// The link-control record the voice handler keeps between words.
struct P25LcRecord {
    u32 source_id;
    u32 target_id;
    u16 talkgroup;
    u8 emergency;
};
enum : u32 { P25LC_FORM_VOICE = 0, P25LC_FORM_TERMINATOR = 1 };

// The decoders.
void tsbk_decode_osp(u16 nac, const u8 *block);        // 12 octets, CRC already checked
// The message tsbk_decode_osp posts; false for a key it does not know.
bool tsbk_build_osp(u16 nac, const u8 *block, SignallingMessage *message);
void tsbk_decode_mbt(const P25RxPacket *packet);
// The packet's CRC-32 over its data octets (after the header, without the last four), and the
// message tsbk_decode_mbt posts (false: nothing is posted).
bool tsbk_mbt_crc_ok(const P25RxPacket *packet);
bool tsbk_build_mbt(const P25RxPacket *packet, SignallingMessage *message);
void p25rx_decode_link_control(const u8 *lc, P25LcRecord *record, u32 form);
const P25LcRecord *p25rx_lc_record(void);
// The key of the message held for an extension word (SIG_KEY_LC_NONE: none).
u32 p25rx_lc_saved_key(void);

// Event lines (aux1, aux2).
enum : s32 {
    P25RX_EVLOG_MBT_SHORT = 6010,    // a trunking packet too short for its key (key, octets)
    P25RX_EVLOG_MBT_OVERFLOW = 6011, // blocks beyond the packet buffer dropped (count, to come)
};

// For tests: the dispatcher's module state back to its start.
void p25rx_reset_for_tests(void);
const P25RxPacket *p25rx_packet_for_tests(void);
