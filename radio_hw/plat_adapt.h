// radio_hw/plat_adapt.h: the small adapters beside the audio code that other subsystems call:
// the indication request posted to the PERS task, a configuration getter, the posted slot volume,
// the low-latency task's ping, the receiver front end's empty hooks, and the PERS side of the
// voice recorder.
//
// The indication request keeps {now, value} and a 300 ms timer; its preparation and update steps
// belong to the indication module, which installs them (plat_set_indication_steps); without them
// the request only keeps its value and flag.
//
// Calls: plat_post_indication and the getters from any task; the recorder adapters and the
// indication update in the PERS task.
#pragma once
#include "platform/types.h"

struct PlatIndicationRequest {
    u8 now;     // 1: update at once, after the preparation step
    u32 value;  // the indication value the update reads
};

constexpr u32 PLAT_INDICATION_DELAY_MS = 300;
constexpr u32 PLAT_FIELD_1262F = 0x1262F;
constexpr u16 PLAT_1262F_CLOSED = 2;  // the getter's answer while database 1 is closed

// The indication module's steps: prepare runs before an immediate update; update reads
// plat_indication_value/plat_indication_now (it is also the 300 ms timer's expiry).
void plat_set_indication_steps(void (*prepare)(void), void (*update)(void));
void plat_post_indication(const PlatIndicationRequest *request);
void plat_indication_update(const PlatIndicationRequest *request);  // PERS task
u32 plat_indication_value(void);
u8 plat_indication_now(void);

u16 plat_cfg_word_1262f(void);
// Posts the voice-announcement slot volume step to the CP task (vann_set_slot_volume).
void plat_post_vann_volume(u8 step);
// An empty call through the SISCM_LOW_LATENCY task.
void audio_task10_ping(void);
void audio_nop_hook_a(void);
void audio_nop_hook_b(void);

// The recorder's PERS side.
u32 plat_vrec_probe(void);       // the recorder's "supported" answer; present := answer
void plat_vrec_arm(u32 on);
u32 plat_vrec_info(u8 *out);     // VREC_INFO_BYTES
u32 plat_vrec_check(void);       // 4: not enabled; 1 usable; 0 recording busy
void plat_vrec_reset(void);
void plat_vrec_enable(void);
void plat_vrec_disable(void);
u8 plat_vrec_present(void);
u8 plat_vrec_enabled(void);
u8 plat_vrec_armed(void);

// For tests: the adapters' state as at power-up (the timer is deleted).
void plat_adapt_reset_for_tests(void);

enum : s32 {
    PLAT_EVLOG_INDICATION_PENDING = 1591,  // a request while the 300 ms timer exists (now, value)
};
