// keys/kmm_notice.h: the key-change notices to the user interface at the end of a
// key-management exchange.
//
// Calls: the PERS task.
#pragma once

void kmm_flush_key_change_notice(void);
void kmm_post_key_change_notice(void);
