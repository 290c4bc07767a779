// keys/kmm_session.cpp
#include "keys/kmm_session.h"

namespace {
KmmSession g_session;
}  // namespace

// MINIMAL BODY until the key-management session is built: nothing happens.
u8 kmm_queue_job(KmmJobFn, const void *, u32) { return 0; }
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_job_release(void **) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_job_next(void **) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_session_rx_job(void *) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_session_unsolicited_job(void *) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_session_peer_message_arrived(void) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_session_received(u32, u8) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_session_advance(void) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_dispatch_request(u8) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_session_procedure_done(u8, u8) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_session_answer(void) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_session_answer_status(void) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_session_abort(void) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_session_end(void) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_session_sent(void) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_retry_timer_expired(void) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_retry_timeout(void *) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_send_unsolicited(void) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_session_unsolicited_built(void) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_session_open(void) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_session_bearer_started(bool) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_session_bearer_closed(void) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
bool kmm_session_is_open(void) { return false; }
// MINIMAL BODY until the key-management session is built: nothing happens.
bool kmm_session_is_busy(void) { return false; }
// MINIMAL BODY until the key-management session is built: nothing happens.
ByteBuffer *kmm_session_rx_body(void) { return nullptr; }
// MINIMAL BODY until the key-management session is built: nothing happens.
ByteBuffer *kmm_session_tx_body(void) { return nullptr; }
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_session_schedule_key_erase(void) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_session_free_tx(void) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
KmmSession *kmm_session(void) { return &g_session; }
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_session_reset(void) {}
// MINIMAL BODY until the key-management session is built: nothing happens.
u32 kmm_queue_count(void) { return 0; }
// MINIMAL BODY until the key-management session is built: nothing happens.
void kmm_session_set_hooks(const KmmSessionHooks *) {}
