// ui/screens/scr_id_kind.cpp
#include "ui/screens/scr_id_kind.h"

// MINIMAL BODY until the screens' identity kinds are built: no kind is known, so the identity
// texts take the kind as not plain.
u8 scr_id_kind_known(u8 kind) {
    (void)kind;
    return 0;
}
