// Whether this build shows the professional job tab. The product's build does not; a test build
// compiles this file with ZELVARO_SHOW_PRO_TAB=1 into its own program.

#include "views/short/shortView.h"

#ifndef ZELVARO_SHOW_PRO_TAB
#define ZELVARO_SHOW_PRO_TAB 0
#endif

bool shortView::showProTab()
{
    return ZELVARO_SHOW_PRO_TAB != 0;
}
