// The settings window's calls on Windows: straight to user32 and gdi32.
#include <windows.h>

#include "plugin/window_system.h"

namespace quorvane {
namespace {

// Each member passes its arguments straight to the matching user32 or gdi32 call, casting the
// portable handle types, and returns the system's result unchanged.
class SystemWindows final : public WindowSystem {
public:
    WindowHandle CreateWindowFrom(const WindowCreation& c) override {
        // The control id goes in the menu argument, which is where Windows takes a child window's
        // id.
        return CreateWindowExA(c.exStyle, c.className, c.caption, c.style, c.x, c.y, c.width, c.height,
                               static_cast<HWND>(c.parent), reinterpret_cast<HMENU>(c.menu),
                               static_cast<HINSTANCE>(c.instance), c.param);
    }
    FontHandle CreateFontFrom(const FontCreation& c) override {
        return CreateFontA(c.height, c.width, c.escapement, c.orientation, c.weight, c.italic, c.underline,
                           c.strikeOut, c.charSet, c.outputPrecision, c.clipPrecision, c.quality,
                           c.pitchAndFamily, c.faceName);
    }
    MessageResult SendWindowMessage(WindowHandle window, MessageId message, WParam wParam,
                                    LParam lParam) override {
        // SendMessageA does not return until the target window's procedure has handled the
        // message.
        return SendMessageA(static_cast<HWND>(window), message, wParam, lParam);
    }
    WindowHandle RelatedWindow(WindowHandle window, uint32_t relation) override {
        return GetWindow(static_cast<HWND>(window), relation);
    }
    // DeleteObject's result is dropped, so a failed deletion goes unreported.
    void DeleteGraphicsObject(void* object) override { DeleteObject(static_cast<HGDIOBJ>(object)); }
};

// A static instance lives for the whole program, so the reference PlatformWindowSystem returns
// stays valid.
SystemWindows g_system;

}  // namespace

WindowSystem& PlatformWindowSystem() { return g_system; }

}  // namespace quorvane
