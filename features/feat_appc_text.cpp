// features/feat_appc_text.cpp
#include "features/feat_appc_text.h"

// MINIMAL BODY until the acknowledged request sender's text requests are built: no request is
// taken, so the caller reports the refusal itself.
u32 feat_appc_request_text(FeatAppcTextDone done, u8 node, u8 sub, u16 channel, u32 tag, u32 flag,
                           const char *text) {
    (void)done;
    (void)node;
    (void)sub;
    (void)channel;
    (void)tag;
    (void)flag;
    (void)text;
    return 0;
}
