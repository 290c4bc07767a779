// storage/config_db.h: the configuration databases 0 to 3: their images, handles and field lookup.
//
// db_init(skip_open): once, from the DATABASE init hook; skip_open leaves all four closed.
// Handles: db_get_handle gives a new reference (null when the database is not open);
// db_handle_release drops it and clears the variable.
#pragma once
#include "platform/types.h"

struct DbHandle;

void db_init(bool skip_open);
bool db_is_open(u32 n);
DbHandle *db_get_handle(u32 n, DbHandle *handle);
void db_handle_release(DbHandle **handle);
