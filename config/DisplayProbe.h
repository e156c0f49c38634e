// Whether Qt will find a display. Qt ends the process when its platform cannot
// reach one, so the configuration program asks before it makes its
// application, and answers headless instead.
#pragma once

#include <string>
#include <vector>

enum class TDisplayState { Available, Missing, Unreachable, NoWaylandPlugin };

struct TDisplayCheck {
  TDisplayState state = TDisplayState::Missing;
  // The displays tried and not reached, as "DISPLAY=:55"; with
  // NoWaylandPlugin the Wayland display that was reached. Empty otherwise.
  std::vector<std::string> names;
  // The socket of the Wayland display Qt is to use, as a full path; empty
  // when Qt uses another platform or a connection handed down.
  std::string waylandSocket;
};

// Checks the platform Qt will use: an explicit QT_QPA_PLATFORM (each of a
// ";" list in turn; one that needs no display, such as offscreen, is taken
// unchecked), else the X display and then the Wayland display. A reachable
// Wayland display with an unreachable X one makes QT_QPA_PLATFORM "wayland",
// since Qt would otherwise try X alone. The displays are tried at the same
// time; one that has not answered within a few seconds of the start counts as
// unreachable.
TDisplayCheck CheckDisplay();
