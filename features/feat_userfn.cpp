// features/feat_userfn.cpp
#include "features/feat_userfn.h"

#include "hooks/fatal.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

// MINIMAL BODY until features/ is built: reads the assignment; the rest of the user-function
// feature is not built.
u16 feat_assigned_function(u32 n) {
    if (!db_is_open(1)) {
        fatal(1, 0, SYS_HERE());
    }
    const u32 entry = db_read_field(nullptr, FEAT_FIELD_FUNCTION_SELECT, static_cast<u16>(n), 0,
                                    16, false, false);
    return static_cast<u16>(
        db_read_field(nullptr, FEAT_FIELD_FUNCTION, static_cast<u16>(entry), 0, 16, false, false));
}
