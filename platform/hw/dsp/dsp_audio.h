// platform/hw/dsp/dsp_audio.h: the audio the DSP's model sends and hears, as 16-bit mono PCM at
// 22,050 samples per second (the format an outside decoder takes as raw input), and the tone
// codes that name the selective-call tones.
//
// Tone codes 0 to 99: code = table x 16 + symbol, for the published selective-call tone tables
// below (tables 0 to 5, codes 0 to 95; codes 96 to 99 name no tone). Symbols 0 to 9 are the
// digits, 10 to 13 the extra tones A to D of a table, 14 its repeat tone (sent in place of a
// digit equal to the one before it) and 15 its further tone where the table has one.
//
// DTMF codes 0 to 15: the digits 0 to 9, '*' 10, '#' 11, 'A' to 'D' 12 to 15.
//
// Rendering appends to a sample vector: sequential tones, DTMF pairs, single or dual tones of any
// frequency and 1,200 bit/s FSK words (mark 1,200 Hz for a 1, space 1,800 Hz for a 0, phase
// continuous, most significant bit first). Each tone starts and ends at a zero phase ramp of
// 1 ms, so the spectrum has no clicks that a decoder could take for a tone.
//
// The detector (Goertzel filters over 20 ms blocks) turns received audio into the tone steps the
// DSP reports: per block the tone code of the table whose tone holds most of the block's energy,
// or 255 for silence and anything that is not one clean tone; equal neighbouring blocks merge.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

constexpr u32 DSP_PCM_RATE = 22'050;
constexpr u32 DSP_TONE_CODES = 100;
constexpr u32 DSP_TONE_SYMBOLS = 16;
constexpr u8 DSP_TONE_REPEAT = 14;
constexpr u16 DSP_TONE_SILENCE = 255;
constexpr u32 DSP_DETECT_BLOCK_MS = 20;

enum DspToneTable : u8 {
    DSP_TABLE_CCIR = 0,
    DSP_TABLE_ZVEI1 = 1,
    DSP_TABLE_ZVEI2 = 2,
    DSP_TABLE_ZVEI3 = 3,
    DSP_TABLE_EEA = 4,
    DSP_TABLE_EIA = 5,
    DSP_TABLE_COUNT = 6,
};

// The frequency of a tone code in Hz; 0 for a code that names no tone.
u16 dsp_tone_code_hz(u16 code);
constexpr u16 dsp_tone_code(DspToneTable table, u8 symbol) {
    return static_cast<u16>(table * DSP_TONE_SYMBOLS + (symbol & 0x0F));
}
// The DTMF pair of a code 0..15 ({0, 0} above).
struct DspDtmfPair {
    u16 low_hz, high_hz;
};
DspDtmfPair dsp_dtmf_pair(u8 code);
// '0'..'9', '*', '#', 'A'..'D' to their DTMF code; 0xFF for another character.
u8 dsp_dtmf_code(char c);
char dsp_dtmf_char(u8 code);

using DspPcm = std::vector<s16>;
constexpr s16 DSP_PCM_LEVEL = 12'000;  // peak of one tone (a pair shares it)

// ms of one tone, or of two tones mixed (0 Hz: that part silent; both 0: silence).
void dsp_pcm_tone(DspPcm *out, u16 hz_a, u16 hz_b, u32 ms);
void dsp_pcm_silence(DspPcm *out, u32 ms);
// Tone codes one after the other, tone_ms each, gap_ms of silence after each.
void dsp_pcm_sequence(DspPcm *out, const std::vector<u16> &codes, u32 tone_ms, u32 gap_ms);
// DTMF codes as pairs, tone_ms each with gap_ms between them.
void dsp_pcm_dtmf(DspPcm *out, const std::vector<u8> &codes, u32 tone_ms, u32 gap_ms);
// 16-bit words at 1,200 bit/s.
void dsp_pcm_fsk_words(DspPcm *out, const std::vector<u16> &words);
// The samples as the little-endian bytes of a raw file.
bool dsp_pcm_write(const DspPcm &pcm, const std::string &path);
bool dsp_pcm_read(const std::string &path, DspPcm *out);

// A detected tone or silence and how long it lasted (a multiple of the block time).
struct DspDetectedTone {
    u16 code;
    u32 ms;
};
std::vector<DspDetectedTone> dsp_detect_tones(const DspPcm &pcm, DspToneTable table);
// DTMF codes heard, each once per pair however long it sounds (a pause separates repeats).
std::vector<u8> dsp_detect_dtmf(const DspPcm &pcm);
