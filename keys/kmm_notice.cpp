// keys/kmm_notice.cpp
#include "keys/kmm_notice.h"

// MINIMAL BODY until the key-change notices are built: nothing is pending.
void kmm_flush_key_change_notice(void) {}
// MINIMAL BODY until the key-change notices are built: nothing is pending.
void kmm_post_key_change_notice(void) {}
