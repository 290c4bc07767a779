// features/signalling/systab_identity.cpp
#include "features/signalling/systab.h"

// MINIMAL BODY until the system tables' identity texts are built: no identity has a text.
u32 systab_build_identity_text(u16, u32, char *text, u32 size) {
    if (text != nullptr && size > 0) {
        text[0] = '\0';
    }
    return 0;
}
