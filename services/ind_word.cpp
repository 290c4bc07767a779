// services/ind_word.cpp: the indication state word, the hold word, the blocked flag and the
// audibility test the indication queue asks before it sounds anything.
#include <cstring>

#include "callctl/cp_ind_mute.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/ind.h"
#include "services/ind_internal.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 F_TONE_ENABLED = 0x10400;
constexpr u32 F_TONE_RESTRICTED = 0x10405;
constexpr u32 F_TONE_QUIET = 0x10406;
constexpr u32 F_TONE_MODE = 0x10407;
constexpr u32 F_IND_RESTRICTED = 0x1F402;
constexpr u32 F_IND_QUIET = 0x1F403;
constexpr u32 F_IND_MODE = 0x1F404;

constexpr u32 kBlockCode = 78;

struct State {
    u16 word = IND_INITIAL_WORD;
    u16 hold = 0;
    bool blocked = false;
};
State g;

void set_bit(u16 bit, bool on) { g.word = static_cast<u16>(on ? (g.word | bit) : (g.word & ~bit)); }
void set_field(u16 mask, u32 shift, u32 value) {
    g.word = static_cast<u16>((g.word & ~mask) | ((value << shift) & mask));
}

void update_mute(void) {
    if ((g.word & IND_BIT_QUIET) != 0 || (g.hold >> 8) != 0) {
        cp_post_indication_mute(true);
    } else {
        cp_post_indication_mute((g.word & IND_BIT_TONES_ON) == 0);
    }
}

void set_tones_on(bool on) {
    set_bit(IND_BIT_TONES_ON, on);
    if (!on) {
        ind_stop_current();
    }
    update_mute();
}

void set_alt_level_set(u32 value) {
    set_field(IND_MASK_ALT_LEVEL_SET, 8, value);
    ind_reapply_levels(true);
}

void set_level_set(u32 value) {
    set_field(IND_MASK_LEVEL_SET, 11, value);
    ind_reapply_levels(false);
    if (((g.word & IND_MASK_WORD_MODE) >> 6) == 2) {
        set_alt_level_set(value);
    }
}

bool code_passes_hold(u32 code) { return code == 34 || code == 35 || code == 81 || code == 82; }

void clear_block_call(void *) { g.blocked = false; }

}  // namespace

void ind_init(u16 initial_word) {
    g.word = static_cast<u16>(initial_word & 0xFFC0);
    g.hold = 0;
    g.blocked = false;
}

u16 ind_get_word(void) { return g.word; }

void ind_handle_event(u32 event) {
    switch (event) {
    case 0:
        set_bit(IND_BIT_QUIET, true);
        cp_post_indication_mute(true);
        break;
    case 1: set_bit(IND_BIT_QUIET, false); update_mute(); break;
    case 2: set_bit(IND_BIT_RESTRICTED, true); update_mute(); break;
    case 3: set_bit(IND_BIT_RESTRICTED, false); update_mute(); break;
    case 4: set_tones_on(true); break;
    case 5: set_tones_on(false); break;
    case 6: set_bit(IND_BIT_ALT_TONES_ON, true); break;
    case 7: set_bit(IND_BIT_ALT_TONES_ON, false); break;
    case 8: set_alt_level_set(0); break;
    case 9: set_alt_level_set(1); break;
    case 10: set_level_set(0); break;
    case 11: set_level_set(1); break;
    default: evlog_record(IND_EVLOG_BAD_EVENT, SYS_HERE(), event, g.word); break;
    }
}

u32 ind_apply_state(const IndStateRecord &r) {
    const bool tones = r.tones_on != 0;
    if (tones != ind_tones_on()) {
        set_tones_on(tones);
    }
    set_bit(IND_BIT_ALT_TONES_ON, r.alt_tones_on != 0);
    if ((r.restricted != 0) != ind_restricted()) {
        set_bit(IND_BIT_RESTRICTED, r.restricted != 0);
        update_mute();
    }
    if ((r.quiet != 0) != ind_quiet()) {
        set_bit(IND_BIT_QUIET, r.quiet != 0);
        update_mute();
    }
    switch (r.word_mode) {
    case 0:
        set_field(IND_MASK_WORD_MODE, 6, 0);
        set_alt_level_set(0);
        break;
    case 1:
        set_field(IND_MASK_WORD_MODE, 6, 1);
        set_alt_level_set(1);
        break;
    case 2: set_field(IND_MASK_WORD_MODE, 6, 2); break;
    default: break;
    }
    if (r.level_set > 1) {
        return 1;
    }
    set_level_set(r.level_set);
    return 0;
}

void ind_set_hold_word(u16 value) {
    g.hold = value;
    update_mute();
}
u16 ind_get_hold_word(void) { return g.hold; }
bool ind_quiet(void) { return (g.word & IND_BIT_QUIET) != 0; }
bool ind_restricted(void) { return (g.word & IND_BIT_RESTRICTED) != 0; }
bool ind_tones_on(void) { return (g.word & IND_BIT_TONES_ON) != 0; }
u32 ind_level_set(void) { return (g.word & IND_MASK_LEVEL_SET) >> 11; }
bool ind_mode4_enable(void) {
    if (((g.word & IND_MASK_WORD_MODE) >> 6) == 2) {
        return ind_tones_on();
    }
    return (g.word & IND_BIT_ALT_TONES_ON) != 0;
}
u32 ind_mode4_level_set(void) {
    if (((g.word & IND_MASK_WORD_MODE) >> 6) == 2) {
        return ind_level_set();
    }
    return (g.word & IND_MASK_ALT_LEVEL_SET) >> 8;
}

u32 ind_is_audible(u32 type, u32 kind, u32 code) {
    if (ind_suspended()) {
        return 0;
    }
    u32 restricted_ok = 0;
    u32 quiet_ok = 0;
    u32 mode = 0;
    u32 value = 1;
    bool known = false;
    if (type == IND_TYPE_TONE) {
        const u16 rec = ind_find_tone_record(code);
        if (rec != IND_NO_RECORD) {
            value = ind_cfg(F_TONE_ENABLED, rec);
            restricted_ok = ind_cfg(F_TONE_RESTRICTED, rec);
            quiet_ok = ind_cfg(F_TONE_QUIET, rec);
            mode = ind_cfg(F_TONE_MODE, rec);
            known = true;
        }
    } else if (type == IND_TYPE_KIND || type == IND_TYPE_FIXED) {
        const u16 rec = type == IND_TYPE_FIXED ? 3 : ind_kind_record(kind);
        if (rec != IND_NO_RECORD) {
            restricted_ok = ind_cfg(F_IND_RESTRICTED, rec);
            quiet_ok = ind_cfg(F_IND_QUIET, rec);
            mode = ind_cfg(F_IND_MODE, rec);
            known = true;
        }
    }
    u32 result = 0;
    if (known) {
        const bool f = mode == 4 ? ind_mode4_enable() : ind_tones_on();
        bool audible = f;
        if (ind_quiet()) {
            audible = f && quiet_ok != 0;
        } else if (ind_restricted()) {
            audible = f && restricted_ok != 0;
        }
        result = audible ? value : 0;
        if (g.blocked || (g.hold != 0 && !code_passes_hold(code))) {
            result = 0;
        }
    }
    if (type == IND_TYPE_TONE && code == kBlockCode) {
        g.blocked = true;
    }
    return result;
}

bool ind_blocked(void) { return g.blocked; }

void ind_clear_block(void) { msg_post_call(TASK_PERS, clear_block_call); }

void ind_word_reset_for_tests(void) { g = State{}; }
