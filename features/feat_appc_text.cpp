// features/feat_appc_text.cpp
#include "features/feat_appc_text.h"

// The acknowledged-request sender has no carrier of its own in this radio: a text request is not
// taken (0), and the caller reports the refusal itself.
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
