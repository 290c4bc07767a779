// features/signalling/twin.cpp
#include "features/signalling/twin.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/dsp_cmd.h"

namespace {

struct Instance {
    TwinDescriptor store;              // the instance's descriptor while it has one
    TwinDescriptor *desc = nullptr;    // &store, or none
    TwinProfile profile;
};

struct Engine {
    u32 state = TWIN_IDLE;
    u32 sending = TWIN_INSTANCE_B;
    u16 param = 0;
    bool param_pending = false;
    Instance inst[2];
};
Engine g;

constexpr u32 kWordDurations = 32;
constexpr u32 kWordCount = 40;
constexpr u32 kWordLock = 41;

void put_word(TwinDescriptor *d, u32 word, u16 v) { be16_put(d->bytes + 2 * word, v); }

void fresh(TwinDescriptor *d) {
    std::memset(d->bytes, 0, sizeof d->bytes);
    put_word(d, kWordCount, TWIN_ENTRIES / 2);
}

void put_entry(TwinDescriptor *d, u32 pos, u8 symbol, u32 index) {
    const u32 word = pos / 2;
    u16 w = twin_desc_word(*d, word);
    const u16 entry = static_cast<u16>((symbol & 0x1Fu) | (index & 0x7u) << 5);
    w = (pos & 1u) != 0 ? static_cast<u16>((w & 0x00FFu) | static_cast<u32>(entry) << 8)
                        : static_cast<u16>((w & 0xFF00u) | entry);
    put_word(d, word, w);
}

// The duration's index in the table, adding it when new; TWIN_DURATIONS when the table is full.
u32 duration_index(TwinDescriptor *d, u32 *used, u16 ms) {
    for (u32 i = 0; i < *used; ++i) {
        if (twin_desc_word(*d, kWordDurations + i) == ms) {
            return i;
        }
    }
    if (*used == TWIN_DURATIONS) {
        return TWIN_DURATIONS;
    }
    put_word(d, kWordDurations + *used, ms);
    return (*used)++;
}

u32 build(u32 instance, const TwinInput *input, const TwinDescriptor **out) {
    Instance &in = g.inst[instance];
    if (!in.desc) {
        fatal(0, 0, SYS_HERE());
    }
    if (out != nullptr) {
        *out = in.desc;
    }
    TwinDescriptor *d = in.desc;
    if (input->count > TWIN_INPUT_MAX || twin_desc_word(*d, kWordLock) != 0) {
        return 0;
    }
    const TwinProfile &p = in.profile;
    // A build starts over: entries from 0, an empty duration table.
    std::memset(d->bytes, 0, 2 * kWordCount);
    u32 used = 0;
    u32 pos = 0;
    for (u32 i = 0; i < input->count; ++i) {
        u32 ms = 0;
        switch (input->types[i]) {
        case 0: ms = p.first_ms; break;
        case 1: ms = p.second_ms; break;
        case 2: ms = u32{p.multiplier} * p.first_ms; break;
        case 3: ms = u32{p.multiplier} * p.second_ms; break;
        case 4:
            if (i == 0) {
                continue;  // a pause at the very start is not sent
            }
            ms = p.gap_ms;
            break;
        default: fatal(input->types[i], i, SYS_HERE());
        }
        if (pos + 1 >= TWIN_ENTRIES) {
            evlog_record(pos >= TWIN_ENTRIES ? TWIN_EVLOG_ENTRY_FULL : TWIN_EVLOG_GAP_FULL,
                         SYS_HERE(), pos, input->count);
            break;
        }
        const u32 index = duration_index(d, &used, static_cast<u16>(ms));
        if (index == TWIN_DURATIONS) {
            evlog_record(TWIN_EVLOG_DURATIONS_FULL, SYS_HERE(), ms, pos);
            break;
        }
        const u32 gap_index = duration_index(d, &used, p.gap_ms);
        if (gap_index == TWIN_DURATIONS) {
            evlog_record(TWIN_EVLOG_GAP_DURATION, SYS_HERE(), p.gap_ms, pos);
            break;
        }
        put_entry(d, pos, static_cast<u8>(input->symbols[i]), index);
        put_entry(d, pos + 1, TWIN_GAP_SYMBOL, gap_index);
        pos += 2;
    }
    put_word(d, kWordCount, static_cast<u16>(pos));
    return 1;
}

void alloc(u32 instance, s32 line) {
    Instance &in = g.inst[instance];
    if (in.desc) {
        evlog_record(line, SYS_HERE(), 0, 0);
        in.desc = nullptr;
    }
    in.desc = &in.store;
    fresh(in.desc);
}

u32 apply_profile(u32 instance, const TwinProfile *profile, u32 bytes) {
    TwinProfile &p = g.inst[instance].profile;
    p = TwinProfile{};
    std::memcpy(&p, profile, bytes);
    return feat_twin_set_param(&p.gap_ms);
}

u32 load(u32 instance) {
    Instance &in = g.inst[instance];
    if (!in.desc || twin_desc_word(*in.desc, kWordLock) != 0) {
        return 0;
    }
    return feat_twin_load(in.desc);
}

void lock(u32 instance) {
    Instance &in = g.inst[instance];
    if (!in.desc) {
        fatal(instance, 0, SYS_HERE());
    }
    put_word(in.desc, kWordLock, 1);
}

void unlock(u32 instance) {
    Instance &in = g.inst[instance];
    if (in.desc) {
        put_word(in.desc, kWordLock, 0);
    }
}

void reset_and_next(u32 instance) {
    unlock(instance);
    if (g.state == TWIN_IDLE || g.sending == instance) {
        feat_twin_reset();
    }
}

bool engine_ready(void) { return audio_participant_is_ready(AUDIO_PART_SIGENG) != 0; }

}  // namespace

