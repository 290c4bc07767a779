// services/keys.h: the key store's start as the PERS task runs it.
//
// Calls: the PERS task.
#pragma once

// The key store with all four of its options enabled.
void keys_init_all_options(void);
// Loads the database-programmed keys when the configuration asks for it.
void keys_load_if_configured(void);
