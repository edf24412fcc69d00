#pragma once

#include <gtest/gtest.h>

#include "model/PlayerModel.h"
#include "ui/QuenwickLookAndFeel.h"
#include "ui/UiTestUtils.h"

namespace quenwick::test
{

// The component as it looks now, in both themes, as <name>-light.png and <name>-dark.png in the
// screenshot folder; the theme is put back afterwards.
inline void saveThemedShots (juce::Component& host, PlayerModel& model, QuenwickLookAndFeel& lookAndFeel, const juce::String& name)
{
    const auto folder = screenshotFolder();
    ASSERT_TRUE (folder.createDirectory());
    const bool wasDark = model.darkMode;

    for (const bool dark : { false, true })
    {
        model.setDarkMode (dark);
        lookAndFeel.applyPalette();
        pumpMessagesFor (60);
        const auto shot = host.createComponentSnapshot (host.getLocalBounds(), true, 2.0f);
        const auto file = folder.getChildFile (name + (dark ? "-dark.png" : "-light.png"));
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, out));
    }

    model.setDarkMode (wasDark);
    lookAndFeel.applyPalette();
    pumpMessagesFor (60);
}

} // namespace quenwick::test
