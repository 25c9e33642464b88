#include "batch/DialogFrame.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <QGuiApplication>
#include <QWidget>

namespace {

// The Motif window manager hints, as every X11 window manager reads them.
struct MotifWmHints {
  uint32_t flags;
  uint32_t functions;
  uint32_t decorations;
  int32_t inputMode;
  uint32_t status;
};
constexpr uint32_t kHintsFunctions = 1u << 0;
constexpr uint32_t kHintsDecorations = 1u << 1;
constexpr uint32_t kFunctionMove = 1u << 2;
constexpr uint32_t kDecorationBorder = 1u << 1;
constexpr uint32_t kDecorationTitle = 1u << 3;

}  // namespace

void OfferOnlyTheTitle(QWidget* window) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection() || !window) return;  // another platform (offscreen, Wayland)
  xcb_connection_t* connection = x11->connection();
  static const char kName[] = "_MOTIF_WM_HINTS";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(kName)), kName), nullptr);
  if (!atom) return;
  // Qt states only decorations when no button is asked for, which leaves
  // every function (close, minimise, maximise) to the window manager: the
  // functions are stated too, moving alone.
  const MotifWmHints hints{kHintsFunctions | kHintsDecorations, kFunctionMove, kDecorationBorder | kDecorationTitle, 0,
                           0};
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), atom->atom, atom->atom, 32,
                      sizeof hints / 4, &hints);
  xcb_flush(connection);
  free(atom);
}
