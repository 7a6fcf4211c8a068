/*
 * The engine's window-message handler answers every message, whatever its arguments, with 0.
 */
#include "lifecycle/engine.h"

namespace quorvane {

int32_t Engine::WindowMessage(WindowHandle, MessageId, WParam, LParam, FilterTable*) { return 0; }

}  // namespace quorvane
