// keys/kmm_register.cpp
#include "keys/kmm_register.h"

#include "keys/kmm_session.h"

// MINIMAL BODY until the message keys are built: no message key is required.
bool kmm_check_rx_message_key(u8, const KeyRecord *) { return true; }
// MINIMAL BODY until the message keys are built: messages go without a message key.
bool kmm_select_tx_message_key(u8, const KeyRecord **key) {
    if (key != nullptr) {
        *key = nullptr;
    }
    return true;
}
// MINIMAL BODY until registration is built: there is no registration state.
void kmm_registration_init(u8) {}
// MINIMAL BODY until registration is built: the message has no body.
void kmm_build_registration_body(void) { kmm_session_unsolicited_built(); }
