// p25sig/debug/p25log.cpp
#include "p25sig/debug/p25log.h"

#include <cstdio>
#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "callctl/chan_record.h"
#include "callctl/cp_chanstate.h"
#include "callctl/p25rx_events.h"
#include "callctl/p25sig_ops.h"
#include "console/cmdarg.h"
#include "console/console.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "p25sig/debug/p25log_tsbk.h"
#include "p25sig/debug/p25ovr.h"
#include "p25sig/trunking/cc_hunt.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "p25sig/trunking/trunk_iden.h"
#include "ports/port.h"
#include "radio_hw/rf_level.h"
#include "runtime/bootargs.h"
#include "runtime/timer.h"
#include "serial/sdi.h"

namespace {

P25LogView g_view;

struct Log {
    u32 mode;
    u8 monitor_enabled;  // mode 2: every stream start and unknown unit is written
    u32 last_duid;
    u16 sequence;        // compact records
} g;

// Classes of the filter. The hooks look at the mode first: with the log off they read nothing
// (the filter and the tables are read from NV on their first use).
enum : u32 {
    C_VOICE = 1, C_DATA = 2, C_TSBK = 3, C_ETRM = 4, C_STRM = 5, C_FAIL = 6, C_TIME = 7,
    C_UPLINK = 8, C_NAC = 9, C_DIGSIG = 10, C_MUTE = 12, C_CHANNEL = 13,
};

bool on(u32 klass) { return p25log_filter_on(klass) != 0; }
bool mode_is(u32 m) { return g.mode == m; }

// The line prefix: the time (class 7), then for the data-unit lines of mode 1 the receive status
// (class 8) and the NAC (class 9).
int prefix(char *out, size_t size, bool unit_line) {
    int at = 0;
    if (on(C_TIME)) {
        at += std::snprintf(out + at, size - static_cast<size_t>(at), "(%08lx) ",
                            static_cast<unsigned long>(sys_time_ms() & 0xFFFFFFFFu));
    }
    if (unit_line && mode_is(1)) {
        if (on(C_UPLINK)) {
            at += std::snprintf(out + at, size - static_cast<size_t>(at), "SS(%02x) ",
                                static_cast<unsigned>(p25rx_last_rx_status() & 0xFFu));
        }
        if (on(C_NAC)) {
            at += std::snprintf(out + at, size - static_cast<size_t>(at), "NAC(%03x) ",
                                static_cast<unsigned>(cp_chanstate_get()->rx_nac));
        }
    }
    return at;
}

void write(const char *text, bool unit_line = false) {
    char line[200];
    const int at = prefix(line, sizeof line, unit_line);
    std::snprintf(line + at, sizeof line - static_cast<size_t>(at), "%s", text);
    cmdarg_reply_text(P25LOG_LINE_TAG, line);
}

// A compact record (mode 4): the direction digit, the type byte and the body.
void compact(u32 direction, u32 type, const char *body) {
    char line[200];
    int at = std::snprintf(line, sizeof line, "#");
    if (on(C_TIME)) {
        at += std::snprintf(line + at, sizeof line - static_cast<size_t>(at), "%08lx",
                            static_cast<unsigned long>(sys_time_ms() & 0xFFFFFFFFu));
    }
    at += std::snprintf(line + at, sizeof line - static_cast<size_t>(at), "%04x%01x",
                        static_cast<unsigned>(g.sequence++), static_cast<unsigned>(direction & 0xFu));
    if (on(C_NAC)) {
        at += std::snprintf(line + at, sizeof line - static_cast<size_t>(at), "%03x",
                            static_cast<unsigned>(cp_chanstate_get()->rx_nac));
    }
    at += std::snprintf(line + at, sizeof line - static_cast<size_t>(at), "%02x%s",
                        static_cast<unsigned>(type & 0xFFu), body);
    if (on(C_DIGSIG)) {
        const u16 strength = static_cast<u16>(0u - rf_get_rssi_cached());
        std::snprintf(line + at, sizeof line - static_cast<size_t>(at), "%04x%04x%04x",
                      static_cast<unsigned>(strength), static_cast<unsigned>(p25rx_get_dsp_metric_b()),
                      static_cast<unsigned>(p25rx_quality_value(9999)));
    }
    cmdarg_reply_text(P25LOG_LINE_TAG, line);
}

u32 unit_direction(void) { return p25ovr_uplink_selected() != 0 ? 1 : 0; }
u32 failure_direction(void) { return p25ovr_uplink_selected() != 0 ? 0 : 1; }

void fail(const char *line, const char *compact_text, u32 extra_mode = 1) {
    if (g.mode == 0 || !on(C_FAIL)) {
        return;
    }
    if (mode_is(1) || mode_is(extra_mode)) {
        write(line, true);
    } else if (mode_is(4)) {
        compact(failure_direction(), 0xFF, compact_text);
    }
}

struct BlockKind {
    const char *name;
    u32 octets;
    u32 klass;
};
constexpr BlockKind kBlocks[] = {
    {"VHDR", 15, C_VOICE}, {"LDU1", 9, C_VOICE}, {"LDU2", 12, C_VOICE}, {"ETRM", 9, C_ETRM},
    {"DHDR", 12, C_DATA},  {"CDAT", 18, C_DATA}, {"UDAT", 12, C_DATA},  {"TSBK", 12, C_TSBK},
};

}  // namespace

