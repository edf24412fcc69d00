/*
 * Checks how identifiers are written and read as text, and what the plain library records hold
 * when first built. The identifier tests share one fixed byte pattern: uuidToString writes it, and
 * uuidFromString gets that text back in several accepted and several malformed spellings. The
 * record tests build tracks, licks, groups and a document by hand, with no store behind them. They
 * check starting values, constructor arguments, the independence of copies and the exact
 * comparison of band lists.
 */
#include <gtest/gtest.h>

#include "library/LibraryRecords.h"

namespace quenwick
{
namespace
{

// No two bytes are equal, so a change in the byte order would show in the text.
juce::Uuid countingUuid()
{
    juce::uint8 bytes[16];
    // Only the last byte needs the mask: 15 * 17 + 10 = 265, which wraps to 9.
    for (int i = 0; i < 16; ++i)
        bytes[i] = (juce::uint8) ((i * 17 + 10) & 0xff); // 0A, 1B, ... F8, 09: every digit in both nibbles
    return juce::Uuid (bytes);
}

TEST (UuidText, WritesDashedUpperCaseBytesInStorageOrder)
{
    EXPECT_EQ (uuidToString (countingUuid()), "0A1B2C3D-4E5F-7081-92A3-B4C5D6E7F809");

    // Random identifiers reach byte values that the fixed pattern lacks. A byte below 10 hex
    // written without its leading zero would leave the text shorter than 32 digits plus 4 dashes.
    for (int i = 0; i < 50; ++i)
    {
        const auto text = uuidToString (juce::Uuid());
        ASSERT_EQ (text.length(), 36);
        EXPECT_EQ (text[8], '-');
        EXPECT_EQ (text[13], '-');
        EXPECT_EQ (text[18], '-');
        EXPECT_EQ (text[23], '-');
        EXPECT_EQ (text, text.toUpperCase());
        EXPECT_TRUE (text.removeCharacters ("-").containsOnly ("0123456789ABCDEF")) << text;
    }
}

TEST (UuidText, ReadsEveryAcceptedForm)
{
    const auto id = countingUuid();
    const auto canonical = uuidToString (id);

    // The last form has dashes after 12, 22 and 32 digits, so dashes are skipped wherever they
    // stand and only the 32 digits count.
    for (const auto& form : { canonical,
                              canonical.toLowerCase(),
                              canonical.removeCharacters ("-"),
                              "{" + canonical + "}",
                              "  " + canonical + "\t\n",
                              juce::String ("0a1b2c3d4e5f-708192a3b4-c5d6e7f809-") })
        EXPECT_EQ (uuidFromString (form), id) << form;
}

TEST (UuidText, MalformedTextGivesTheNullIdentifier)
{
    const auto digits = uuidToString (countingUuid()).removeCharacters ("-");

    // The two replacements keep the length at 32, so counting characters alone would accept them.
    // The space matters too: blanks are dropped around the text, as the test above shows, but not
    // inside it.
    for (const auto& text : { digits.dropLastCharacters (1),          // 31 digits
                              digits + "0",                           // 33 digits
                              digits.replaceSection (5, 1, "g"),      // 32 characters, one not hex
                              digits.replaceSection (5, 1, " "),
                              juce::String(),
                              juce::String ("   "),
                              juce::String ("00000000-0000-0000-0000-00000000000") })
        EXPECT_TRUE (uuidFromString (text).isNull()) << text;

    // The all-zero identifier reads as the null one, which callers treat as malformed.
    EXPECT_TRUE (uuidFromString ("00000000-0000-0000-0000-000000000000").isNull());
}

TEST (Records, DefaultsAndConstructors)
{
    // Each default-built track draws its own identifier, so two of them can go into one library
    // without clashing.
    const Track first, second;
    EXPECT_NE (first.id, second.id);
    EXPECT_FALSE (first.id.isNull());
    EXPECT_EQ (first.speed, 1.0);
    EXPECT_TRUE (eqBandsEqual (first.bands, defaultEqBands()));
    EXPECT_FALSE (first.year.has_value());
    EXPECT_FALSE (first.loopA.has_value());

    const juce::Uuid id;
    const Track imported ("song.mp3", "Title", "Player", "Sax", 1961, 12.5, id);
    EXPECT_EQ (imported.id, id);
    EXPECT_EQ (imported.fileName, "song.mp3");
    EXPECT_EQ (imported.title, "Title");
    EXPECT_EQ (imported.soloist, "Player");
    EXPECT_EQ (imported.instrument, "Sax");
    EXPECT_EQ (imported.year, 1961);
    EXPECT_EQ (imported.duration, 12.5);
    EXPECT_EQ (imported.speed, 1.0);
    EXPECT_TRUE (imported.videoFileName.isEmpty());
    EXPECT_TRUE (eqBandsEqual (imported.bands, defaultEqBands()));

    const Lick a, b;
    EXPECT_NE (a.id, b.id);
    EXPECT_TRUE (a.name.isEmpty());
    EXPECT_EQ (a.colorLabel, 0);

    const ItemGroup group (id, "G", { first.id });
    EXPECT_EQ (group.colorLabel, 0);
    EXPECT_FALSE (group.collapsed);
    EXPECT_EQ (group.trackIDs, std::vector<juce::Uuid> { first.id });

    const LibraryDocument document;
    EXPECT_EQ (document.version, 1);
    EXPECT_EQ (document.volume, 0.8);
    EXPECT_TRUE (document.heatmapEnabled);
    EXPECT_FALSE (document.selectedTrackID.has_value());
    EXPECT_EQ (document.videoFrame, (VideoFrameRect { 1.0, 1.0, 0.34 }));

    // Copies share nothing.
    auto copy = imported;
    copy.title = "Other";
    // The default gain is 0, so a band list shared with the copy would show 3 in the original.
    copy.bands[0].gain = 3.0;
    EXPECT_EQ (imported.title, "Title");
    EXPECT_EQ (imported.bands[0].gain, 0.0);
}

TEST (Records, EqBandsEqualComparesInOrderAndExactly)
{
    const auto defaults = defaultEqBands();
    EXPECT_TRUE (eqBandsEqual (defaults, defaults));

    // The same bands in another order count as different, so the comparison goes position by
    // position.
    auto swapped = defaults;
    std::swap (swapped[1], swapped[2]);
    EXPECT_FALSE (eqBandsEqual (defaults, swapped));

    auto otherQ = defaults;
    // This is the next double above 1.0, about 2.2e-16 away, so a comparison with a tolerance
    // would miss it.
    otherQ[4].q = std::nextafter (1.0, 2.0);
    EXPECT_FALSE (eqBandsEqual (defaults, otherQ));

    // The shorter list matches the start of the longer one, so the lengths have to be compared as
    // well.
    auto shorter = defaults;
    shorter.pop_back();
    EXPECT_FALSE (eqBandsEqual (defaults, shorter));
    EXPECT_TRUE (eqBandsEqual ({}, {}));
}

} // namespace
} // namespace quenwick
