// ui/screens/scr_selection_request.cpp: requests for what the current control head has selected
// (UI message 0x1C49 to the PERS task, owned by the head's selection word).
#include "ui/engine/uisvc_selection.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_requests.h"

void scr_request_for_selection(u32 code, u32 value, u32 c, u32 d) {
    const u16 owner = static_cast<u16>(uisvc_head_selection() & 0xFFFFu);
    scr_req_send_1c49(owner, nullptr, value, code, 0, c, static_cast<u16>(d & 0xFFFFu));
}
