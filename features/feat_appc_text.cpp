// features/feat_appc_text.cpp
#include "features/feat_appc_text.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"

// The acknowledged request sender carries no text request: none is taken (an event is recorded)
// and the caller reports the refusal to its requester itself.
u32 feat_appc_request_text(FeatAppcTextDone, u8, u8, u16 channel, u32 tag, u32, const char *) {
    evlog_record_input(FEAT_APPC_EVLOG_NO_TEXT, SYS_HERE(), channel, tag);
    return 0;
}
