// The host's settings window: the messages the filter answers and its one
// control, the Cache Reset button.
#ifndef QUORVANE_SETTINGS_SETTINGS_WINDOW_H
#define QUORVANE_SETTINGS_SETTINGS_WINDOW_H

#include <cstdint>

#include "quorvane/host_abi.h"

namespace quorvane {

inline constexpr MessageId kKeyDownMessage = 0x100;     // WM_KEYDOWN
inline constexpr MessageId kKeyUpMessage = 0x101;       // WM_KEYUP
inline constexpr MessageId kMouseWheelMessage = 0x20A;  // WM_MOUSEWHEEL
inline constexpr MessageId kCommandMessage = 0x111;     // WM_COMMAND
inline constexpr MessageId kSetFontMessage = 0x30;      // WM_SETFONT
inline constexpr MessageId kKillFocusMessage = 0x8;     // WM_KILLFOCUS
// The host's own messages: its settings window has just been built, and is
// about to go.
inline constexpr MessageId kControlsCreateMessage = 0x467;   // WM_USER + 103
inline constexpr MessageId kControlsDestroyMessage = 0x468;  // WM_USER + 104

inline constexpr uint32_t kOwnerRelation = 4;  // GW_OWNER
inline constexpr uint16_t kCacheResetControlId = 40001;

}  // namespace quorvane

#endif
