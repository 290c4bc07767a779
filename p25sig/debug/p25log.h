// p25sig/debug/p25log.h: the air-interface debug log's hooks in the receive path. Each writes a
// short line on the command console when its monitor mode and filter class allow it.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

// Kinds of p25log_block.
enum : u32 {
    P25LOG_VHDR = 0, P25LOG_LDU1 = 1, P25LOG_LDU2 = 2, P25LOG_ETRM = 3,
    P25LOG_DHDR = 4, P25LOG_CDAT = 5, P25LOG_UDAT = 6, P25LOG_TSBK = 7,
};

// Each line goes to the console as an intermediate reply tagged 201. Monitor modes: 1 text lines,
// 2 mode 1 with every stream start shown (the console's port also goes to its fastest rate), 3 the DSP receive interface, 4 compact records (test
// personality only: it also opens the audio for traffic not addressed to the radio; each use is
// recorded, elsewhere refused), 8 multi-block packets, 9 the logical link control.
constexpr u32 P25LOG_LINE_TAG = 201;
void p25log_set_monitor_mode(u32 mode);
// 1 when a monitor mode is set, else whether the link-control override is on.
u32 p25log_is_monitor_active(void);
u32 p25log_get_monitor_mode(void);
u32 p25log_is_llc_mode(void);
// Control-channel broadcasts (monitor mode 5, when the outbound TSBK table logs the opcode):
// "IDEN_UP ID(%u) Base RX(%lu) TX(%lu) S(%hu) LCH(%hu)", "NET_STS_BCST WACNID(%lx) SYSID(%x)",
// "RFSS_STS_BCST LRA(%x) SYS(%x) RF(%x) Site(%x) CId(%u) CNum(%u)".
struct IdenData;
void p25log_iden_up(u32 opcode, u8 identifier, const IdenData &entry);
void p25log_net_status(u32 wacn, u32 system);
void p25log_rfss_status(u32 lra, u32 system, u32 rfss, u32 site, u32 channel_id, u32 channel_number);
// The channel identifiers of the current site's system, one line each for those known:
// "ID(%02u) Base RX(%lu) TX(%lu) Spacing(%u) LCH(%hu)" (LCH: slots per carrier).
void p25log_iden_table(void);
enum : s32 {
    P25LOG_EVLOG_MODE4 = 6251,          // monitor mode 4 selected (test personality)
    P25LOG_EVLOG_MODE4_REFUSED = 6252,  // monitor mode 4 asked outside the test personality
};
// Back to monitor mode 0 with the default filter and tables (the P25 layer's start).
void p25log_reset(void);
void p25log_block(u32 kind, u16 duid, const u8 *octets);
void p25log_decode_fail(u16 duid);
void p25log_stream_start(u16 duid);
void p25log_unknown_duid(u16 duid);
void p25log_dhdr_crc_fail(void);
void p25log_tsbk_crc_fail(void);
void p25log_mbt_blocks(u32 count);
void p25log_mbt_trunking_data(void);
void p25log_audio_mute(u32 unmute, u32 value);
// The channel type of a received call (monitor modes 1 and 3): 1 "CHANNEL TYPE ANALOG", 2
// "CHANNEL TYPE APCO", another "CHANNEL TYPE UNKNOWN".
void p25log_channel_type(u32 type);
// The receive status: "RS(%2x)" with the receiver's activity (monitor modes 1 and 3),
// "PREAMBLE DETECTED" and "SS(%2x)" with the last status symbol (monitor mode 1).
void p25log_rs(u32 value);
void p25log_preamble(void);
void p25log_status_symbol(u32 value);
// Conventional mode control: "APCO RX TRANSITION TIMER EXPIRED" (monitor mode 1) and "RxStop"
// (monitor mode 3).
void p25log_rx_transition_expired(void);
void p25log_log_rxstop(void);
// The traffic channel followed and the receive frequency set (monitor mode 1, class 13):
// "TCH (%u)", "SET RX FREQ (%lu)".
void p25log_traffic_channel(u32 number);
void p25log_rx_freq(u32 hz);
// A P25 channel configuration applied (any monitor mode, class 13): "CONFIG CHANNEL (%x) (%x)"
// with the loaded configuration's channel word and its network type.
void p25log_config_channel(void);
// The console's port to its fastest rate (rate code 7) for a log that writes many lines: 0 when
// the console has no port.
u32 p25log_console_rate_fast(void);
// The DSP receive interface (monitor mode 3): "RxStartReq hdl(%u)", "RxStartCnf rslt(%u)",
// "RxStartCnf HandleMismatch exp(%u) rxd(%u)", "RxCancelReq hdl(%u)", "RxBlockReq blk(%u)
// hdl(%u)", "RxBlockCnf rslt(%u)".
void p25log_rx_start_req(u32 handle);
void p25log_rx_start_cnf(u32 result);
void p25log_rx_start_mismatch(u32 expected, u32 received);
void p25log_rx_cancel_req(u32 handle);
void p25log_rx_block_req(u32 block, u32 handle);
void p25log_rx_block_cnf(u32 result);
// The same lines by call control's event number (callctl/p25sig_ops.h P25SIG_DSP_RX_*).
void p25log_dsp_rx(u32 event, u32 a, u32 b);
// A capture record to the serial data interface while it runs: kind 2 plus (the record's
// direction byte is non-zero) for direction 2, else that byte; the time; the record's two values,
// its length and octets (at most the report's 23).
struct P25UnitReport;
void p25log_sdi_capture(u32 direction, const P25UnitReport *record);
// The logical link control (monitor mode 9): a received PDU's header ("Type(%u) Llid(%08lu)
// hrdSap(%u) blocks(%u)") and a whole received message, dumped ten octets a line after "LLC
// SapId(%u) fifoSize(%u)". The message stays the caller's.
struct ByteBuffer;
void p25log_llc_pdu(u32 type, u32 llid, u32 sap, u32 blocks);
void p25log_llc_fifo(ByteBuffer *buffer, u32 sap);

// For tests: the lines the hooks would have written, counted by hook.
struct P25LogView {
    u32 blocks;
    u32 last_block_kind;
    u32 decode_fails;
    u32 stream_starts;
    u32 unknown_duids;
    u32 last_unknown_duid;
    u32 dhdr_crc_fails;
    u32 tsbk_crc_fails;
    u32 mbt_blocks;
    u32 mbt_trunking_data;
    u32 mute_lines;
    u32 channel_type_lines;
    u32 last_channel_type;
    u32 rs_lines;
    u32 last_rs;
    u32 preamble_lines;
    u32 status_symbol_lines;
    u32 last_status_symbol;
    u32 rx_transition_lines;
    u32 rxstop_lines;
    u32 channel_info_lines;
    u32 dsp_lines;
    u32 captures;
    u32 llc_pdu_lines;
    u32 llc_fifo_dumps;
    u32 last_llc_sap;
    u32 resets;
};
P25LogView &p25log_view(void);
