// platform/hw/dsp/dsp_tone_model.h: the DSP's tone generators as the analogue signalling classes
// use them, inside the DSP's model.
//
// Data transmitter (tone generator B in data mode 2): command 15's record gives the mode and up to
// four words; command 80 with 1 starts sending them at 1,200 bit/s (one word per
// DSP_TONE_WORD_NS, most significant bit first), command 19 appends further words. When the
// transmitter starts its last queued word it asks for more (opcode 15); when that word has gone
// and nothing follows it reports the end (opcode 16). Command 80 with 0 stops it. Every word sent
// is kept (dsp_model_tone_b_words) and the trace shows each one as it goes on the air.
//
// Word receiver: command 14's record (tone A) names the sync word (its third word): 0x99A7 (MDC
// bursts) or 0x3B28 (framed serial data) arms the receiver. Words put on the air
// (dsp_model_word_rx) are hunted for the sync word; from it on, every word is delivered as its own
// opcode-74 record {byte count 2, word}, one per word time; the sync word heard again starts
// over. After the MDC sync the words are
// differentially decoded (a bit equal to the one before it is 1 on the line), as the MDC line
// code requires.
//
// Playback (the voice-announcement and indication tone player): command 11 holds the block
// {source (0 tone), frequency A, frequency B, 50, level, duration in ms, sequence word, 0}, command
// 12 plays it: a tone block's end is reported after its duration as opcode 13 with the sequence
// word; a slot block {1, 0, 0, 50, 0, 0, slot, level} plays the stored slot for its length at 8
// bytes a millisecond (at least 20 ms) and reports its end as opcode 14 {slot}; command 13 stops either
// (no report). Every tone step played is kept with its start time.
//
// Two-instance engine: command 20 keeps the parameter word, 23 the 84-byte descriptor; 22 plays
// the descriptor (each entry's symbol as a DTMF code, 16 as silence, for the duration its index
// names), 24 sounds one DTMF code until command 21 or 25. Every step played is kept with its start.
//
// Class 1: command 59 keeps the tone table, command 64 plays a sequence record at once.
//
// Commands 71 (receive windows, 104 bytes) and 127 (tone sequence, 14 bytes) are kept.
//
// Audio (platform/hw/dsp/dsp_audio.h), while a test captures it: the played tone steps and the
// data words of tone B as 16-bit PCM at 22,050 Hz, each pause between them kept as silence (at
// most 2 s). Received audio goes through the model's detector and reaches the firmware as the
// tone steps below (opcode 21, 20 ms each).
//
// Calls: from the DSP's model (the processor's context) and from tests.
#pragma once
#include <vector>

#include "platform/hw/dsp/dsp_audio.h"
#include "platform/types.h"

constexpr u64 DSP_TONE_WORD_NS = 16'000'000'000ull / 1200;  // 16 bits at 1,200 bit/s
constexpr u16 DSP_TONE_SYNC_MDC = 0x99A7;
constexpr u16 DSP_TONE_SYNC_VDATA = 0x3B28;

struct DspModelRequest;  // platform/hw/dsp/dsp_model.h

// The model's side: every request, after its own behaviour; the attach.
void dsp_tone_command(const DspModelRequest &request);
void dsp_tone_reset(void);

// For tests and the simulators.
// Told of each data word of tone B as it goes on the air (the air simulator); null: none.
using DspToneWordListener = void (*)(u16 word, u64 time_ns);
void dsp_model_set_tone_b_listener(DspToneWordListener listener);
const std::vector<u16> &dsp_model_tone_b_words(void);
void dsp_model_tone_b_clear(void);
bool dsp_model_tone_b_sending(void);
u16 dsp_model_word_rx_sync(void);  // 0: the receiver is not armed
// Puts words on the air for the word receiver, starting after delay_ns; one word per word time.
void dsp_model_word_rx(const std::vector<u16> &line_words, u64 delay_ns = 0);
const std::vector<u8> &dsp_model_tone_windows(void);
struct DspModelToneStep {
    u16 frequency_a;
    u16 frequency_b;
    u16 level;
    u16 duration_ms;
    u16 sequence;
    u64 start_ns;
    u16 source = 0;  // 1: a stored slot (its end is opcode 14)
    u16 slot = 0;
};
const std::vector<DspModelToneStep> &dsp_model_playback_steps(void);
void dsp_model_playback_clear(void);   // the last command 71
const std::vector<u8> &dsp_model_tone_sequence(void);  // the last command 127
struct DspModelTwinStep {
    u16 symbol;  // 16: the gap
    u16 ms;
    u64 start_ns;
};
const std::vector<u8> &dsp_model_twin_descriptor(void);  // the last command 23
u16 dsp_model_twin_param(void);                          // the last command 20
const std::vector<DspModelTwinStep> &dsp_model_twin_steps(void);
void dsp_model_twin_clear(void);
// Class 1: the last sequence record (command 64) and every step it played; a step's tone is the
// first tone of the symbol in the last tone table (command 59), 16 and above silence.
const std::vector<u8> &dsp_model_class1_record(void);
const std::vector<DspModelTwinStep> &dsp_model_class1_steps(void);
void dsp_model_class1_clear(void);

// The tone detector hears tones: each {code, ms} is reported as opcode 21 {code, 20} every 20 ms
// for its duration (code 255: silence), starting after delay_ns.
struct DspModelHeardTone {
    u16 code;
    u32 ms;
};
void dsp_model_tone_steps_rx(const std::vector<DspModelHeardTone> &tones, u64 delay_ns = 0);

// Class 1 receive: each symbol reported (opcode 10 {u16 symbol}) one tone time after the one
// before, then the burst's end (opcode 11); from received audio, each tone the detector hears in
// the table is a symbol and the silence after a burst ends it. The symbols reported are returned.
void dsp_model_class1_symbols_rx(const std::vector<u16> &symbols, u32 tone_ms, u64 delay_ns = 0);
std::vector<u16> dsp_model_class1_audio_rx(const DspPcm &pcm, DspToneTable table,
                                           u64 delay_ns = 0);

// Starts (and empties) or ends the capture of what the model sends.
void dsp_model_audio_capture(bool on);
const DspPcm &dsp_model_audio_out(void);
// Received audio: the detector's tones for the table, reported as tone steps from delay_ns on.
std::vector<DspModelHeardTone> dsp_model_audio_rx(const DspPcm &pcm, DspToneTable table,
                                                  u64 delay_ns = 0);
