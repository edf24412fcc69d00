#include <gtest/gtest.h>

#include "app/AboutWindow.h"
#include "views/player/CheatSheet.h"
#include "ui/Fonts.h"

namespace quenwick
{
namespace
{

TEST (CheatSheet, ListsTheKeysWithCtrlAndAltSpelledOut)
{
    CheatSheetView view;
    const auto& rows = view.getRows();
    ASSERT_EQ (rows.size(), 41u);
    EXPECT_EQ (view.getHeight(), 734);
    EXPECT_EQ (view.getPreferredHeight(), 734);

    for (const auto& [keys, description] : rows)
    {
        EXPECT_FALSE (keys.containsChar (0x2318)) << keys;
        EXPECT_FALSE (keys.containsChar (0x2325)) << keys;
        EXPECT_TRUE (description.isNotEmpty());
    }

    const auto u = [] (const char* s) { return juce::String::fromUTF8 (s); };
    EXPECT_EQ (rows[0].first, "Space");
    EXPECT_EQ (rows[2].first, u ("\xe2\x87\xa7\xe2\x86\x90 / \xe2\x87\xa7\xe2\x86\x92"));
    EXPECT_EQ (rows[6].first, "Ctrl+R");
    EXPECT_EQ (rows[9].first, u ("Ctrl+\xe2\x86\x91 / Ctrl+\xe2\x86\x93"));
    EXPECT_EQ (rows[19].first, u ("Ctrl++ / Ctrl+\xe2\x88\x92"));
    EXPECT_EQ (rows[21].first, u ("Alt+\xe2\x86\x90 / Alt+\xe2\x86\x92"));
    EXPECT_EQ (rows[33].first, "Alt+-drag inside loop");
    EXPECT_EQ (rows[39], std::make_pair (juce::String ("F11"), juce::String ("full screen")));
    EXPECT_EQ (rows[40], std::make_pair (juce::String ("?"), juce::String ("this cheat sheet")));
    EXPECT_EQ (CheatSheetView::headerText(), "Keys");
    EXPECT_EQ (CheatSheetView::footerText().upToFirstOccurrenceOf ("\n", false, false),
               u ("Shortcuts are inert while typing \xe2\x80\x94 except space,"));

    // As wide as the widest description plus 134.
    float widest = 0.0f;
    for (const auto& row : rows)
        widest = juce::jmax (widest, getUiFont (10.0f).getStringWidthFloat (row.second));
    EXPECT_EQ (view.getWidth(), (int) std::ceil (widest) + 134);
}

TEST (About, AcknowledgesWhatThisBuildLinksWithTheirLicenceTexts)
{
    const auto acknowledgements = buildAcknowledgements();
    ASSERT_EQ (acknowledgements.size(), 9u);

    struct Expect
    {
        const char* name;
        const char* inText;
    };
    const Expect expected[] = {
        { "Rubber Band", "GNU GENERAL PUBLIC LICENSE" },
        { "JUCE", "GNU GENERAL PUBLIC LICENSE\n                       Version 3" },
        { "TagLib", "MOZILLA PUBLIC LICENSE" },
        { "nlohmann/json", "Niels Lohmann" },
        { "FFmpeg", "GNU LESSER GENERAL PUBLIC LICENSE" },
        { "PulseAudio", "GNU LESSER GENERAL PUBLIC LICENSE" },
        { "FreeType", "FreeType" },
        { "JetBrains Mono", "Apache License" },
        { "FLAC, Ogg Vorbis, zlib, libpng, libjpeg, curl", "Xiph" },
    };

    for (size_t i = 0; i < acknowledgements.size(); ++i)
    {
        SCOPED_TRACE (acknowledgements[i].name);
        EXPECT_EQ (acknowledgements[i].name, expected[i].name);
        const auto text = embeddedLicenceText (acknowledgements[i].licenceResource);
        EXPECT_GT (text.length(), 1000);
        EXPECT_TRUE (text.containsIgnoreCase (expected[i].inText));
    }

    // Debian's JUCE is GPL-3, and its copyright file says so.
    EXPECT_TRUE (embeddedLicenceText ("licence-juce.txt").contains ("GPL-3"));
    EXPECT_EQ (embeddedLicenceText ("no-such-licence.txt"), "");
    EXPECT_EQ (buildVersionLine(), "Version 1.8.4 (build 194)");
}

TEST (About, ViewWithoutTheUpdaterRow)
{
    AboutView view;
    EXPECT_EQ (view.autoUpdateRow, nullptr);
    EXPECT_EQ (view.getWidth(), 380);
    EXPECT_EQ (view.getHeight(), 34 * 9 + 293 - 36);
    ASSERT_EQ (view.rows.size(), 9u);
    EXPECT_EQ (view.rows[0]->getBounds(), juce::Rectangle<int> (24, 185 + 18 + 22, 332, 26));
    EXPECT_EQ (view.rows[1]->getY(), view.rows[0]->getY() + 34);
    EXPECT_EQ (view.rows[2]->name, "TagLib");
    EXPECT_EQ (view.rows[2]->getTooltip(), "Read the full licence");
    EXPECT_TRUE (view.rows[2]->licenceText.contains ("TagLib"));
    EXPECT_LE (view.rows.back()->getBottom(), view.getHeight());
}

} // namespace
} // namespace quenwick
