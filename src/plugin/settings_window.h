// The host's settings window: the messages the filter answers and its one
// control, the Cache Reset button.
#ifndef QUORVANE_PLUGIN_SETTINGS_WINDOW_H
#define QUORVANE_PLUGIN_SETTINGS_WINDOW_H

#include <cstdint>

#include "quorvane/host_abi.h"
#include "plugin/window_system.h"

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

class Engine;

// The window-message callback's state: the Cache Reset button and its font,
// from the host's set-up message to its teardown. The button empties the
// cache of the engine the messages come with.
class SettingsWindow {
public:
    // Talks to the platform's window system, or to the one given.
    constexpr SettingsWindow() = default;
    explicit constexpr SettingsWindow(WindowSystem& system) : system_(&system) {}

    int32_t Message(Engine& engine, WindowHandle window, MessageId message, WParam wParam, LParam lParam,
                    FilterTable* record);

    // The button and its font while the window has them (null otherwise).
    WindowHandle CacheResetButton() const { return cacheResetButton_; }
    FontHandle CacheResetFont() const { return cacheResetFont_; }

private:
    WindowSystem* system_ = nullptr;   // null: the platform's
    WindowHandle cacheResetButton_ = nullptr;
    FontHandle cacheResetFont_ = nullptr;
};

}  // namespace quorvane

#endif
