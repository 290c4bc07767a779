// ui/engine/uisvc_layout.cpp
#include "ui/engine/uisvc_layout.h"

#include "hooks/evlog.h"
#include "ui/engine/uisvc_colour.h"
#include "ui/screens/scr_display.h"

const PwColour *uisvc_layout_entry(u32 role) {
    const PwColour *c = uisvc_colour_role(role, scr_colour_scheme() == UISVC_SCHEME_DARK ? 1 : 0);
    if (c == nullptr) {
        evlog_record(UISVC_COLOUR_EVLOG_ROLE, __builtin_return_address(0), role, 0);
        return &uisvc_ink;
    }
    return c;
}
