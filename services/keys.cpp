// services/keys.cpp
#include "services/keys.h"

#include "services/svc_glue.h"

#include "keys/keystore.h"

void keys_init_all_options(void) { keystore_init(); }
// The programmed key is loaded at every start.
void keys_load_if_configured(void) { ids_load_db_keys(); }
