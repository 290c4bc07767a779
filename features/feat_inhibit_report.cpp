// features/feat_inhibit_report.cpp
#include "features/feat_inhibit_report.h"

// No call-control step reads an inhibit report, so it is not posted.
void feat_post_inhibit_report(const FeatInhibitReport *) {}
