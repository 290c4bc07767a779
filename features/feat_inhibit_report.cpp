// features/feat_inhibit_report.cpp
#include "features/feat_inhibit_report.h"

// MINIMAL BODY until the radio features' inhibit report is built: call control is not told.
void feat_post_inhibit_report(const FeatInhibitReport *) {}
