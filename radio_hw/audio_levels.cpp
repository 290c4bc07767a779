// radio_hw/audio_levels.cpp
#include "radio_hw/audio_levels.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "radio_hw/audio_gates.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/dsp_cmd.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

// The level features (DSP command 90 above level 232) and the output profiles (commands 166 to
// 169, 88, 145) are not built yet: the level alone is applied.
namespace {

constexpr u32 FIELD_LEVEL_ALT = 0x12202;
constexpr u32 FIELD_LEVEL2 = 0x12209;
constexpr u32 LEVEL2_MAX_SETTING = 20;

struct Levels {
    u8 level1;
    u8 level2;
    u8 alternate;
    u8 latch;
    u16 bits;
    u32 applied;
};
Levels g{0, AUDIO_LEVEL_DEFAULT, AUDIO_LEVEL_DEFAULT, 0, 0, 0};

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
    send(bits == 0 ? 0 : audio_level_for(bits));
    audio_eval_rx_gates();
}

void audio_level_reapply(void) { audio_level_apply(g.bits); }

void audio_set_level1(u32 level) {
    g.level1 = static_cast<u8>(level);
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
