// What the window manager offers on a batch dialog's frame.
#pragma once

class QWidget;

// A title only: no system menu, no minimise, maximise or close buttons, and
// the frame cannot be resized; the dialog closes through its buttons alone.
// Call when the native window exists and before it is mapped (a show
// event). Windows (and Wine) take this from the window flags, so it does
// nothing there; on X11 it states it in the window manager's decoration
// hints, which Qt's xcb platform leaves open for functions. (Openbox takes
// from them the size and maximise alone: it keeps close and minimise on
// every dialog, so the dialog also undoes a minimise itself.)
void OfferOnlyTheTitle(QWidget* window);
