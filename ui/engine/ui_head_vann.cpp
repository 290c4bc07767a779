// ui/engine/ui_head_vann.cpp: the heads' state as the voice announcements read it.
#include "ui/engine/ui_head_vann.h"

#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"

namespace {
const UiHeadState *current_state(void) {
    const UiHeadRecord *r = ui_head_record(ui_current_head());
    return r != nullptr ? r->state : nullptr;
}
}  // namespace

u16 ui_head_channel_number(void) {
    const UiHeadState *s = current_state();
    return s != nullptr ? s->channel_number : UI_HEAD_NO_CHANNEL;
}

u8 ui_head_zone_number(void) {
    const UiHeadState *s = current_state();
    if (s == nullptr || s->zone_text[0] == '\0') {
        return 0;
    }
    return static_cast<u8>(s->zone_mark + 1);
}

u8 ui_any_head_blocking(void) { return ui_hs_any_lock_blocking(); }

