// ui/screens/scr_id_kind.cpp
#include "ui/screens/scr_id_kind.h"

u8 scr_id_kind_known(u8) { return 1; }
