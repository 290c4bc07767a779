// features/feat_appmod.cpp
#include "features/feat_appmod.h"

namespace {
FeatAppModuleWords g;
}  // namespace

FeatAppModuleWords &feat_app_module_words(void) { return g; }

u8 feat_reports_suspended(void) {
    if (g.phase == 7) {
        return 0;
    }
    return g.mode == 0 || g.state != 0 ? 1 : 0;
}
