// sim/air/air.h: the P25 air around the radio: channels keyed by frequency, what plays on them,
// the DSP's receive side served from them, what the radio transmits captured, the conventional
// repeater, and the air log.
//
// Where it runs: in the boot's child process, beside the device models, as hardware events on the
// kernel's virtual clock, so a run is deterministic. The supervisor builds it afresh at every boot
// from a scenario file (sim/air/scenarios/*.air) and installs it into the DSP model
// (dsp_model_set_air) and the RF model's listener.
//
// What it models is what the DSP hands the host: a unit's NID and its blocks, the activity
// reports, the signal level. No modem and no vocoder.
//
// Channels: a channel is heard when its frequency lies within AIR_TUNE_TOLERANCE_HZ of the
// receive frequency the RF model tunes (or of the test's override). Each has a carrier, a level in
// tenths of a dBm, a NAC and a queue of units; units queued back to back form one burst, which
// carries the carrier. On the tuned channel, while the DSP program runs and the transmitter is
// off the air, a burst gives opcode 47 (preamble) at its start, 43 (valid sync) with its first
// unit's NID and 46 (sync lost) at its end; each payload is one word 0. A receiver that starts
// listening in the middle of a burst (tuned there, its reception started again after command
// 98 ended it, its transmitter off the air again) acquires it afresh: the burst's next unit gives
// 47 and 43 as a first unit would.
//
// Receive service: command 96 waits for a unit on the tuned channel: the one on the air whose NID
// has come and that was not yet handed out, else the next one; it is answered with opcode 23
// {handle, 0, NAC, DUID}. Command 97 hands out the unit's next block as opcode 24 {result, nine
// words}, two octets a word; a block asked for with the discard flag, or one past the unit's last,
// is answered with result 12 (not delivered). Command 98 ends the wait with opcode 25 {0}.
// One-shot faults apply to the next unit or block handed out: results 12 and 13, a wrong NAC, an
// unknown DUID, a bad CRC (one bit of the block's last octet flipped).
//
// Transmit capture: while the RF model reports the transmitter on the air, each unit the DSP's
// transmitter sends (the DSP model's transmit listener: a block of command 100, or the TDU of a
// start with DUID 3) is recorded with the transmit frequency and its time on the air, and decoded
// by air_describe. The repeater whose input is the transmit frequency echoes each captured unit on
// its output, from the time it went on the air, when its echo is on.
//
// Calls: everything but check_command, log_lines and the read commands from the kernel's
// context (a scenario thread, a hardware event, khost_post); those three from any thread.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"
#include "sim/air/air_encode.h"

