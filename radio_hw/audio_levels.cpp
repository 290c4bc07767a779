// radio_hw/audio_levels.cpp
#include "radio_hw/audio_levels.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "radio_hw/audio_gates.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/dsp_cmd.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 FIELD_LEVEL_ALT = 0x12202;
constexpr u32 FIELD_LEVEL2 = 0x12209;
constexpr u32 LEVEL2_MAX_SETTING = 20;

constexpr u32 FIELD_FEATURES[AUDIO_FEATURES] = {0x12622, 0x12624, 0x12623};
constexpr u32 FEATURE_ON_ABOVE = 232;

struct Levels {
    u8 level1;
    u8 level2;
    u8 alternate;
    u8 latch;
    u16 bits;
    u32 applied;
    u32 configured[AUDIO_FEATURES];
    u8 feature_on[AUDIO_FEATURES];
    u8 feature_override;
    u32 word;
};
Levels g{0, AUDIO_LEVEL_DEFAULT, AUDIO_LEVEL_DEFAULT, 0, 0, 0, {}, {}, 0, 0};
AudioLevelHook g_level_hook = nullptr;

void feature_levels(u32 level) {
    if (g.feature_override != 0 || level == 0) {
        return;
    }
    for (u32 i = 0; i < AUDIO_FEATURES; ++i) {
        if (g.configured[i] != 0) {
            continue;
        }
        const u8 on = level > FEATURE_ON_ABOVE ? 1 : 0;
        if (g.feature_on[i] != on) {
            g.feature_on[i] = on;
            dsp_send_cmd90(static_cast<u16>(i), on);
        }
    }
}

void level_hook(void) {
    if (g_level_hook != nullptr) {
        g_level_hook();
    }
}

u8 read_u8(u32 id, u8 fallback, bool *present) {
    *present = db_has_instance(nullptr, id, 0);
    return *present ? static_cast<u8>(db_read_field(nullptr, id, 0, 0, 8, false, false)) : fallback;
}

void send(u32 level) {
    g.applied = level;
    dsp_send_cmd142(static_cast<u16>(level));
}

}  // namespace

void audio_levels_init(u32 level1) {
    g.level2 = AUDIO_LEVEL_DEFAULT;
    g.alternate = AUDIO_LEVEL_DEFAULT;
    if (db_is_open(1)) {
        bool present = false;
        g.alternate = read_u8(FIELD_LEVEL_ALT, AUDIO_LEVEL_DEFAULT, &present);
        const u8 v = read_u8(FIELD_LEVEL2, 0, &present);
        if (!present) {
            g.level2 = AUDIO_LEVEL_DEFAULT;
        } else if (v > LEVEL2_MAX_SETTING) {
            // A programmed setting out of range: recorded, the default level kept.
            evlog_record(AUDIO_EVLOG_LEVEL2_RANGE, SYS_HERE(), v, 0);
        } else {
            g.level2 = static_cast<u8>((v * 1275u + 50u) / 100u);  // v x 12.75, halves up
        }
    }
    send(0);
    feature_levels(0);
    g.level1 = static_cast<u8>(level1);
    g.latch = 0;
}

u32 audio_level_for(u16 bits) {
    if (audio_final_alt_active() != 0) {
        return g.alternate;
    }
    if (bits == 0) {
        return 0;
    }
    if ((bits & (AUDIO_OUT_ANNOUNCEMENT | AUDIO_OUT_MODE)) != 0) {
        return g.level1 > g.level2 ? g.level1 : g.level2;
    }
    return g.level1;
}

u32 audio_level_is_low(u16 bits) { return audio_level_for(bits) <= 7 ? 1 : 0; }

void audio_level_apply(u16 bits) {
    g.bits = bits;
    const u32 level = bits == 0 ? 0 : audio_level_for(bits);
    send(level);
    feature_levels(level);
    audio_eval_rx_gates();
}

