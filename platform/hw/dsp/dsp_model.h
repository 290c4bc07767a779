// platform/hw/dsp/dsp_model.h: the DSP behind the host port (platform/regs/dsp_hostport.h).
//
// What it does:
// - Download: while the download is open, words written to the data register fill a FIFO of 255
//   words (its fill in status bits 31-24). While the run line (board control bit 9) is set the
//   boot code drains it, one word per DSP_MODEL_DRAIN_NS; once the FIFO is empty with the run
//   line set the whole image counts as taken and status bit 2 comes. The handshake block (seven
//   fill words and the end word, then control 2) is echoed as one frame; control 8 runs the
//   program.
// - Frames: the host writes eight words and control 2; the model takes the frame at once (status
//   bit 2 stays set). Frames for the host are presented one at a time: status bit 1 and a rising
//   edge on interrupt 13; the next one follows DSP_MODEL_PACE_NS after the host read the eighth
//   word of the one before.
// - Messages: requests are reassembled from pieces; each request is recorded and, when its
//   result length is non-zero or an argument is "out", answered with exactly one reply after the
//   reply delay (40 ms by default). The commands' behaviours (start-up, request service,
//   diagnostics, job queue, receive and transmit interface) add unsolicited messages after the
//   reply, each opcode's record of exactly its size.
// - A status read that waits on the download (FIFO filling or draining, bit 2 not yet come)
//   consumes CPU time up to the next change or hardware event, so a polling host sees time pass.
// - Trace: one line per message (virtual time, direction, name, decoded fields; key loads show
//   lengths only), kept in memory and, when a file is set, appended to it.
//
// Calls: registers from the simulated processor; attach after kernel_init; the test API from
// the controller or a test thread.
#pragma once
#include <array>
#include <bitset>
#include <string>
#include <vector>

#include "platform/types.h"

constexpr u64 DSP_MODEL_DRAIN_NS = 1'000;           // one download word
constexpr u64 DSP_MODEL_PACE_NS = 20'000;           // between two frames to the host
constexpr u64 DSP_MODEL_REPLY_DELAY_NS = 40'000'000;
// The monitors' status reads (commands 94 and 95) are answered from the host-port interrupt, at
// once, not by the DSP's main loop: a burst's refill asked for while one is outstanding still
// goes out within its word.
constexpr u64 DSP_MODEL_STATUS_REPLY_NS = 1'000'000;
constexpr u64 DSP_MODEL_LATE_REPLY_NS = 70'000'000; // more than five 10 ms ticks
constexpr u64 DSP_MODEL_UNSOL_GAP_NS = 1'000'000;   // unsolicited messages after a reply

// The fault knobs; all off after attach.
struct DspModelKnobs {
    // Download.
    bool fifo_never_drains = false;
    bool ready_never_comes = false;
    bool wrong_echo = false;
    // Replies.
    u64 reply_delay_ns = DSP_MODEL_REPLY_DELAY_NS;
    bool late_reply = false;        // the next reply comes after DSP_MODEL_LATE_REPLY_NS
    bool unexpected_reply = false;  // the next request that expects none gets one
    bool second_reply = false;      // the next reply is sent twice
    bool empty_reply = false;       // the next reply is a message of 0 bytes
    std::bitset<170> withhold_reply;   // requests of these commands are never answered
    std::bitset<107> withhold_opcode;  // unsolicited messages of these opcodes are never sent
    std::bitset<107> late_opcode;      // unsolicited messages of these opcodes come late_ns later
    u64 late_ns = DSP_MODEL_LATE_REPLY_NS;
    bool job_declines = false;      // command 84 answers opcode 58 in place of 57
    bool frames_blocked = false;    // status bit 2 never comes in running mode
    // A test signal on this frequency (Hz; 0: none): command 76 answers the receiver's frequency
    // error against it, the tuned frequency (the FPGA model's, which follows the oscillator
    // knob) minus the signal's, in units of 10275 / 32767 Hz (s16, rounded).
    u32 test_signal_hz = 0;
    // The receiver's response to its tuning setting (the running receive bank's register 14
    // bits 0-7): at or above 0, command 43's second word is 2000 less 8 for each step between
    // the setting and this peak (not below 0), in place of the level.
    s32 tune_peak_setting = -1;
};

// Diagnostics (platform/regs/dsp_diag.h): command 93 echoes its words plus the echo offset as
// opcode 76; commands 94 and 95 answer these readings (set them to drive the monitors); command
// 147 answers opcode 86 with instr_answer.
struct DspModelDiag {
    std::array<u16, 4> peaks{0x0100, 0x0101, 0x0102, 0x0103};
    std::array<u16, 2> free{224, 200};  // both above the 192 the host requires
    u16 instr_answer = 0;               // command 147's opcode 86 (knobs withhold or delay it)
    std::array<u16, 2> queries{};       // the answers of commands 2 and 3
    std::string ident;                  // command 140's 26 characters, when set
};
DspModelDiag &dsp_model_diag(void);

