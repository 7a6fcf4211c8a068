// The window-message callback: the Cache Reset button, and keyboard and wheel
// input passed on to the settings window's owner (the host's main window,
// whose shortcuts should keep working while the settings window has focus).
#include "plugin/settings_window.h"

#include "engine/driver/engine.h"
#include "plugin/window_system.h"

namespace quorvane {
namespace {

// Code page 932 bytes of the face name (full-width "MS P" and "Gothic").
constexpr char kButtonFaceName[] = "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";

WindowCreation CacheResetButtonCreation(WindowHandle settingsWindow, InstanceHandle instance) {
    return WindowCreation{
        .exStyle = 0,
        .className = "BUTTON",  // no style bits: a plain push button
        .caption = "Cache Reset",
        .style = 0x50000000,  // WS_CHILD | WS_VISIBLE
        .x = 230,
        .y = 232,
        .width = 80,
        .height = 18,
        .parent = settingsWindow,
        .menu = kCacheResetControlId,
        .instance = instance,
        .param = nullptr,
    };
}

constexpr FontCreation kCacheResetFont{
    .height = 12,
    .width = 0,
    .escapement = 0,
    .orientation = 0,
    .weight = 500,  // FW_MEDIUM
    .italic = 0,
    .underline = 0,
    .strikeOut = 0,
    .charSet = 128,        // SHIFTJIS_CHARSET
    .outputPrecision = 0,  // OUT_DEFAULT_PRECIS
    .clipPrecision = 0,    // CLIP_DEFAULT_PRECIS
    .quality = 2,          // PROOF_QUALITY
    .pitchAndFamily = 0x30,  // FF_MODERN | DEFAULT_PITCH
    .faceName = kButtonFaceName,
};

// The host's answer to a query; a host without the function cannot say yes.
int32_t QueryHost(FilterTable* record) {
    HostFunctions* host = record ? record->hostFunctions : nullptr;
    return host && host->hostQuery ? host->hostQuery(record) : 0;
}

void NotifyHost(FilterTable* record) {
    HostFunctions* host = record ? record->hostFunctions : nullptr;
    if (host && host->hostNotify) host->hostNotify(record);
}

}  // namespace

int32_t SettingsWindow::Message(Engine& engine, WindowHandle window, MessageId message, WParam wParam,
                                LParam lParam, FilterTable* record) {
    WindowSystem& system = system_ ? *system_ : PlatformWindowSystem();
    switch (message) {
    case kKeyDownMessage:
    case kKeyUpMessage:
    case kMouseWheelMessage:
        system.SendWindowMessage(system.RelatedWindow(window, kOwnerRelation), message, wParam, lParam);
        return 0;

    case kCommandMessage: {
        // The low word names the control; the notification code in the high
        // word does not matter.
        if ((wParam & 0xFFFF) != kCacheResetControlId) return 0;
        system.SendWindowMessage(cacheResetButton_, kKillFocusMessage, 0, 0);
        if (QueryHost(record) == 1) engine.Flush();
        NotifyHost(record);
        return QueryHost(record);
    }

    case kControlsCreateMessage: {
        // A font still held means no teardown came since the last setup: it is
        // released once the new button has its own font, rather than leaked
        // at every opening of the settings window.
        FontHandle stale = cacheResetFont_;
        cacheResetButton_ = system.CreateWindowFrom(
            CacheResetButtonCreation(window, record ? record->moduleInstance : nullptr));
        cacheResetFont_ = system.CreateFontFrom(kCacheResetFont);
        // lParam 0: no immediate redraw.
        system.SendWindowMessage(cacheResetButton_, kSetFontMessage, reinterpret_cast<WParam>(cacheResetFont_), 0);
        if (stale) system.DeleteGraphicsObject(stale);
        return 0;
    }

    case kControlsDestroyMessage:
        // The button is a child of the settings window and is destroyed with
        // it. The font handle is forgotten once deleted, so that a repeated
        // teardown can never delete a handle the system has since given to
        // someone else.
        system.DeleteGraphicsObject(cacheResetFont_);
        cacheResetFont_ = nullptr;
        return 0;

    default:
        return 0;
    }
}

}  // namespace quorvane
