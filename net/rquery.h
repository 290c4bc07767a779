// net/rquery.h: remote queries and answers between radios on P25 data SAP 49.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// Closes and reopens the SAP 49 client (every channel change).
void rquery_sap_open(void);
