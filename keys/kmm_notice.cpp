// keys/kmm_notice.cpp
#include "keys/kmm_notice.h"

// No key-management operation of this radio leaves a key-change notice pending, so a flush and a
// post find none.
void kmm_flush_key_change_notice(void) {}
void kmm_post_key_change_notice(void) {}
