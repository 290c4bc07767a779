// keys/kmm_responders.cpp: the responders of received key-management messages.
#include "keys/kmm_responders.h"

#include "keys/kmm_session.h"
#include "keys/kmm_tables.h"

namespace {
// What a responder not built yet answers: the request was not carried out.
void not_performed(void) { kmm_session_procedure_done(KMM_STATUS_NOT_PERFORMED, 0); }
}  // namespace

// MINIMAL BODY until the capabilities responder is built: not performed.
void kmm_handle_capabilities(void) { not_performed(); }
// MINIMAL BODY until the change-RSI responder is built: not performed.
void kmm_handle_change_rsi(void) { not_performed(); }
// MINIMAL BODY until the changeover responder is built: not performed.
void kmm_handle_message_5(void) { not_performed(); }
// MINIMAL BODY until the delete-key responder is built: not performed.
void kmm_handle_delete_key(void) { not_performed(); }
// MINIMAL BODY until the hello responder is built: not performed.
void kmm_handle_hello(void) { not_performed(); }
// MINIMAL BODY until the inventory responder is built: not performed.
void kmm_handle_inventory(void) { not_performed(); }
// MINIMAL BODY until the modify-key procedure is built: not performed.
void kmm_handle_modify_key(void) { not_performed(); }
// MINIMAL BODY until the rekey procedure is built: not performed.
void kmm_handle_rekey(void) { not_performed(); }
// MINIMAL BODY until the single-key load is built: not performed.
void kmm_handle_message_32(void) { not_performed(); }
// MINIMAL BODY until the zeroize responder is built: not performed.
void kmm_handle_zeroize(void) { not_performed(); }
// MINIMAL BODY until the SUID key load and delete are built: not performed.
void kmm_handle_suid_key(void) { not_performed(); }
// MINIMAL BODY until the radio inhibit over key management is built: not performed.
void kmm_handle_message_160(void) { not_performed(); }
// MINIMAL BODY until the configuration load responder is built: not performed.
void kmm_handle_config_load(void) { not_performed(); }
