// ui/screens/list_screens.cpp
#include "ui/screens/list_screens.h"

#include "hooks/fatal.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "ui/screens/list_client.h"

bool scr_browse_in_list(u32 list_kind) {
    if (list_kind == 0 || list_kind == LIST_CLIENT_NO_KIND) {
        return false;
    }
    if (!db_is_open(2)) {
        fatal(list_kind, 0, SYS_HERE());  // the screens run on an open database
    }
    if (!db_has_instance(nullptr, LIST_FIELD_BROWSE_IN_LIST, 0)) {
        return false;
    }
    return db_read_field(nullptr, LIST_FIELD_BROWSE_IN_LIST, 0, 0, 8, false, false) != 0;
}
