// radio_hw/plat_adapt.cpp: the small adapters of the audio side (see plat_adapt.h).
#include "radio_hw/plat_adapt.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "radio_hw/vann_pb.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

struct Indication {
    void (*prepare)(void) = nullptr;
    void (*update)(void) = nullptr;
    Timer *timer = nullptr;
    u32 value = 0;
    u8 now = 0;
};
Indication g_ind;

struct Recorder {
    u8 present = 0;
    u8 enabled = 0;
    u8 armed = 0;
};
Recorder g_vrec;

void run_update(void) {
    if (g_ind.update != nullptr) {
        g_ind.update();
    }
}

}  // namespace

void plat_set_indication_steps(void (*prepare)(void), void (*update)(void)) {
    g_ind.prepare = prepare;
    g_ind.update = update;
}

void plat_post_indication(const PlatIndicationRequest *request) {
    auto *p = static_cast<PlatIndicationRequest *>(msg_alloc_call(
        TASK_PERS, [](void *payload) {
            plat_indication_update(static_cast<const PlatIndicationRequest *>(payload));
        },
        sizeof(PlatIndicationRequest)));
    *p = *request;
    msg_post(TASK_PERS);
}

void plat_indication_update(const PlatIndicationRequest *request) {
    if (g_ind.timer != nullptr) {
        evlog_record(PLAT_EVLOG_INDICATION_PENDING, SYS_HERE(), request->now, request->value);
    }
    if (request->now != 0 && g_ind.prepare != nullptr) {
        g_ind.prepare();
    }
    g_ind.value = request->value;
    if (request->now != 0) {
        g_ind.now = 1;
        run_update();
        return;
    }
    if (g_ind.timer == nullptr) {
        g_ind.timer = tmr_create_callback(run_update);
        if (g_ind.timer == nullptr) {
            run_update();  // no timer left: the update runs now rather than never
            return;
        }
    }
    tmr_start(g_ind.timer, PLAT_INDICATION_DELAY_MS);
}

u32 plat_indication_value(void) { return g_ind.value; }
u8 plat_indication_now(void) { return g_ind.now; }

u16 plat_cfg_word_1262f(void) {
    if (!db_is_open(1)) {
        return PLAT_1262F_CLOSED;
    }
    return static_cast<u16>(db_read_field(nullptr, PLAT_FIELD_1262F, 0, 0, 16, false, false));
}

void plat_post_vann_volume(u8 step) {
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        vann_set_slot_volume(static_cast<const u8 *>(payload));
    }, 1);
    *static_cast<u8 *>(p) = step;
    msg_post(TASK_CP);
}

void audio_task10_ping(void) { msg_post_call(TASK_SISCM_LOW_LATENCY, [](void *) {}); }
void audio_nop_hook_a(void) {}
void audio_nop_hook_b(void) {}

// The recorder itself is initialised by the CP task's start with the playback machine; the
// probe only learns whether it is there.
u32 plat_vrec_probe(void) {
    const u32 answer = vrec_is_supported();
    g_vrec.present = answer != 0 ? 1 : 0;
    return answer;
}

void plat_vrec_arm(u32 on) {
    if (on != 0) {
        vrec_request_start();
        g_vrec.armed = 1;
    } else {
        vrec_request_stop();
        g_vrec.armed = 0;
    }
}

u32 plat_vrec_info(u8 *out) { return vrec_get_info(out); }

u32 plat_vrec_check(void) {
    if (g_vrec.enabled == 0) {
        return 4;
    }
    s32 token = -1;
    vrec_inhibit_take(&token);
    const u32 answer = vrec_length() > 2 && vrec_state() != 0 ? 0 : 1;
    vrec_inhibit_give(&token);
    return answer;
}

void plat_vrec_reset(void) { vrec_request_end(); }
void plat_vrec_enable(void) { g_vrec.enabled = g_vrec.present; }
void plat_vrec_disable(void) {
    if (g_vrec.armed != 0) {
        vrec_request_stop();
        g_vrec.armed = 0;
    }
    plat_vrec_reset();
    g_vrec.enabled = 0;
}
u8 plat_vrec_present(void) { return g_vrec.present; }
u8 plat_vrec_enabled(void) { return g_vrec.enabled; }
u8 plat_vrec_armed(void) { return g_vrec.armed; }

void plat_adapt_reset_for_tests(void) {
    if (g_ind.timer != nullptr) {
        tmr_delete(&g_ind.timer);
    }
    g_ind = Indication{};
    g_vrec = Recorder{};
}