void p25log_set_monitor_mode(u32 mode) {
    if (mode == 4) {
        // Opens the audio for traffic not addressed to the radio: a test aid of the test
        // personality only, each use recorded.
        if (sys_boot_mode_char() != '%') {
            evlog_record(P25LOG_EVLOG_MODE4_REFUSED, SYS_HERE(), mode, 0);
            return;
        }
        evlog_record(P25LOG_EVLOG_MODE4, SYS_HERE(), mode, 0);
        cp_chanstate_modify()->audio_open_mode = 2;
    }
    if (mode == 2) {
        (void)p25log_console_rate_fast();
        g.monitor_enabled = 1;
        mode = 1;
    }
    g.mode = mode;
    (void)p25log_filter_on(1);  // the stored filter and tables are read now
    (void)p25log_osp_logged(0);
    if (cp_chanstate_get()->network_type == P25_NET_TRUNKED && cc_hunt_get_state() == HUNT_UNINITIALISED) {
        cc_hunt_restart();
    }
}
u32 p25log_get_monitor_mode(void) { return g.mode; }
u32 p25log_is_monitor_active(void) { return g.mode != 0 ? 1 : p25ovr_is_on(); }
u32 p25log_is_llc_mode(void) { return mode_is(9) ? 1 : 0; }

