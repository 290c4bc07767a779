// services/ufn_entries.cpp
#include "services/ufn_entries.h"

#include "features/feat_lines.h"
#include "radio_hw/audio_out.h"
#include "storage/config_get.h"

namespace {

constexpr u32 UI_EVENT_HELD_REQUEST = 2;
enum : u32 {
    HELD_STARTED = 0,
    HELD_ENDED = 1,
    HELD_REFUSED = 6,
};

struct HeldRequest {
    u8 running;
    u8 kept;  // started in mode 1: held until its release, whatever the selection
    u16 selection;
};
HeldRequest g_held;
u8 g_audio_alt = 1;  // the normal output until function 27 asks for the other

void held_event(u32 value) { feat_post_ui_event(UI_EVENT_HELD_REQUEST, value, 0, 0); }

}  // namespace

// The held request of user functions 2 and 3. A selection that is no channel of the
// configuration cannot carry it.
void sreq_fn_request_press(u32 mode, u16 selection) {
    if (g_held.running != 0) {
        return;
    }
    if (!cfg_channel_index_valid(selection, nullptr)) {
        held_event(HELD_REFUSED);
        return;
    }
    g_held = {1, static_cast<u8>(mode == 1 ? 1 : 0), selection};
    held_event(HELD_STARTED);
}

void sreq_fn_request_release(u16 selection) {
    if (g_held.running == 0 || (g_held.kept == 0 && g_held.selection != selection)) {
        return;
    }
    held_event(HELD_ENDED);
    g_held = {};
}

u8 sreq_fn_request_active_for(u16 selection) {
    return g_held.running != 0 && g_held.selection == selection ? 1 : 0;
}

// User function 27: the CP task selects the output; the audio side acts only on a type-1 output
// configuration.
void radio_set_audio_alt(u8 value) {
    g_audio_alt = value != 0 ? 1 : 0;
    if (g_audio_alt != 0) {
        audio_out_post_offsets_mode1();
    } else {
        audio_out_post_offsets_mode2();
    }
}

u8 radio_audio_alt(void) { return g_audio_alt; }

void sreq_fn_request_reset_for_tests(void) {
    g_held = {};
    g_audio_alt = 1;
}
