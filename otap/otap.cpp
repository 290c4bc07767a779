// otap/otap.cpp
#include "otap/otap.h"

// MINIMAL BODY until otap/ is built: requests are ignored.
void otap_handle_ui_request(u32 word) {}