// Analogue receive (platform/regs/dsp_analog.h): command 47's R3 (tenths of a hertz) and command
// 49's codeword program the decoders, 51 and 53 switch them on; while on, every
// DSP_MODEL_SUBAUD_NS each compares the tuned channel's carrier (a level above the noise floor)
// and its tone (within DSP_AN_TONE_TOLERANCE_DHZ) or codeword and sends opcode 6 (tone) or 7
// (code) with 1 or 0 when its match changes (and once when switched on). Commands 57 and 58 (the
// end of a transmitted tone or code) answer opcode 8 or 9 with 1. The trace says "subaudible tone
// match" and the like. Command 75 arms the squelch threshold detector: opcode 5 answers the
// carrier at once and again each time it comes or goes ("squelch threshold carrier").
constexpr u64 DSP_MODEL_SUBAUD_NS = 50'000'000;
struct DspModelAnalog {
    u16 tone_dhz = 0;
    u32 codeword = 0;
    bool tone_on = false;
    bool code_on = false;
    bool tone_match = false;
    bool code_match = false;
    bool tone_reported = false;
    bool code_reported = false;
    bool threshold_armed = false;    // command 75 armed the squelch threshold detector
    bool threshold_carrier = false;  // what its opcode 5 said last
};
const DspModelAnalog &dsp_model_analog(void);

struct DspModelRequest {
    u16 command;
    u16 result_length;
    struct Arg {
        std::vector<u8> data;
        u16 direction;
    };
    std::vector<Arg> args;
    u64 time_ns;
};

// One data unit of the scripted receive source: its NID and its blocks (nine words each).
struct DspModelRxUnit {
    u16 nac;
    u16 duid;
    std::vector<std::array<u16, 9>> blocks;
};

void dsp_model_attach(void);
void dsp_model_detach(void);
// The board control register changed (the board registers' model calls it).
void dsp_model_run_line(bool high);

// ---------------------------------------------------------------------------------------------
// For tests, the supervisor and the simulators.
DspModelKnobs &dsp_model_knobs(void);
void dsp_model_set_trace_file(const std::string &path);  // empty: memory only
// The trace file holds every line; the memory copy holds at least the most recent
// DSP_MODEL_TRACE_KEPT_LINES (a control channel of hours does not fill memory).
constexpr size_t DSP_MODEL_TRACE_KEPT_LINES = 100'000;
const std::vector<std::string> &dsp_model_trace(void);
void dsp_model_clear_trace(void);
// The most recent requests (at least DSP_MODEL_REQUESTS_KEPT); dsp_model_count_of counts them all.
constexpr size_t DSP_MODEL_REQUESTS_KEPT = 50'000;
const std::vector<DspModelRequest> &dsp_model_requests(void);
u32 dsp_model_count_of(u16 command);
// The headers of the frames the host wrote, the most recent at least DSP_MODEL_FRAME_HEADERS_KEPT
// (a day's control channel writes millions).
constexpr size_t DSP_MODEL_FRAME_HEADERS_KEPT = 50'000;
const std::vector<u16> &dsp_model_frame_headers(void);
void dsp_model_clear_frame_headers(void);

struct DspModelDownload {
    u32 words;               // image words taken
    u32 words_before_run;    // words written before the run line was set
    bool run_line_early;     // the run line came before the last image word
    bool handshake_ok;       // the echo went out
    bool running;            // control 8 came after the handshake
};
DspModelDownload dsp_model_download(void);

// Queues an unsolicited message: opcode, payload (copied), sent after delay_ns.
void dsp_model_send_unsolicited(u16 opcode, const u8 *payload, u32 length, u64 delay_ns = 0);
// Queues a raw message (any type word and length up to 128) cut into pieces as the link does.
void dsp_model_send_message(const u8 *msg, u32 length, u64 delay_ns = 0);
// Queues one raw frame: its header word and up to 30 data bytes.
void dsp_model_send_frame(u16 header, const u8 *data, u32 length, u64 delay_ns = 0);
u32 dsp_model_frames_pending(void);  // frames queued for the host, presented one included

// The scripted receive source: units the receive interface hands out, one per start (96).
void dsp_model_rx_script(const std::vector<DspModelRxUnit> &units);

// ---------------------------------------------------------------------------------------------
// The air around the DSP (the air simulator, sim/air/air.h, installs it at every boot). While it
// is installed the receive interface is the air's: commands 96, 97 and 98 go to it in place of
// the scripted source, and it answers with opcodes 23, 24 and 25 through
// dsp_model_send_unsolicited when the air has them. Every request the model takes (after its own
// behaviour filled the results, so command 111's message indicator is there) is shown to it. The
// units the transmitter sends reach the air through the transmit listener below. Its level, where
// it has one, is the signal the DSP measures. Null members are skipped. Calls: from the model, in the processor's context.
struct DspModelAir {
    void (*rx_start)(u16 handle, u16 value, u16 flag);          // command 96
    void (*rx_block)(u16 block_class, u16 discard, u16 last);   // command 97
    void (*rx_cancel)(u16 handle);                              // command 98
    void (*request)(const DspModelRequest &request);            // every request taken
    s16 (*level)(u32 frequency_hz);  // DSP_MODEL_NOISE_FLOOR: nothing on it
    // The analogue carrier's subaudible signal at a frequency: a CTCSS tone in tenths of a hertz
    // and a DCS codeword (0: none).
    void (*subaudible)(u32 frequency_hz, u16 *tone_dhz, u32 *codeword);
};
void dsp_model_set_air(const DspModelAir *air);  // null: the scripted source again

