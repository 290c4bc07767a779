// storage/config_db.cpp
#include "storage/config_db.h"

// MINIMAL BODY until storage/ is built: there is no configuration database; all four stay closed.
void db_init(bool skip_open) {}

// MINIMAL BODY until storage/ is built: no configuration database is ever open.
bool db_is_open(u32 n) {
    return false;
}

// MINIMAL BODY until storage/ is built: no database is open, so there is no handle.
DbHandle *db_get_handle(u32 n, DbHandle *handle) {
    return nullptr;
}

// MINIMAL BODY until storage/ is built: no handle is ever given out.
void db_handle_release(DbHandle **handle) {
    *handle = nullptr;
}
