#include "batch/DialogFrame.h"

// Without WS_SYSMENU (Qt's flags) the system draws neither the menu nor any
// button.
void OfferOnlyTheTitle(QWidget*) {}
