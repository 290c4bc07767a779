// platform/hw/dsp/dsp_audio.cpp
#include "platform/hw/dsp/dsp_audio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// Published selective-call tone tables: digits 0..9, then A, B, C, D, the repeat tone E and F
// (EIA has no F).
constexpr u16 kTables[DSP_TABLE_COUNT][DSP_TONE_SYMBOLS] = {
    // CCIR
    {1981, 1124, 1197, 1275, 1358, 1446, 1540, 1640, 1747, 1860, 2400, 930, 2247, 991, 2110, 1055},
    // ZVEI1
    {2400, 1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000, 2200, 2800, 810, 970, 886, 2600, 680},
    // ZVEI2
    {2400, 1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000, 2200, 885, 825, 740, 680, 970, 2600},
    // ZVEI3
    {2400, 1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000, 2200, 885, 810, 2800, 680, 970, 2600},
    // EEA
    {1981, 1124, 1197, 1275, 1358, 1446, 1540, 1640, 1747, 1860, 1055, 930, 2400, 991, 2110, 2247},
    // EIA
    {600, 741, 882, 1023, 1164, 1305, 1446, 1587, 1728, 1869, 2151, 2435, 2010, 2295, 459, 0},
};

constexpr u16 kDtmfLow[4] = {697, 770, 852, 941};
constexpr u16 kDtmfHigh[4] = {1209, 1336, 1477, 1633};
// Row and column of each code.
// The DSP's DTMF codes are the firmware's digit codes: 0-9, A-D 10-13, '#' 14, '*' 15.
constexpr u8 kDtmfPlace[16][2] = {
    {3, 1}, {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0},
    {2, 1}, {2, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {3, 2}, {3, 0},
};
constexpr char kDtmfChars[] = "0123456789ABCD#*";

constexpr u32 kRampSamples = DSP_PCM_RATE / 1000;  // 1 ms
constexpr u32 kBlock = DSP_PCM_RATE * DSP_DETECT_BLOCK_MS / 1000;

u32 samples_of(u32 ms) { return static_cast<u32>(u64{ms} * DSP_PCM_RATE / 1000); }

// The power of one frequency over a block (Goertzel).
double goertzel(const s16 *x, u32 n, double hz) {
    const double w = 2.0 * std::numbers::pi * hz / DSP_PCM_RATE;
    const double c = 2.0 * std::cos(w);
    double s1 = 0;
    double s2 = 0;
    for (u32 i = 0; i < n; ++i) {
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The block's energy as the Goertzel powers measure a full-scale tone: sum x^2 x n / 2.
double block_energy(const s16 *x, u32 n) {
    double e = 0;
    for (u32 i = 0; i < n; ++i) {
        e += static_cast<double>(x[i]) * x[i];
    }
    return e * n / 2.0;
}

// A block is silent below this mean amplitude.
constexpr double kSilentRms = 300.0;

}  // namespace

u16 dsp_tone_code_hz(u16 code) {
    if (code >= DSP_TABLE_COUNT * DSP_TONE_SYMBOLS) {
        return 0;
    }
    return kTables[code / DSP_TONE_SYMBOLS][code % DSP_TONE_SYMBOLS];
}

DspDtmfPair dsp_dtmf_pair(u8 code) {
    if (code >= 16) {
        return {0, 0};
    }
    return {kDtmfLow[kDtmfPlace[code][0]], kDtmfHigh[kDtmfPlace[code][1]]};
}

u8 dsp_dtmf_code(char c) {
    for (u8 i = 0; i < 16; ++i) {
        if (kDtmfChars[i] == c) {
            return i;
        }
    }
    return 0xFF;
}

char dsp_dtmf_char(u8 code) { return code < 16 ? kDtmfChars[code] : '?'; }

void dsp_pcm_tone(DspPcm *out, u16 hz_a, u16 hz_b, u32 ms) {
    const u32 n = samples_of(ms);
    const u32 parts = (hz_a != 0 ? 1u : 0u) + (hz_b != 0 ? 1u : 0u);
    if (parts == 0) {
        dsp_pcm_silence(out, ms);
        return;
    }
    const double amplitude = static_cast<double>(DSP_PCM_LEVEL) / parts;
    const double wa = 2.0 * std::numbers::pi * hz_a / DSP_PCM_RATE;
    const double wb = 2.0 * std::numbers::pi * hz_b / DSP_PCM_RATE;
    out->reserve(out->size() + n);
    for (u32 i = 0; i < n; ++i) {
        const u32 edge = std::min(i, n - 1 - i);
        const double ramp = edge < kRampSamples ? static_cast<double>(edge) / kRampSamples : 1.0;
        double v = 0;
        if (hz_a != 0) {
            v += std::sin(wa * i);
        }
        if (hz_b != 0) {
            v += std::sin(wb * i);
        }
        out->push_back(static_cast<s16>(std::lround(v * amplitude * ramp)));
    }
}

void dsp_pcm_silence(DspPcm *out, u32 ms) { out->insert(out->end(), samples_of(ms), s16{0}); }

void dsp_pcm_sequence(DspPcm *out, const std::vector<u16> &codes, u32 tone_ms, u32 gap_ms) {
    for (const u16 code : codes) {
        dsp_pcm_tone(out, dsp_tone_code_hz(code), 0, tone_ms);
        dsp_pcm_silence(out, gap_ms);
    }
}

void dsp_pcm_dtmf(DspPcm *out, const std::vector<u8> &codes, u32 tone_ms, u32 gap_ms) {
    for (const u8 code : codes) {
        const DspDtmfPair p = dsp_dtmf_pair(code);
        dsp_pcm_tone(out, p.low_hz, p.high_hz, tone_ms);
        dsp_pcm_silence(out, gap_ms);
    }
}

void dsp_pcm_fsk_words(DspPcm *out, const std::vector<u16> &words) {
    // 22,050 / 1,200 samples a bit: the bit edges fall on the nearest sample of the exact time.
    double phase = 0;
    u64 bit = 0;
    u64 sample = out->size();
    const u64 start = sample;
    for (const u16 w : words) {
        for (int b = 15; b >= 0; --b, ++bit) {
            const double hz = ((w >> b) & 1) != 0 ? 1200.0 : 1800.0;
            const u64 end = start + (bit + 1) * DSP_PCM_RATE / 1200;
            for (; sample < end; ++sample) {
                out->push_back(static_cast<s16>(std::lround(std::sin(phase) * DSP_PCM_LEVEL)));
                phase += 2.0 * std::numbers::pi * hz / DSP_PCM_RATE;
            }
        }
    }
}

bool dsp_pcm_write(const DspPcm &pcm, const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = true;
    for (const s16 s : pcm) {
        const u16 v = static_cast<u16>(s);
        const unsigned char b[2] = {static_cast<unsigned char>(v & 0xFF),
                                    static_cast<unsigned char>(v >> 8)};
        ok = ok && std::fwrite(b, 1, 2, f) == 2;
    }
    return std::fclose(f) == 0 && ok;
}

bool dsp_pcm_read(const std::string &path, DspPcm *out) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    out->clear();
    unsigned char b[2];
    while (std::fread(b, 1, 2, f) == 2) {
        out->push_back(static_cast<s16>(static_cast<u16>(b[0] | (b[1] << 8))));
    }
    std::fclose(f);
    return true;
}

std::vector<DspDetectedTone> dsp_detect_tones(const DspPcm &pcm, DspToneTable table) {
    std::vector<DspDetectedTone> out;
    for (size_t at = 0; at + kBlock <= pcm.size(); at += kBlock) {
        const s16 *x = pcm.data() + at;
        const double energy = block_energy(x, kBlock);
        u16 code = DSP_TONE_SILENCE;
        if (energy > kSilentRms * kSilentRms * kBlock * kBlock / 2.0) {
            double best = 0;
            u8 symbol = 0;
            for (u8 s = 0; s < DSP_TONE_SYMBOLS; ++s) {
                const u16 hz = kTables[table][s];
                const double p = hz != 0 ? goertzel(x, kBlock, hz) : 0.0;
                if (p > best) {
                    best = p;
                    symbol = s;
                }
            }
            // One clean tone holds most of the block's energy; a mixture or noise does not.
            if (best > 0.6 * energy) {
                code = dsp_tone_code(table, symbol);
            }
        }
        if (!out.empty() && out.back().code == code) {
            out.back().ms += DSP_DETECT_BLOCK_MS;
        } else {
            out.push_back({code, DSP_DETECT_BLOCK_MS});
        }
    }
    return out;
}

std::vector<u8> dsp_detect_dtmf(const DspPcm &pcm) {
    std::vector<u8> out;
    u8 held = 0xFF;
    for (size_t at = 0; at + kBlock <= pcm.size(); at += kBlock) {
        const s16 *x = pcm.data() + at;
        const double energy = block_energy(x, kBlock);
        u8 code = 0xFF;
        if (energy > kSilentRms * kSilentRms * kBlock * kBlock / 2.0) {
            u32 row = 0;
            u32 col = 0;
            double low = 0;
            double high = 0;
            for (u32 i = 0; i < 4; ++i) {
                const double pl = goertzel(x, kBlock, kDtmfLow[i]);
                const double ph = goertzel(x, kBlock, kDtmfHigh[i]);
                if (pl > low) {
                    low = pl;
                    row = i;
                }
                if (ph > high) {
                    high = ph;
                    col = i;
                }
            }
            // Both tones of the pair together hold most of the energy, each a fair share.
            if (low + high > 0.6 * energy && low > 0.2 * energy && high > 0.2 * energy) {
                for (u8 c = 0; c < 16; ++c) {
                    if (kDtmfPlace[c][0] == row && kDtmfPlace[c][1] == col) {
                        code = c;
                    }
                }
            }
        }
        if (code != 0xFF && code != held) {
            out.push_back(code);
        }
        held = code;
    }
    return out;
}
