// platform/regs/dsp_audio.h: the DSP's audio graph as the route table (radio_hw/audio_route.h)
// and the DSP's model (platform/hw/dsp/dsp_model.h) both name it.
//
// The DSP has numbered audio sources (0 to 49) and sinks (0 to 75). Command 26 sets the complete
// list of connections (source, sink): each sink listed takes that source. Behind most sinks sits
// a DSP function whose output is another source (the receive filter at sink 0 puts out source 1,
// and so on); the sinks without one are outputs (the loudspeaker, accessory and modulator feeds,
// taps) or discard points. DSP_AUDIO_SINK_OUTPUT gives the source behind each sink.
//
// In path mode 1 (command 36 with 1, the digital receive path) the function behind
// DSP_AUDIO_SINK_VOICE_DECODER, the end of the receive chain, is the voice decoder: it mixes the
// decoded voice into the loudspeaker feed itself, so there the chain into that sink counts as
// reaching the loudspeaker.
//
// "Audible": received audio reaches the loudspeaker at a level above 0, that is, a chain of
// listed connections leads from source DSP_AUDIO_SRC_RX through the sinks' functions to
// DSP_AUDIO_SINK_SPEAKER (or, in path mode 1, to the voice decoder), the loudspeaker level
// (command 142, 0 from start) is not 0, and the audio path runs (command 35 last sent with a
// value other than 0; it runs from start).
#pragma once
#include "platform/types.h"

constexpr u32 DSP_AUDIO_SOURCES = 50;
constexpr u32 DSP_AUDIO_SINKS = 76;
constexpr u8 DSP_AUDIO_NO_OUTPUT = 0xFF;

constexpr u32 DSP_AUDIO_SRC_RX = 0;        // received audio, from the demodulator
constexpr u32 DSP_AUDIO_SRC_MIC = 19;      // the microphone
constexpr u32 DSP_AUDIO_SRC_RX_GATED = 14; // receive audio past the gate's element
constexpr u32 DSP_AUDIO_SINK_SPEAKER = 55; // the loudspeaker amplifier
constexpr u32 DSP_AUDIO_SINK_DISCARD = 51; // taken and dropped
constexpr u32 DSP_AUDIO_SINK_VOICE_DECODER = 61;  // path mode 1: the voice decoder's input
constexpr u16 DSP_AUDIO_PATH_DIGITAL = 1;         // command 36's path mode with the decoder
constexpr u16 DSP_AUDIO_CMD_LEVEL = 142;          // the loudspeaker level

constexpr u8 DSP_AUDIO_SINK_OUTPUT[DSP_AUDIO_SINKS] = {
    1, 0xFF, 0xFF, 0xFF, 2, 3, 0xFF, 4, 0xFF, 0xFF,        // 0-9
    5, 6, 6, 7, 8, 9, 0xFF, 0xFF, 0xFF, 0xFF,              // 10-19
    12, 12, 10, 14, 11, 1, 20, 0xFF, 23, 24,               // 20-29
    24, 25, 27, 27, 27, 27, 27, 26, 28, 29,                // 30-39
    29, 30, 31, 32, 0xFF, 0xFF, 33, 34, 0xFF, 35,          // 40-49
    0xFF, 0xFF, 14, 14, 17, 0xFF, 16, 36, 37, 38,          // 50-59
    39, 0xFF, 0xFF, 40, 41, 42, 0xFF, 43, 44, 45,          // 60-69
    46, 0xFF, 0xFF, 47, 48, 0xFF,                          // 70-75
};

// Whether the connections (count pairs of source and sink) carry source `from` to `sink`.
template <typename Pair>
constexpr bool dsp_audio_reaches(const Pair *pairs, u32 count, u32 from, u32 sink) {
    bool live[DSP_AUDIO_SOURCES] = {};
    if (from >= DSP_AUDIO_SOURCES || sink >= DSP_AUDIO_SINKS) {
        return false;
    }
    live[from] = true;
    for (bool grew = true; grew;) {
        grew = false;
        for (u32 i = 0; i < count; ++i) {
            const u32 src = pairs[i].source, snk = pairs[i].sink;
            if (src >= DSP_AUDIO_SOURCES || snk >= DSP_AUDIO_SINKS || !live[src]) {
                continue;
            }
            if (snk == sink) {
                return true;
            }
            const u8 out = DSP_AUDIO_SINK_OUTPUT[snk];
            if (out != DSP_AUDIO_NO_OUTPUT && !live[out]) {
                live[out] = true;
                grew = true;
            }
        }
    }
    return false;
}
