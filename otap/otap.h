// otap/otap.h: over-the-air programming: the UI's requests.
#pragma once
#include "platform/types.h"

void otap_handle_ui_request(u32 word);
