/*
 * Saves an image as a PNG in the screenshot folder, reporting failure as false.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/UiTestUtils.h"

namespace quenwick::test
{

inline bool saveScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = screenshotFolder();
    if (! folder.createDirectory())
        return false;
    const auto file = folder.getChildFile (name + ".png");
    // FileOutputStream opens an existing file at its end, so an old PNG must go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace quenwick::test
