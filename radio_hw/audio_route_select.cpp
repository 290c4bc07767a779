// radio_hw/audio_route_select.cpp
#include "radio_hw/audio_route_select.h"

#include <cstring>

#include "runtime/message.h"
#include "runtime/task.h"

namespace {

AudioRouteSelection g_selection{};

struct Pair {
    u32 route;
    u32 path;
};

// MINIMAL BODY until the audio layer's route selection is built: the CP task keeps the pair and
// switches no audio connection.
void apply(void *payload) {
    Pair p;
    std::memcpy(&p, payload, sizeof p);
    g_selection.route = p.route;
    g_selection.path = p.path;
    ++g_selection.count;
}

}  // namespace

void audio_post_route_select(u32 route, u32 path) {
    auto *p = static_cast<Pair *>(msg_alloc_call(TASK_CP, apply, sizeof(Pair)));
    *p = Pair{route, path};
    msg_post(TASK_CP);
}

// MINIMAL BODY until the audio layer's route entries are built: no entry matches a path.
u32 audio_route_index(u32) { return 3; }

AudioRouteSelection audio_route_selection(void) { return g_selection; }

void audio_route_select_reset_for_tests(void) { g_selection = AudioRouteSelection{}; }
