// otap/transfer/otap_entity.cpp
#include "otap/transfer/otap_entity.h"

// MINIMAL BODY until the entity is built: the start is not taken.
void otap_post_entity_start(void) {}

// MINIMAL BODY until the entity is built: there is no entity to stop.
void otap_post_entity_stop(void) {}

// MINIMAL BODY until the entity is built: the bearer is not followed.
void otap_post_bearer_up(u32 bearer_id, const OtapBearerDesc *descriptor) {
    (void)bearer_id;
    (void)descriptor;
}

// MINIMAL BODY until the entity is built: the bearer is not followed.
void otap_post_bearer_down(u32 bearer_id) { (void)bearer_id; }

// MINIMAL BODY until the entity is built: the radio counts as unregistered.
u8 otap_is_registered(void) { return 0; }
