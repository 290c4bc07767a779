// callctl/cp_status.cpp
#include "callctl/cp_status.h"

// MINIMAL BODY until the trunking status records are built: no record is enabled, so none is
// written.
void cp_status_post_sites(void) {}
void cp_status_post_site(void) {}
void cp_status_post_reg(void) {}
