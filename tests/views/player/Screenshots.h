#pragma once

#include <cstdlib>

#include <juce_gui_basics/juce_gui_basics.h>

namespace quenwick::test
{

// Where the test run keeps its screenshots (QUENWICK_SCREENSHOT_DIR), else a temporary folder.
inline juce::File screenshotFolder()
{
    if (const auto* dir = std::getenv ("QUENWICK_SCREENSHOT_DIR"); dir != nullptr && *dir != 0)
        return juce::File (juce::String::fromUTF8 (dir));
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quenwick-screenshots");
}

inline bool saveScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = screenshotFolder();
    if (! folder.createDirectory())
        return false;
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace quenwick::test