void p25log_block(u32 kind, u16 duid, const u8 *octets) {
    ++g_view.blocks;
    g_view.last_block_kind = kind;
    g.last_duid = duid;
    if (kind >= sizeof kBlocks / sizeof kBlocks[0] || octets == nullptr) {
        return;
    }
    const BlockKind &b = kBlocks[kind];
    if ((!mode_is(1) && !mode_is(4)) || !on(b.klass)) {
        return;
    }
    if (kind == P25LOG_TSBK) {
        const u32 op = octets[0] & 0x3Fu;
        if ((p25ovr_uplink_selected() != 0 ? p25log_isp_logged(op) : p25log_osp_logged(op)) == 0) {
            return;
        }
    }
    char text[100];
    if (mode_is(1)) {
        int at = std::snprintf(text, sizeof text, "%s", b.name);
        for (u32 i = 0; i < b.octets; ++i) {
            at += std::snprintf(text + at, sizeof text - static_cast<size_t>(at), " %02x", octets[i]);
        }
        write(text, true);
    } else if (mode_is(4)) {
        int at = 0;
        text[0] = '\0';
        for (u32 i = 0; i < b.octets; ++i) {
            at += std::snprintf(text + at, sizeof text - static_cast<size_t>(at), "%02x", octets[i]);
        }
        compact(unit_direction(), duid, text);
    }
}
void p25log_decode_fail(u16 duid) {
    ++g_view.decode_fails;
    char line[48];
    char rec[48];
    std::snprintf(line, sizeof line, "DUID(%02x) BLOCK DECODE FAIL", static_cast<unsigned>(duid));
    std::snprintf(rec, sizeof rec, "ERR:BLOCK DECODE FAIL, DUID:%02x", static_cast<unsigned>(duid));
    fail(line, rec);
}
void p25log_stream_start(u16 duid) {
    ++g_view.stream_starts;
    const bool changed = duid != g.last_duid || g.monitor_enabled != 0;
    g.last_duid = duid;
    if (!changed || (!mode_is(1) && !mode_is(4)) || !on(C_STRM)) {
        return;
    }
    if (mode_is(1)) {
        write("STRM", true);
    } else if (mode_is(4)) {
        compact(unit_direction(), duid, "");
    }
}
void p25log_unknown_duid(u16 duid) {
    ++g_view.unknown_duids;
    g_view.last_unknown_duid = duid;
    const bool changed = duid != g.last_duid || g.monitor_enabled != 0;
    g.last_duid = duid;
    if (!changed || g.mode == 0) {
        return;
    }
    char line[48];
    char rec[48];
    std::snprintf(line, sizeof line, "UNKNOWN DUID (%u)", static_cast<unsigned>(duid));
    std::snprintf(rec, sizeof rec, "ERR:UNKNOWN DUID %02x", static_cast<unsigned>(duid));
    fail(line, rec);
}
void p25log_dhdr_crc_fail(void) {
    ++g_view.dhdr_crc_fails;
    fail("DHDR CRC FAIL", "ERR:DHDR CRC FAIL", 8);
}
void p25log_tsbk_crc_fail(void) {
    ++g_view.tsbk_crc_fails;
    fail("TSBK CRC FAIL", "ERR:TSBK CRC FAIL");
}
void p25log_mbt_blocks(u32 count) {
    ++g_view.mbt_blocks;
    if (mode_is(8)) {
        char line[32];
        std::snprintf(line, sizeof line, "MBTSBK blks(%u)", static_cast<unsigned>(count));
        write(line);
    }
}
void p25log_mbt_trunking_data(void) {
    ++g_view.mbt_trunking_data;
    if (mode_is(8)) {
        write("MBTSBK TRK DATA");
    }
}
void p25log_audio_mute(u32 unmute, u32 value) {
    ++g_view.mute_lines;
    if (mode_is(1) && on(C_MUTE)) {
        char line[32];
        std::snprintf(line, sizeof line, "%s %d", unmute != 0 ? "UNMUTE" : "MUTE", static_cast<int>(value));
        write(line);
    }
}
void p25log_channel_type(u32 type) {
    ++g_view.channel_type_lines;
    g_view.last_channel_type = type;
    if ((mode_is(1) || mode_is(3)) && on(C_CHANNEL)) {
        write(type == 1 ? "CHANNEL TYPE ANALOG" : type == 2 ? "CHANNEL TYPE APCO" : "CHANNEL TYPE UNKNOWN");
    }
}
void p25log_rs(u32 value) {
    ++g_view.rs_lines;
    g_view.last_rs = value;
    if ((mode_is(1) || mode_is(3)) && on(C_DIGSIG)) {
        char line[16];
        std::snprintf(line, sizeof line, "RS(%2x)", static_cast<unsigned>(value & 0xFFu));
        write(line);
    }
}
void p25log_preamble(void) {
    ++g_view.preamble_lines;
    if (mode_is(1) && on(C_DIGSIG)) {
        write("PREAMBLE DETECTED");
    }
}
void p25log_status_symbol(u32 value) {
    ++g_view.status_symbol_lines;
    g_view.last_status_symbol = value;
    if (mode_is(1) && on(C_UPLINK)) {
        char line[16];
        std::snprintf(line, sizeof line, "SS(%2x)", static_cast<unsigned>(value & 0xFFu));
        write(line);
    }
}
void p25log_rx_transition_expired(void) {
    ++g_view.rx_transition_lines;
    if (mode_is(1) && on(C_CHANNEL)) {
        write("APCO RX TRANSITION TIMER EXPIRED");
    }
}
void p25log_log_rxstop(void) {
    ++g_view.rxstop_lines;
    if (mode_is(3)) {
        write("RxStop");
    }
}
void p25log_traffic_channel(u32 number) {
    ++g_view.channel_info_lines;
    if (mode_is(1) && on(C_CHANNEL)) {
        char line[24];
        std::snprintf(line, sizeof line, "TCH (%u)", static_cast<unsigned>(number));
        write(line);
    }
}
void p25log_rx_freq(u32 hz) {
    ++g_view.channel_info_lines;
    if (mode_is(1) && on(C_CHANNEL)) {
        char line[32];
        std::snprintf(line, sizeof line, "SET RX FREQ (%lu)", static_cast<unsigned long>(hz));
        write(line);
    }
}
void p25log_config_channel(void) {
    ++g_view.channel_info_lines;
    if (g.mode != 0 && on(C_CHANNEL)) {
        char line[48];
        std::snprintf(line, sizeof line, "CONFIG CHANNEL (%x) (%x)", static_cast<unsigned>(cp_get_chan_channel()),
                      static_cast<unsigned>(cp_get_chan_config()->network_type));
        write(line);
    }
}