void audio_level_reapply(void) { audio_level_apply(g.bits); }

void audio_set_level1(u32 level) {
    g.level1 = static_cast<u8>(level);
    level_hook();
    audio_level_reapply();
}

void audio_level_request(u32 level, u32 kind) {
    if (kind == 2) {
        g.latch = 0;
    }
    if (g.latch != 0) {
        level = g.level1;
    }
    audio_set_level1(level);
    if (kind == 1) {
        g.latch = 1;
    }
}

u32 audio_level_applied(void) { return g.applied; }

// The output level a selector of output bits would get: the alternate (fixed) level while the
// latched alternate final routing holds, 0 for no bits, and at least level 2 (the programmed
// minimum) for announcements and audio modes.
u8 audio_get_level_byte(u32 selector) {
    const u32 level = audio_level_for(static_cast<u16>(selector));
    return static_cast<u8>(level > 255 ? 255 : level);
}

void audio_levels_set_hook(AudioLevelHook hook) { g_level_hook = hook; }

void audio_level_set_word(u32 value) {
    g.word = value;
    level_hook();
}
u32 audio_level_word(void) { return g.word; }

u32 audio_level_class(const AudioLevelRequest &request) {
    if (request.off != 0) {
        return 0;
    }
    if (request.forced != 0) {
        return 1;
    }
    switch (request.bits) {
    case 0: return 0;
    case 4:
        if (g.word == 0) {
            return 0;
        }
        break;
    case 16: return 2;
    default: break;
    }
    return audio_level_for(request.bits) > 7 ? 1 : 0;
}

u16 audio_level_request_bits(const AudioLevelRequest *request) { return request->bits; }

void audio_features_load(void) {
    const bool open = db_is_open(1);
    for (u32 i = 0; i < AUDIO_FEATURES; ++i) {
        const u32 on = open && db_has_instance(nullptr, FIELD_FEATURES[i], 0) &&
                               db_read_field(nullptr, FIELD_FEATURES[i], 0, 0, 8, false, false) == 1
                           ? 1u
                           : 0u;
        g.configured[i] = on;
        g.feature_on[i] = static_cast<u8>(on);
        dsp_send_cmd90(static_cast<u16>(i), static_cast<u16>(on));
    }
}

void audio_feature_set(u32 index, u32 on) {
    if (index >= AUDIO_FEATURES) {
        fatal(index, AUDIO_FEATURES - 1, SYS_HERE());
    }
    g.feature_on[index] = on != 0 ? 1 : 0;
    dsp_send_cmd90(static_cast<u16>(index), static_cast<u16>(g.feature_on[index]));
}

void audio_feature_override(u32 on) {
    g.feature_override = on != 0 ? 1 : 0;
    if (on == 0) {
        audio_features_load();
    }
}

u8 audio_feature_applied(u32 index) { return index < AUDIO_FEATURES ? g.feature_on[index] : 0; }

void audio_agc_params_send(void) {
    const u32 fields[3] = {0x4900, 0x4902, 0x4901};
    const u16 defaults[3] = {0x2000, 0x0196, 0x5795};
    u8 bytes[6];
    for (u32 i = 0; i < 3; ++i) {
        u16 v = defaults[i];
        if (db_is_open(0) && db_has_instance(nullptr, fields[i], 0)) {
            v = static_cast<u16>(db_read_field(nullptr, fields[i], 0, 0, 16, false, false));
        }
        bytes[2 * i] = static_cast<u8>(v >> 8);
        bytes[2 * i + 1] = static_cast<u8>(v);
    }
    dsp_send_cmd72(bytes);
}

void audio_misc_flag_send(void) {
    if (!db_is_open(1) || !db_has_instance(nullptr, 0x12628, 0)) {
        return;  // a radio without the setting keeps the DSP's default
    }
    dsp_send_cmd139(db_read_field(nullptr, 0x12628, 0, 0, 8, false, false) != 0 ? 1 : 0);
}
