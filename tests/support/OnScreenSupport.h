#pragma once

#include <cstdlib>
#include <dlfcn.h>

#include <juce_core/juce_core.h>

namespace quenwick::test
{

// An application installs the framework's X error handler, which ignores errors such as a
// property set with an atom a bare X server does not know; a test binary is no application
// and would get Xlib's default handler, which ends the process.
inline void ignoreXErrorsAsAnApplicationDoes()
{
    static const bool installed = []
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);

        if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
            if (auto setHandler = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
                setHandler ([] (void*, void*) { return 0; });

        return true;
    }();

    juce::ignoreUnused (installed);
}

// Where windowed tests put their screenshots: QUENWICK_SCREENSHOT_DIR, which the test run sets.
inline juce::File screenshotFolder()
{
    if (const auto* dir = std::getenv ("QUENWICK_SCREENSHOT_DIR"); dir != nullptr && *dir != 0)
        return juce::File (juce::String::fromUTF8 (dir));
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quenwick-screenshots");
}

} // namespace quenwick::test
