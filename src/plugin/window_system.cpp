#include "plugin/window_system.h"

namespace quorvane {

// Defined by the platform's implementation file.
WindowSystem& PlatformWindowSystem();

namespace {

WindowSystem* g_replacement = nullptr;

}  // namespace

WindowSystem& ActiveWindowSystem() { return g_replacement ? *g_replacement : PlatformWindowSystem(); }

WindowSystem* ReplaceWindowSystem(WindowSystem* replacement) {
    WindowSystem* previous = g_replacement;
    g_replacement = replacement;
    return previous;
}

}  // namespace quorvane