namespace sim::air {

constexpr u32 AIR_TUNE_TOLERANCE_HZ = 500;
constexpr s16 AIR_DEFAULT_RSSI = -700;  // tenths of a dBm
constexpr u64 AIR_NID_NS = 10'000'000;  // from a unit's start until its NID is decoded

// ---- life -------------------------------------------------------------------------------------

// Clears the air and runs the scenario's lines (below); false with the first bad line's number and
// reason in error, the lines before it run.
bool load(std::string_view text, std::string *error);
bool load_file(const std::string &path, std::string *error);
// The repository's scenario folder (sim/air/scenarios) and its default.air.
std::string scenario_dir(void);
std::string default_scenario(void);
// Installs the air into the DSP model and the RF model (after the board's models are attached).
void attach(void);
void detach(void);
void set_log_file(const std::string &path);  // empty: memory only
// The size the log's file is kept to (LINE_LOG_FILE_BYTES): a test that reads a long run's whole
// log from its file raises it.
void set_log_limit(size_t bytes);
// The files the read commands "trace" and "tuning" show: the DSP model's trace and the RF
// model's tuning log of this board.
void set_read_files(const std::string &dsp_trace, const std::string &tuning_log);

// ---- commands: the scenario's lines and the control endpoint's --------------------------------
//
//   channel HZ [rssi TENTHS] [nac N]          add or change a channel (HZ: Hz, or MHz with a dot)
//   carrier HZ on|off                         an unmodulated carrier (no units)
//   analog HZ [level TENTHS] [ctcss HZ] [dcs OCTAL] [carrier on|off]
//                                             an analogue carrier: its level, CTCSS tone (e.g.
//                                             100.0; 0 none) and DCS code (e.g. 023; 0 none)
//   repeater in HZ out HZ [nac N] [echo on|off]
//   play call tg=G src=S for N s|ms [on HZ] [nac N] [emergency] [lsd=HEX] [tdulc]
//             [algid=N kid=N]                 an encrypted call's header (algorithm, key id)
//   play tsbk HEX [HEX [HEX]] [on HZ]        octets 0-9 of each TSBK; the CRC is added
//   play mbt HEX [on HZ]                      header octets 0-9, then the data; CRCs added
//   play pdu HEX [on HZ]                      an unconfirmed outbound data unit: the SAP, the
//                                             LLID (3 octets), then the data; CRCs added
//   inject lost|fail|nac|duid|crc             a one-shot receive fault
//   tune HZ                                   the receive frequency override (0: the RF model's)
//   withhold OPCODE / release OPCODE          the DSP model never sends / sends again an opcode
//   at MS <command>                           runs the command MS ms after the air was loaded
//   log [N]                                   read: the last N lines of the air log (20)
//   captures                                  read: every captured unit, one line each
//   channels                                  read: each channel's state
//   site add|silence|loss|rssi ...            the trunked sites' control channels (site.h)
//   sndcp accept|reject|mute|send ...         the SNDCP network side on the sites' data channels
//                                             (sndcp_net.h)
//   trace [N] / tuning [N]                    read: the last N lines of the DSP trace or the RF
//                                             tuning log (20)
// Numbers are decimal or 0x hexadecimal. A '#' starts a comment.

// Checks a line without running it: "" when it is valid, else the reason.
std::string check_command(std::string_view line);
// Runs a line; false with the reason in reply, else the read command's lines in reply (empty for
// the others).
bool command(std::string_view line, std::string *reply);
// Whether the line is one of the read commands (they run on any thread, not on the kernel).
bool is_read_command(std::string_view line);

// ---- channels and content ---------------------------------------------------------------------

void channel(u32 hz, s16 rssi_tenths, u16 nac);
void carrier(u32 hz, bool on);
// An analogue channel's changes; each logs one line.
struct AirAnalog {
    bool set_level = false;
    s16 level = AIR_DEFAULT_RSSI;
    bool set_ctcss = false;
    u16 ctcss_dhz = 0;
    bool set_dcs = false;
    u16 dcs_code = 0;
    bool set_carrier = false;
    bool carrier = false;
};
void analog(u32 hz, const AirAnalog &a);
// Queues units on the channel at hz (added when missing): they start at at_ns or at the end of
// what is queued there, whichever is later, back to back.
void play(u32 hz, std::vector<AirUnit> units, u64 at_ns = 0);

struct AirCall {
    u16 talkgroup = 1;
    u32 source = 1;
    u32 duration_ms = 1000;  // voice frames: one LDU each 180 ms, at least one LDU1 and one LDU2
    u16 nac = 0;             // 0: the channel's
    u16 lsd = 0;
    bool emergency = false;
    bool tdulc = false;      // end with a TDULC (call termination) in place of a TDU
    u8 algid = 0x80;         // the voice header's and LDU2s' algorithm id (0x80: clear)
    u16 key_id = 0;
};
// HDU, LDU1/LDU2 alternating, TDU. Returns the units as queued.
std::vector<AirUnit> call_units(const AirCall &call, u16 nac);

enum class AirFault : u8 { LOST, FAIL, WRONG_NAC, UNKNOWN_DUID, BAD_CRC };
void inject(AirFault fault);

void set_tuned_override(u32 hz);  // 0: the RF model's receive frequency
u32 tuned_hz(void);               // 0: nothing tuned
// For tests without the RF section's images: the transmitter counts as on the air at hz (0: the
// RF model says).
void set_transmit_override(u32 hz);

struct AirRepeater {
    u32 input_hz = 0;   // what the radio transmits on
    u32 output_hz = 0;  // what the radio hears
    u16 nac = 0;
    bool echo = true;   // talk-back: the captured units play again on the output
};
void repeater(const AirRepeater &r);

// ---- records ----------------------------------------------------------------------------------

struct AirCapture {
    u64 time_ns;
    u32 hz;
    u16 nac;
    u16 duid;
    std::vector<u8> octets;  // the unit's octets (none for a TDU)
    std::string text;        // air_describe
};
const std::vector<AirCapture> &captures(void);
// A unit another radio sent (its capture, from the air it runs in): on a repeater's input it
// is talked back on the output as the radio's own would be; a TSDU goes to the site whose
// uplink it is on; any other plays on its frequency. Never before now; logged as "remote".
void play_remote(const AirCapture &unit);
// Two radios on one air: every AIR_NID_NS of the kernel's clock the air hands the units it
// captured since the last barrier to the other radio's air over fd (a stream socket) and waits
// for that air's units of the same quantum, which play (play_remote) one quantum after their time.
// Neither clock passes a barrier before the other reaches it. A closed peer or a malformed frame
// ends the bus with a log line ("bus closed", "bus bad frame"); the caller keeps the fd.
// Frame: u32 length, then per unit u64 time, u32 hz, u16 nac, u16 duid, u16 octet count,
// octets (big-endian).
void bus_attach(int fd);
void bus_detach(void);
// The air that runs the trunked sites for both radios: what its sites play on their control and
// traffic channels crosses the bus as well (flag 0x8000 on the DUID; the octets are the unit's
// time on the air, u32 ns, then each block's class, length and octets) and plays on the other
// air as it plays here, and each site repeats the voice units a radio sends on its traffic
// channel's uplink on the traffic channel. The other air runs no sites: its radio's requests
// reach these sites as its captures. Off at every load.
void bus_carry_sites(bool on);

// The air log: one line per unit played, handed out or captured, and per activity report and
// fault: "<s.us> <what>". The log file holds every line; the memory copy log_lines returns holds
// at least the most recent AIR_LOG_KEPT_LINES (a control channel of hours does not fill memory).
constexpr size_t AIR_LOG_KEPT_LINES = 100'000;
std::vector<std::string> log_lines(void);
// Adds a line of the air's own to the log (the sites' answers).
void log_note(const std::string &text);

}  // namespace sim::air
