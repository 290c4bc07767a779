// services/keys.cpp
#include "services/keys.h"

#include "keys/keystore.h"

void keys_init_all_options(void) { keystore_init(); }
// MINIMAL BODY until the programmed keys are built: no keys are loaded.
void keys_load_if_configured(void) {}