// ---------------------------------------------------------------------------------------------
// The P25 transmitter (platform/regs/dsp_p25.h). A first start (99, restart 0) answers 26, 27
// after DSP_P25_PREPARE_NS, then 28; a restart answers 28 alone. Each block (100) is one unit on
// the air, its octets taken one per word by its DUID; it starts once the unit before it has ended
// and 29 comes when it starts. A start with the TDU's DUID sends the terminator and ends: 30 once
// the air is free, then 22 after DSP_P25_RESTORE_NS; a cancel (101) ends the same way. Every unit
// that goes out is captured with its on-air time and NAC; the listener (the air simulator) sees
// each as it goes out. Withholding an opcode (knobs) stops that step.
struct DspModelTxUnit {
    u64 time_ns;             // when it goes on the air
    u16 nac;
    u16 duid;
    std::vector<u8> octets;  // none for a TDU
};
using DspModelTxListener = void (*)(const DspModelTxUnit &unit);
const std::vector<DspModelTxUnit> &dsp_model_tx_units(void);
void dsp_model_clear_tx_units(void);
void dsp_model_set_tx_listener(DspModelTxListener listener);  // null: none
bool dsp_model_transmitting(void);
u16 dsp_model_tx_simplex(void);  // the last value of command 123
u16 dsp_model_home_option(void);  // the last option of command 164 (0xFFFF none)

// ---------------------------------------------------------------------------------------------
// Measurement. The signal on the air: a level in tenths of a dBm at a frequency (Hz); the RF
// model's tuned receive frequency picks the level the DSP measures (DSP_MODEL_NOISE_FLOOR where
// no signal is set). While the program runs with the thresholds of command 46 started (command
// 42 stops them) the DSP reports opcode 1 {bits, level} every DSP_MODEL_REPORT_NS: bit i sets once
// the level reaches pair i's high value and clears once it falls below its low value (the pairs
// are the command's (low, high) words in tenths of a dBm). Command 43 answers {bits, level}.
// Command 75 (the threshold detector's start after its five words of command 74) answers opcode
// 5 {1} when a signal is on the tuned frequency (a level above the noise floor), else {0}; the
// model keeps the last five words (dsp_model_threshold_words).
constexpr s16 DSP_MODEL_NOISE_FLOOR = -1300;
constexpr u64 DSP_MODEL_REPORT_NS = 50'000'000;
void dsp_model_set_rssi(u32 frequency_hz, s16 tenths_dbm);  // tenths at or below the floor: none
void dsp_model_clear_rssi(void);
s16 dsp_model_level_now(void);  // the level on the tuned receive frequency
u32 dsp_model_reports_sent(void);
std::array<u16, 5> dsp_model_threshold_words(void);
// Frequency the RF model does not tune (tests without it): 0 takes the RF model's.
void dsp_model_set_rx_frequency(u32 frequency_hz);

// ---------------------------------------------------------------------------------------------
// The audio graph (platform/regs/dsp_audio.h). The model keeps what the audio commands set:
// command 26's connection list (each one replaces the whole list), 7 (counted), the word
// arguments of 27 to 39 (35 runs or stops the audio path, 36 the path mode, 38 and 39 the two
// audio states), the tone records and commands of 14 to 19, 80 (tone B on or off) and 142 (the
// loudspeaker level). The trace shows command 26's list as "source>sink" pairs.
struct DspModelAudio {
    std::vector<std::pair<u16, u16>> connections;  // (source, sink) in list order
    u32 lists = 0;              // command 26 taken
    u32 resets = 0;             // command 7 taken
    bool path_running = true;   // command 35: 0 stops, other values run
    std::array<std::vector<u8>, 13> words;  // the last arguments of 27 to 39, by command - 27
    std::vector<u8> tone_a;     // the last 20-byte record of command 14
    std::vector<u8> tone_b;     // the last 18-byte record of command 15
    std::vector<u8> tone_b_update;  // the last command 19's words and count
    u32 tone_cmds[3] = {};      // commands 16, 17, 18 taken
    bool tone_b_on = false;     // command 80
    u16 level = 0;              // command 142: the loudspeaker level
};
const DspModelAudio &dsp_model_audio(void);
u16 dsp_model_audio_word(u16 command);  // the first word of 27 to 39's last arguments (0: none)
// Received audio reaches the loudspeaker (see platform/regs/dsp_audio.h). The trace says "audio
// audible" and "audio silent" when an audio command changes it.
bool dsp_model_audible(void);
// Whether source reaches sink through the current list.
bool dsp_model_audio_reaches(u32 source, u32 sink);

// A line of the model's own in the trace (its behaviours: the tone generators).
void dsp_model_note(const std::string &text);
// The trace line of a message as the model prints it (also for the DSP link's tests).
std::string dsp_model_describe(bool to_dsp, const u8 *msg, u32 length);
