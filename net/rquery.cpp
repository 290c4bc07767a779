// net/rquery.cpp
// MINIMAL BODY until the remote queries are built (the SAP 49 client, the query and answer data
// units, the controller unit, the terminal's text lines): nothing is opened.
#include "net/rquery.h"

void rquery_sap_open(void) {}