u16 twin_desc_word(const TwinDescriptor &d, u32 word) { return be16_get(d.bytes + 2 * word); }

TwinEntry twin_desc_entry(const TwinDescriptor &d, u32 index) {
    const u16 w = twin_desc_word(d, index / 2);
    const u8 e = static_cast<u8>((index & 1u) != 0 ? w >> 8 : w);
    const u32 di = e >> 5;
    return TwinEntry{static_cast<u8>(e & 0x1Fu), twin_desc_word(d, kWordDurations + di)};
}

void feat_twin_alloc_a(void) { alloc(TWIN_INSTANCE_A, TWIN_EVLOG_REALLOC_A); }
void feat_twin_alloc_b(void) { alloc(TWIN_INSTANCE_B, TWIN_EVLOG_REALLOC_B); }
void feat_twin_free_a(void) { g.inst[TWIN_INSTANCE_A].desc = nullptr; }
void feat_twin_free_b(void) { g.inst[TWIN_INSTANCE_B].desc = nullptr; }

u32 feat_twin_apply_profile_a(const TwinProfile *profile) {
    return apply_profile(TWIN_INSTANCE_A, profile, TWIN_PROFILE_A_BYTES);
}
u32 feat_twin_apply_profile_b(const TwinProfile *profile) {
    return apply_profile(TWIN_INSTANCE_B, profile, TWIN_PROFILE_B_BYTES);
}

u32 feat_twin_build_a(const TwinInput *input, const TwinDescriptor **descriptor) {
    return build(TWIN_INSTANCE_A, input, descriptor);
}
u32 feat_twin_build_b(const TwinInput *input, const TwinDescriptor **descriptor) {
    return build(TWIN_INSTANCE_B, input, descriptor);
}

u32 feat_twin_load_a(void) { return load(TWIN_INSTANCE_A); }
u32 feat_twin_load_b(void) { return load(TWIN_INSTANCE_B); }
void feat_twin_lock_a(void) { lock(TWIN_INSTANCE_A); }
void feat_twin_lock_b(void) { lock(TWIN_INSTANCE_B); }

void feat_twin_end_a(void) {
    if (g.sending == TWIN_INSTANCE_A) {
        feat_twin_end();
    }
}
void feat_twin_end_b(void) {
    if (g.sending == TWIN_INSTANCE_B) {
        feat_twin_end();
    }
}

void feat_twin_reset_a(void) { reset_and_next(TWIN_INSTANCE_A); }
void feat_twin_reset_b(void) { reset_and_next(TWIN_INSTANCE_B); }

void feat_twin_audio_state(void) { audio_participant_set_active(AUDIO_PART_SIGENG); }

u32 feat_twin_busy(void) { return g.state != TWIN_IDLE ? 1 : 0; }
u32 feat_twin_get_mode(void) { return g.sending; }
u32 feat_twin_get_state(void) { return g.state; }

u32 feat_twin_set_param(const u16 *word) {
    if (g.state != TWIN_IDLE) {
        return 0;
    }
    g.param = *word;
    g.param_pending = true;
    feat_twin_send_param();
    dsp_send_cmd21();
    return 1;
}

void feat_twin_send_param(void) {
    if (g.param_pending && engine_ready()) {
        g.param_pending = false;
        dsp_send_cmd20(g.param);
    }
}

u32 feat_twin_load(const TwinDescriptor *descriptor) {
    if (g.state == TWIN_SENDING_SEQUENCE) {
        return 0;
    }
    if (!engine_ready()) {
        fatal(AUDIO_PART_SIGENG, 0, SYS_HERE());
    }
    dsp_send_cmd23(descriptor->bytes);
    return 1;
}

u32 feat_twin_start(u32 instance) {
    if (g.state != TWIN_IDLE) {
        return 0;
    }
    g.sending = instance;
    g.state = TWIN_SENDING_SEQUENCE;
    dsp_send_cmd22();
    return 1;
}

void feat_twin_end(void) {
    if (engine_ready()) {
        dsp_send_cmd21();
    }
    g.state = TWIN_IDLE;
    if (g.sending == TWIN_INSTANCE_A || g.sending == TWIN_INSTANCE_B) {
        unlock(g.sending);
    } else if (g.sending != TWIN_SINGLE_CODE) {
        evlog_record(TWIN_EVLOG_END_INSTANCE, SYS_HERE(), g.sending, 0);
    }
}

u32 feat_twin_send_code(u32 code, u32 instance) {
    if (code >= 16 || g.state != TWIN_IDLE) {
        return 0;
    }
    g.sending = instance;
    g.state = TWIN_SENDING_CODE;
    if (!engine_ready()) {
        fatal(AUDIO_PART_SIGENG, 0, SYS_HERE());
    }
    dsp_send_cmd24(static_cast<u16>(code));
    return 1;
}

void feat_twin_abort(void) {
    g.state = TWIN_IDLE;
    if (!engine_ready()) {
        fatal(AUDIO_PART_SIGENG, 0, SYS_HERE());
    }
    dsp_send_cmd25();
}

void feat_twin_reset(void) {
    g.state = TWIN_IDLE;
    g.sending = TWIN_INSTANCE_B;
}

void feat_twin_init(void) {
    if (g.inst[0].desc || g.inst[1].desc) {
        fatal(0, 0, SYS_HERE());
    }
    feat_twin_reset();
}

const TwinDescriptor *feat_twin_descriptor(u32 instance) {
    return instance < 2 ? g.inst[instance].desc : nullptr;
}

void feat_twin_reset_for_tests(void) { g = Engine{}; }
