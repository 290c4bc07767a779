// radio_hw/audio_profile.cpp
#include "radio_hw/audio_profile.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "radio_hw/audio_levels.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/dsp_cmd.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

struct Profile {
    u32 output_type;
    u16 level_a;
    u16 level_b;
    u16 rec166[11];
    u8 common2;
    u16 rec167[4];
    s16 v168;
    s16 v169;
    u32 feature_source;
};

constexpr Profile kProfiles[AUDIO_PROFILES] = {
    {1, 21, 16, {0x1AAB, 0, 0, 0, 0x0050, 0x0005, 0x04C5, 0x07AE, 0x001C, 0x0001, 0x0001}, 1,
     {0x1AAB, 0x0004, 0x03E8, 0x00F0}, 0x287A, 0x365F, 0},
    {0, 19, 19, {0x3FFF, 0, 0, 0, 0x0001, 0x0001, 0x0007, 0x028F, 0x0040, 0, 0}, 1,
     {0x3FFF, 0, 0, 0}, 0x3555, 0x2000, 1},
};

constexpr u32 FIELD_CHANNEL_PROFILE = 0x10530;
constexpr u32 FIELD_RANGE = 0x1D800;
constexpr u32 FIELD_RANGE_INDEX = 0x1D801, FIELD_RANGE_OFF1 = 0x1D802, FIELD_RANGE_OFF2 = 0x1D803;
constexpr u32 FIELD_FEATURE_FLAG = 0x12621;
constexpr u32 TYPE_HEADSET = 5;

AudioProfileSelection g_sel = {};
u32 g_last_type = 1;

const Profile &selected(void) {
    if (g_sel.index >= AUDIO_PROFILES) {
        fatal(g_sel.index, AUDIO_PROFILES - 1, SYS_HERE());
    }
    return kProfiles[g_sel.index];
}

u16 limited(s32 v) {
    if (v > AUDIO_PROFILE_LEVEL_MAX) {
        return AUDIO_PROFILE_LEVEL_MAX;
    }
    return static_cast<u16>(v < 0 ? 0 : v);
}

void send_profile(u32 type) {
    if (type == TYPE_HEADSET) {
        audio_set_output_type(2);
        dsp_send_cmd145(0);
        return;
    }
    u8 rec[22];
    audio_profile_record166(type, rec);
    audio_set_output_type(selected().output_type);
    dsp_send_cmd166(rec);
}

void channel_cp(void *payload) {
    u16 channel;
    std::memcpy(&channel, payload, sizeof channel);
    audio_profile_for_channel(channel);
}

}  // namespace

void audio_profile_record166(u32 type, u8 out[22]) {
    const Profile &p = selected();
    s32 offset = 0;
    if (type == 1) {
        offset = g_sel.offset1;
    } else if (type == 2) {
        offset = g_sel.offset2;
    }
    u16 words[11];
    std::memcpy(words, p.rec166, sizeof words);
    words[2] = limited(s32{p.level_a} + offset);
    words[3] = limited(s32{p.level_b} + offset);
    for (u32 i = 0; i < 11; ++i) {
        be16_put(out + 2 * i, words[i]);
    }
}

void audio_profile_set_type(u32 type) {
    if (type == g_last_type) {
        return;
    }
    g_last_type = type;
    send_profile(type);
}

void audio_profile_apply(u32 type) {
    const Profile &p = selected();
    send_profile(type);
    u8 rec[8];
    for (u32 i = 0; i < 4; ++i) {
        const u16 w = i == 1 ? static_cast<u16>(p.rec167[1] + g_sel.adjust) : p.rec167[i];
        be16_put(rec + 2 * i, w);
    }
    audio_common2_set(p.common2);
    dsp_send_cmd167(rec);
    dsp_send_cmd169(static_cast<u16>(p.v169));
    dsp_send_cmd168(static_cast<u16>(p.v168));
    u16 v88 = 0;
    if (p.feature_source == 1 && db_is_open(1) &&
        db_has_instance(nullptr, FIELD_FEATURE_FLAG, 0)) {
        v88 = static_cast<u16>(db_read_field(nullptr, FIELD_FEATURE_FLAG, 0, 0, 8, false, false));
    }
    dsp_send_cmd88(v88);
}

void audio_profile_reset(void) {
    g_sel = AudioProfileSelection{};
    g_last_type = 1;
    audio_profile_apply(1);
}

void audio_profile_select(const AudioProfileSelection *selection) {
    if (selection->index == g_sel.index && selection->offset1 == g_sel.offset1 &&
        selection->offset2 == g_sel.offset2 && selection->adjust == g_sel.adjust) {
        return;
    }
    g_sel = *selection;
    if (g_sel.index >= AUDIO_PROFILES) {
        g_sel.index = 0;  // the range table's index reaches here from the configuration
    }
    audio_profile_apply(g_last_type);
}

void audio_profile_for_channel(u16 channel) {
    AudioProfileSelection sel{};
    u16 first = 0, last = 0;
    u32 id = 0;
    if (db_is_open(1) && db_has_instance(nullptr, FIELD_CHANNEL_PROFILE, channel)) {
        id = db_read_field(nullptr, FIELD_CHANNEL_PROFILE, channel, 0, 32, false, false);
    }
    if (db_is_open(1) && db_find_range(nullptr, FIELD_RANGE, id, &first, &last) &&
        first == last) {
        sel.index = db_read_field(nullptr, FIELD_RANGE_INDEX, first, 0, 32, false, false);
        sel.offset1 = static_cast<s16>(db_read_field(nullptr, FIELD_RANGE_OFF1, first, 0, 16,
                                                     true, false));
        sel.offset2 = static_cast<s16>(db_read_field(nullptr, FIELD_RANGE_OFF2, first, 0, 16,
                                                     true, false));
        if (sel.index >= AUDIO_PROFILES) {
            evlog_record_input(AUDIO_PROFILE_EVLOG_CHANNEL, SYS_HERE(), channel, sel.index);
            sel = AudioProfileSelection{};
        }
    } else {
        evlog_record_input(AUDIO_PROFILE_EVLOG_CHANNEL, SYS_HERE(), channel, id);
    }
    audio_profile_select(&sel);
}

void audio_profile_post_channel(u16 channel) {
    std::memcpy(msg_alloc_call(TASK_CP, channel_cp, sizeof channel), &channel, sizeof channel);
    msg_post(TASK_CP);
}

void audio_output_init(void) {
    audio_misc_flag_send();
    audio_features_load();
    audio_profile_reset();
    audio_agc_params_send();
}

u32 audio_profile_last_type(void) { return g_last_type; }