u32 p25log_console_rate_fast(void) {
    PortHandle *port = con_get_port();
    if (port == nullptr) {
        return 0;
    }
    PortConfig config{};
    port_get_config(port, &config);
    config.baud_code = 7;
    port_set_config(port, &config);
    return 1;
}

namespace {
void dsp_line(const char *format, u32 a, u32 b = 0) {
    ++g_view.dsp_lines;
    if (mode_is(3)) {
        char line[64];
        std::snprintf(line, sizeof line, format, static_cast<unsigned>(a), static_cast<unsigned>(b));
        write(line);
    }
}
}  // namespace

void p25log_rx_start_req(u32 handle) { dsp_line("RxStartReq hdl(%u)", handle); }
void p25log_rx_start_cnf(u32 result) { dsp_line("RxStartCnf rslt(%u)", result); }
void p25log_rx_start_mismatch(u32 expected, u32 received) {
    dsp_line("RxStartCnf HandleMismatch exp(%u) rxd(%u)", expected, received);
}
void p25log_rx_cancel_req(u32 handle) { dsp_line("RxCancelReq hdl(%u)", handle); }
void p25log_rx_block_req(u32 block, u32 handle) { dsp_line("RxBlockReq blk(%u) hdl(%u)", block, handle); }
void p25log_rx_block_cnf(u32 result) { dsp_line("RxBlockCnf rslt(%u)", result); }

void p25log_dsp_rx(u32 event, u32 a, u32 b) {
    switch (event) {
    case P25SIG_DSP_RX_START_REQ: p25log_rx_start_req(a); break;
    case P25SIG_DSP_RX_START_CNF: p25log_rx_start_cnf(a); break;
    case P25SIG_DSP_RX_HANDLE_MISMATCH: p25log_rx_start_mismatch(a, b); break;
    case P25SIG_DSP_RX_CANCEL_REQ: p25log_rx_cancel_req(a); break;
    case P25SIG_DSP_RX_BLOCK_REQ: p25log_rx_block_req(a, b); break;
    case P25SIG_DSP_RX_BLOCK_CNF: p25log_rx_block_cnf(a); break;
    default: break;
    }
}

void p25log_sdi_capture(u32 direction, const P25UnitReport *record) {
    if (record == nullptr || sdi_is_active() == 0) {
        return;
    }
    ++g_view.captures;
    UzcReport r{};
    r.kind = static_cast<u8>(direction == 2 ? 2u + (record->direction != 0 ? 1u : 0u) : record->direction);
    r.time_ms = static_cast<u32>(sys_time_ms());
    r.value1 = record->nac;
    r.value2 = record->duid;
    const u32 n = record->octets != nullptr ? (record->count < SDI_UZC_DATA_MAX ? record->count : SDI_UZC_DATA_MAX) : 0;
    r.count = static_cast<u8>(n);
    if (n != 0) {
        std::memcpy(r.data, record->octets, n);
    }
    sdi_post_uzc_report(&r);
}

