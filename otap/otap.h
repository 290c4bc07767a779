// otap/otap.h: over-the-air programming: its start in FS_CLIENT and the UI's requests.
#pragma once
#include "platform/types.h"

void otap_handle_ui_request(u32 word);
void otap_post_start(void);
