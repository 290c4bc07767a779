// services/keys.cpp
#include "services/keys.h"

// MINIMAL BODY until the key store is built: there are no keys to set up.
void keys_init_all_options(void) {}
// MINIMAL BODY until the key store is built: no keys are loaded.
void keys_load_if_configured(void) {}