void p25log_llc_pdu(u32 type, u32 llid, u32 sap, u32 blocks) {
    ++g_view.llc_pdu_lines;
    g_view.last_llc_sap = sap;
    if (mode_is(9)) {
        char line[80];
        std::snprintf(line, sizeof line, "Type(%u) Llid(%08lu) hrdSap(%u) blocks(%u)",
                      static_cast<unsigned>(type), static_cast<unsigned long>(llid),
                      static_cast<unsigned>(sap), static_cast<unsigned>(blocks));
        write(line);
    }
}
void p25log_llc_fifo(ByteBuffer *buffer, u32 sap) {
    ++g_view.llc_fifo_dumps;
    g_view.last_llc_sap = sap;
    if (!mode_is(9) || buffer == nullptr) {
        return;
    }
    u8 bytes[100] = {};
    // The unread bytes are shown without being taken: the message stays the caller's.
    const u32 size = buffer->unread;
    const u32 shown = bbuf_peek(buffer, buffer->read_pos, bytes, static_cast<u16>(size < sizeof bytes ? size : sizeof bytes));
    char line[80];
    std::snprintf(line, sizeof line, "LLC SapId(%u) fifoSize(%u)", static_cast<unsigned>(sap),
                  static_cast<unsigned>(size));
    write(line);
    const u32 tens = size / 10;
    const u32 rows = (tens < 10 ? tens : 10) + 1;
    for (u32 r = 0; r < rows; ++r) {
        int at = std::snprintf(line, sizeof line, "#");
        for (u32 i = 0; i < 10; ++i) {
            const u32 k = r * 10 + i;
            at += std::snprintf(line + at, sizeof line - static_cast<size_t>(at), " %02x",
                                k < shown ? bytes[k] : 0);
        }
        std::snprintf(line + at, sizeof line - static_cast<size_t>(at), " ");
        cmdarg_reply_text(P25LOG_LINE_TAG, line);
    }
    if (tens > 9) {
        cmdarg_reply_text(P25LOG_LINE_TAG, "# ... ");
    }
    cmdarg_reply_text(P25LOG_LINE_TAG, " ");
}

namespace {
bool broadcast_logged(u32 opcode) { return mode_is(5) && p25log_osp_logged(opcode & 0x3Fu) != 0; }
}  // namespace

void p25log_iden_up(u32 opcode, u8 identifier, const IdenData &d) {
    if (!broadcast_logged(opcode)) {
        return;
    }
    char line[100];
    std::snprintf(line, sizeof line, "IDEN_UP ID(%u) Base RX(%lu) TX(%lu) S(%hu) LCH(%hu)",
                  static_cast<unsigned>(identifier), static_cast<unsigned long>(d.downlink_base_hz),
                  static_cast<unsigned long>(d.uplink_base_hz), static_cast<unsigned short>(d.spacing_hz),
                  static_cast<unsigned short>(d.slots));
    write(line);
}
void p25log_net_status(u32 wacn, u32 system) {
    if (!broadcast_logged(0x3B)) {
        return;
    }
    char line[64];
    std::snprintf(line, sizeof line, "NET_STS_BCST WACNID(%lx) SYSID(%x)", static_cast<unsigned long>(wacn),
                  static_cast<unsigned>(system));
    write(line);
}
void p25log_rfss_status(u32 lra, u32 system, u32 rfss, u32 site, u32 channel_id, u32 channel_number) {
    if (!broadcast_logged(0x3A)) {
        return;
    }
    char line[96];
    std::snprintf(line, sizeof line, "RFSS_STS_BCST LRA(%x) SYS(%x) RF(%x) Site(%x) CId(%u) CNum(%u)",
                  static_cast<unsigned>(lra), static_cast<unsigned>(system), static_cast<unsigned>(rfss),
                  static_cast<unsigned>(site), static_cast<unsigned>(channel_id),
                  static_cast<unsigned>(channel_number));
    write(line);
}

void p25log_iden_table(void) {
    const P25ChannelState *s = cp_chanstate_get();
    for (u8 id = 0; id < 16; ++id) {
        IdenData d{};
        if (iden_lookup(&d, id, s->site_system_id, s->site_wacn) == 0) {
            continue;
        }
        char line[96];
        // The channel count is the logical channels per carrier: its slots.
        std::snprintf(line, sizeof line, "ID(%02u) Base RX(%lu) TX(%lu) Spacing(%u) LCH(%hu)",
                      static_cast<unsigned>(id), static_cast<unsigned long>(d.downlink_base_hz),
                      static_cast<unsigned long>(d.uplink_base_hz), static_cast<unsigned>(d.spacing_hz),
                      static_cast<unsigned short>(d.slots));
        cmdarg_reply_text(P25LOG_LINE_TAG, line);
    }
}

// At the P25 layer's start: monitor mode 0, the link-control override off; the stored filter,
// tables and the override's required state are read again on their next use.
void p25log_reset(void) {
    ++g_view.resets;
    g = Log{};
    p25log_tsbk_reset_for_tests();
    p25ovr_reset();
}

P25LogView &p25log_view(void) { return g_view; }
