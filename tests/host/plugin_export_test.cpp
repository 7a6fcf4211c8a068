// The built plug-in, loaded as a host loads it: by file, then GetFilterTable
// by name.
#include <gtest/gtest.h>

#include "quorvane/host_abi.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace quorvane {
namespace {

using GetFilterTableFn = FilterTable*(QV_CDECL*)();

TEST(PluginExport, LoadsAndExportsGetFilterTable) {
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(QUORVANE_PLUGIN_PATH);
    ASSERT_NE(module, nullptr);
    auto get = reinterpret_cast<GetFilterTableFn>(reinterpret_cast<void*>(GetProcAddress(module, "GetFilterTable")));
#else
    void* module = dlopen(QUORVANE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto get = reinterpret_cast<GetFilterTableFn>(dlsym(module, "GetFilterTable"));
#endif
    ASSERT_NE(get, nullptr);
    FilterTable* table = get();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table, get());
    EXPECT_EQ(table->flags, 0x00080000u);
    EXPECT_STREQ(table->name, "Quorvane");
    // The library's own record, not the test program's copy of the engine.
    EXPECT_NE(table, GetFilterTable());
    EXPECT_EQ(table->init(), 1);
    EXPECT_EQ(table->exit(), 1);
    EXPECT_EQ(table->exit(), 1);
#if defined(_WIN32)
    FreeLibrary(module);
#else
    dlclose(module);
#endif
}

}  // namespace
}  // namespace quorvane
