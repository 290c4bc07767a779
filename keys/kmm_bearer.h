// keys/kmm_bearer.h: the over-the-air rekeying bearer and its poll timer. The session is a client
// of the data-port transfer machine: told when a data bearer is up (it reads the network's KMF
// profile, opens the matching transport and starts the poll timer), asked before the bearer is
// released (answered at once, or after the deregistration exchange) and told when it is gone.
// The poll timer makes the radio contact the KMF again when no KMM arrived for a poll period.
//
// Calls: the PERS task; the three client callbacks from any task (they only post to PERS).
#pragma once
#include "platform/types.h"

// Bearer modes: the KMF IP session over the network (transport 3), the P25 data SAPs 40 and 41
// (transport 2).
enum : u32 { KMM_BEARER_IP = 0, KMM_BEARER_SAP = 1 };

// What the transfer machine hands the client when a bearer is up.
struct KmmBearerStart {
    u32 mode;
    u16 network_index;
};

// Configuration (database 1): of the network, and of its KMF profile (record 0xE9).
constexpr u32 KMM_FIELD_OTAR_ENABLED = 0x1C80F;
constexpr u32 KMM_FIELD_KMF_PROFILE = 0x1C826;
constexpr u32 KMM_FIELD_ANSWER_TIMEOUT_S = 0x1E903;
constexpr u32 KMM_FIELD_IP_ALLOWED = 0x1E904;
constexpr u32 KMM_FIELD_RETRY_LIMIT = 0x1E90A;
constexpr u32 KMM_FIELD_POLL_HOURS = 0x1E90B;

constexpr u32 KMM_POLL_DEFAULT_MS = 7'200'000;

// What the bearer needs of the layers beside it (filled by the wiring; an unset one does
// nothing; the release query is answered through the session's hook): the data layer's request to open the data
// session again (mode 1, network), a power-down request, the current network index and the UI
// status message refresh.
struct KmmBearerOps {
    void (*request_data_session)(u32 mode, u16 network_index);
    void (*request_shutdown)(void);
    u16 (*network_index)(void);
    void (*post_status)(void);
};
void kmm_bearer_set_ops(const KmmBearerOps *ops);  // null: none

// The transfer machine's client callbacks: each posts its work to the PERS task.
void kmm_bearer_opened_cb(const KmmBearerStart *start);
void kmm_bearer_release_query_cb(const u32 *word);
// The bearer is gone (also when the KMF IP session reports itself down).
void kmm_bearer_closed_cb(void);

// The work, in the PERS task.
void kmm_otar_start(const KmmBearerStart *start);
void kmm_bearer_release_query(u32 word);
void kmm_bearer_closed(void);

// The poll timer. start: periodic with ms (0 is refused: no timer, recorded);
// start_hours: with the KMF profile's period; restart: the countdown begins anew when the timer
// exists (a received KMM, a change of network); stop: the timer is deleted.
void kmm_poll_timer_start(u32 ms);
void kmm_poll_timer_start_hours(u16 kmf_profile);
void kmm_poll_timer_restart(void);
void kmm_poll_timer_stop(void);
void kmm_poll_timer_expired(void);
// Contacts the KMF again, by the current transport: registration (3), a power-down request (4),
// the data session asked for again (2).
void kmm_poll(void);

// Inspection and tests: the period, whether the timer runs; back to power-up.
u32 kmm_poll_period_ms(void);
bool kmm_poll_timer_running(void);
void kmm_bearer_reset_for_tests(void);

// The trunked packet data has gone to STANDBY: posts a call to the PERS task that sends the
// key-management message held back for this moment, if any.
void kmm_on_packet_standby(void);

enum : s32 {
    KMM_BEARER_EVLOG_OPEN = 8030,    // a start while a bearer is open (state, mode)
    KMM_BEARER_EVLOG_FAILED = 8031,  // a start that failed (step: 1 disabled, 2 no IP session,
                                     // 3 mode, 4 transport; network index)
    KMM_BEARER_EVLOG_PERIOD = 8032,  // a poll period of 0 refused (KMF profile, 0)
};
