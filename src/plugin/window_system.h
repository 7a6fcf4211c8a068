// The few user-interface and graphics calls the settings window makes, behind
// one small interface: on Windows they go to the system; elsewhere to an inert
// stand-in (no windows exist there); tests put a recorder in their place.
#ifndef QUORVANE_PLUGIN_WINDOW_SYSTEM_H
#define QUORVANE_PLUGIN_WINDOW_SYSTEM_H

#include <cstdint>

#include "quorvane/host_abi.h"

namespace quorvane {

using FontHandle = void*;
using MessageResult = intptr_t;

// The arguments of CreateWindowExA, in its order.
struct WindowCreation {
    uint32_t exStyle;
    const char* className;
    const char* caption;
    uint32_t style;
    int32_t x, y, width, height;
    WindowHandle parent;
    uintptr_t menu;  // a child window's control id
    InstanceHandle instance;
    void* param;
};

// The arguments of CreateFontA, in its order.
struct FontCreation {
    int32_t height, width, escapement, orientation, weight;
    uint32_t italic, underline, strikeOut, charSet, outputPrecision, clipPrecision, quality, pitchAndFamily;
    const char* faceName;
};

class WindowSystem {
public:
    virtual WindowHandle CreateWindowFrom(const WindowCreation& creation) = 0;  // CreateWindowExA
    virtual FontHandle CreateFontFrom(const FontCreation& creation) = 0;        // CreateFontA
    virtual MessageResult SendWindowMessage(WindowHandle window, MessageId message, WParam wParam,
                                            LParam lParam) = 0;                 // SendMessageA
    virtual WindowHandle RelatedWindow(WindowHandle window, uint32_t relation) = 0;  // GetWindow
    virtual void DeleteGraphicsObject(void* object) = 0;                              // DeleteObject

protected:
    ~WindowSystem() = default;
};

// The platform's own system (Windows, or one where nothing is created),
// defined by the platform's implementation file.
WindowSystem& PlatformWindowSystem();

}  // namespace quorvane

#endif
