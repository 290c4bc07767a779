// otap/otap.cpp
#include "otap/otap.h"

// MINIMAL BODY until otap/ is built: requests are ignored.
void otap_handle_ui_request(u32 word) {}

// MINIMAL BODY until otap/ is built: a maintenance start is never wanted.
bool otap_maintenance_wanted(void) {
    return false;
}
