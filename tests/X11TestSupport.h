// What the tests of real X11 windows (under a window manager on Xvfb) ask of
// the X server directly: the application's connection and atoms by name.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <QGuiApplication>

namespace zur_test {

inline xcb_connection_t* Connection() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

inline xcb_atom_t Atom(const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(Connection(), xcb_intern_atom(Connection(), 0, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
  free(reply);
  return atom;
}

}  // namespace zur_test
