// features/signalling/systab_identity.cpp
#include "features/signalling/systab.h"

// The system tables carry no digit coding for a coded identity, so no entry has an identity text:
// the text is empty and the answer 0 (does not fit).
u32 systab_build_identity_text(u16, u32, char *text, u32 size) {
    if (text != nullptr && size > 0) {
        text[0] = '\0';
    }
    return 0;
}
