// Where there is no Windows user interface: nothing is created, every handle
// is null and every message goes nowhere, exactly as if each call had failed.
// The settings window is written to carry on through failed calls.
#include "plugin/window_system.h"

namespace quorvane {
namespace {

class InertWindows final : public WindowSystem {
public:
    WindowHandle CreateWindowFrom(const WindowCreation&) override { return nullptr; }
    FontHandle CreateFontFrom(const FontCreation&) override { return nullptr; }
    MessageResult SendWindowMessage(WindowHandle, MessageId, WParam, LParam) override { return 0; }
    WindowHandle RelatedWindow(WindowHandle, uint32_t) override { return nullptr; }
    void DeleteGraphicsObject(void*) override {}
};

InertWindows g_inert;

}  // namespace

WindowSystem& PlatformWindowSystem() { return g_inert; }

}  // namespace quorvane
