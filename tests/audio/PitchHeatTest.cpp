/*
 * Checks how a passage of an audio file becomes a map from note number to heat, and what is then
 * read off such a map. The tests that need sound write known notes to a temporary folder, analyse
 * a passage given in seconds, and compare the hottest notes with those put in. The last three
 * tests need no file: they give hand-written numbers to the percentile, the harmonic score and the
 * map operations. Between them, one test holds PitchHeatReaders, which keeps a file open from call
 * to call, to the results of the one-shot analyseLoopPitches.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "audio/PitchHeat.h"
#include "support/AudioFixtures.h"
#include "support/TempFolder.h"

namespace quenwick::test
{
namespace
{

// Equal temperament with note 69 at 440 Hz: twelve notes double the frequency, so 57 gives 220 Hz
// and 76 about 659.3 Hz.
double noteHz (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

// Equal-level sines of the given notes on every channel.
std::function<float (int, juce::int64)> chord (std::vector<int> notes, float level = 0.2f)
{
    // The notes are captured by copy because the function outlives the argument. The phase assumes
    // 44100 frames a second, so a file at another rate would sound other notes. The sum is not
    // scaled down: three notes at 0.2 stay within 0.6, but more than five could pass full scale.
    return [notes, level] (int, juce::int64 n)
    {
        double v = 0.0;
        for (int note : notes)
            v += std::sin (juce::MathConstants<double>::twoPi * noteHz (note) * (double) n / 44100.0);
        return (float) (level * v);
    };
}

// Sorting by note lets a test compare which notes came out, whatever order their heats put them
// in.
std::vector<int> notesOf (const std::vector<std::pair<int, double>>& entries)
{
    std::vector<int> notes;
    for (const auto& e : entries)
        notes.push_back (e.first);
    std::sort (notes.begin(), notes.end());
    return notes;
}

// A note missing from the map reads as 0, so a comparison holds whether the analysis leaves a cold
// note out or stores a small heat for it.
double heatOf (const PitchHeatMap& map, int note)
{
    const auto it = map.heat.find (note);
    return it == map.heat.end() ? 0.0 : it->second;
}

// Zeroes the gain of the default bands first, so that the one peak at index 2 is all that weighs
// on the result. The default set must hold at least three bands.
std::vector<EqBand> peakAt (double frequency, double gain)
{
    auto bands = defaultEqBands();
    for (auto& b : bands)
        b.gain = 0.0;
    bands[2].kind = EqBandKind::peak;
    bands[2].frequency = frequency;
    bands[2].gain = gain;
    bands[2].q = 4.0;
    return bands;
}

} // namespace

TEST (PitchHeat, PureSineHeatsItsNoteAndHoldsDownTheOctaveBelow)
{
    TempFolder temp;
    const auto file = writeFloatWav (temp.child ("a440.wav"), 2, 88200, sineWave (440.0, 44100.0, 0.5f));

    const auto map = analyseLoopPitches (file, 0.0, 2.0, {});
    EXPECT_EQ (map.startSeconds, 0.0);
    EXPECT_EQ (map.endSeconds, 2.0);
    EXPECT_NEAR (heatOf (map, 69), 1.0, 1e-12);
    // 440 Hz is also the second harmonic of note 57 at 220 Hz, so adding up overtones alone would
    // heat 57 as well.
    EXPECT_LT (heatOf (map, 57), 0.2);

    // Flat bands weigh nothing: the same map as with no bands at all.
    auto flat = defaultEqBands();
    for (auto& b : flat)
        b.gain = 0.0;
    EXPECT_EQ (analyseLoopPitches (file, 0.0, 2.0, flat), map);
}

TEST (PitchHeat, ChordsShowTheirNotesAsTheHottest)
{
    TempFolder temp;
    const std::vector<std::vector<int>> chords { { 60, 64, 67 }, { 45, 52, 57 }, { 74, 78, 81 } };

    for (const auto& notes : chords)
    {
        SCOPED_TRACE (notes[0]);
        FixtureAudio audio;
        audio.frames = 3 * 44100;
        audio.sample = chord (notes);
        const auto file = temp.child ("chord.flac");
        ASSERT_TRUE (writeAudioFixture (file, audio));

        const auto map = analyseLoopPitches (file, 0.0, 3.0, {});
        // The chords have three notes because topHeatNotes gives at most three, so the whole chord
        // must match.
        EXPECT_EQ (notesOf (topHeatNotes (map)), notes);
        const auto centre = heatCentreNote (map);
        ASSERT_TRUE (centre.has_value());
        EXPECT_GT (*centre, notes.front() - 0.5);
        EXPECT_LT (*centre, notes.back() + 0.5);
    }
}

TEST (PitchHeat, OnlyThePassageCounts)
{
    // A for the first second, E above it for the second.
    TempFolder temp;
    const auto file = writeFloatWav (temp.child ("two.wav"), 1, 88200, [] (int, juce::int64 n)
    {
        return (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * noteHz (n < 44100 ? 69 : 76) * (double) n / 44100.0));
    });

    // The two passages meet at frame 44100, where the note changes; reading well past either
    // boundary would bring in the other note.
    EXPECT_EQ (topHeatNotes (analyseLoopPitches (file, 0.0, 1.0, {})).front().first, 69);
    EXPECT_EQ (topHeatNotes (analyseLoopPitches (file, 1.0, 2.0, {})).front().first, 76);
}

TEST (PitchHeat, BoostedBandMakesItsNotesHotter)
{
    TempFolder temp;
    const auto file = writeFloatWav (temp.child ("fifth.wav"), 2, 88200, chord ({ 69, 76 }));

    const auto flat = analyseLoopPitches (file, 0.0, 2.0, {});
    const auto boosted = analyseLoopPitches (file, 0.0, 2.0, peakAt (noteHz (76), 12.0));
    const auto cut = analyseLoopPitches (file, 0.0, 2.0, peakAt (noteHz (76), -12.0));

    // Both notes are equally loud, so the band alone decides which leads. A heat above 1 shows
    // that the map is not scaled back to a maximum of 1 after the bands are applied.
    EXPECT_GT (heatOf (boosted, 76), 1.0);
    EXPECT_GT (heatOf (boosted, 76), heatOf (flat, 76));
    EXPECT_LT (heatOf (cut, 76), heatOf (flat, 76));
    EXPECT_EQ (topHeatNotes (boosted).front().first, 76);
    EXPECT_EQ (topHeatNotes (cut).front().first, 69);
}

TEST (PitchHeat, PassagesThatCannotBeAnalysedGiveAnEmptyMap)
{
    TempFolder temp;
    const auto tone = writeFloatWav (temp.child ("tone.wav"), 1, 44100, sineWave (440.0, 44100.0, 0.5f));
    const auto silent = writeFloatWav (temp.child ("silent.wav"), 1, 44100, [] (int, juce::int64) { return 0.0f; });

    struct Case { const char* what; juce::File file; double start, end; bool empty; };
    // The shortest passage that can be analysed is 1025 frames. The extra half frame keeps the
    // conversion from seconds clear of rounding: 1025 / 44100 s could come back as just under 1025
    // and lose a frame.
    const Case cases[] = {
        { "1024 frames", tone, 0.0, 1024.0 / 44100.0, true },
        { "1025 frames is enough", tone, 0.0, 1025.5 / 44100.0, false },
        { "3000 frames", tone, 0.0, 3000.5 / 44100.0, false },
        { "reversed", tone, 0.8, 0.2, true },
        { "past the end", tone, 2.0, 3.0, true },
        { "silence", silent, 0.0, 1.0, true },
        { "no reader", temp.child ("missing.wav"), 0.0, 1.0, true },
        { "not a number", tone, std::nan (""), 1.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto map = analyseLoopPitches (c.file, c.start, c.end, {});
        EXPECT_EQ (map.heat.empty(), c.empty);
        // The bounds are handed back as given even when the map is empty. NaN does not equal
        // itself, so that start is left out of the comparison.
        EXPECT_TRUE (std::isnan (c.start) || map.startSeconds == c.start);
        EXPECT_EQ (map.endSeconds, c.end);
        if (! c.empty)
        {
            // Bins 43 Hz wide cannot tell A from the A flat below it.
            EXPECT_NEAR (topHeatNotes (map).front().first, 69, 1);
        }
    }
}

// Whether this process holds the file open.
bool isOpenHere (const juce::File& file)
{
    // Linux lists the open descriptors of the process here as links to their files. The answer
    // covers the whole process, so a reader left open by other code would count too.
    for (const auto& link : juce::File ("/proc/self/fd").findChildFiles (juce::File::findFiles, false))
        if (link.getLinkedTarget() == file)
            return true;
    return false;
}

// A kept reader analyses the same loops as a freshly opened one, wherever it was left; a file
// replaced since is read anew, and the reader closes once another file or none is wanted.
TEST (PitchHeat, KeptReaderGivesWhatAFreshReaderGives)
{
    TempFolder temp;
    const auto file = temp.child ("two-chords.mp3");
    const auto other = temp.child ("other.flac");
    FixtureAudio audio;
    audio.frames = 12 * 44100;
    audio.sample = [first = chord ({ 60, 64, 67 }), second = chord ({ 45, 52, 57 })] (int ch, juce::int64 n)
    {
        return n < 6 * 44100 ? first (ch, n) : second (ch, n);
    };
    ASSERT_TRUE (writeAudioFixture (file, audio));
    ASSERT_TRUE (writeAudioFixture (other, audio));

    PitchHeatReaders readers;
    // No loop starts where the one before it ended, so the kept reader has to move back or ahead
    // between calls. The repeated 8.0 to 11.5 must come out the same after a jump to the start of
    // the file.
    const std::pair<double, double> loops[] = { { 8.0, 11.5 }, { 0.5, 4.0 }, { 8.0, 11.5 }, { 6.5, 7.5 }, { 1.0, 5.0 } };
    for (const auto& [from, to] : loops)
        EXPECT_EQ (readers.analyse (file, from, to, {}), analyseLoopPitches (file, from, to, {})) << from;

    EXPECT_TRUE (isOpenHere (file));
    EXPECT_EQ (notesOf (topHeatNotes (readers.analyse (file, 8.0, 11.5, {}))), (std::vector<int> { 45, 52, 57 }));

    // Same path and same number of frames, other notes: a reader kept from before would still give
    // 45, 52 and 57.
    audio.sample = chord ({ 74, 78, 81 });
    ASSERT_TRUE (writeAudioFixture (file, audio));
    EXPECT_EQ (notesOf (topHeatNotes (readers.analyse (file, 8.0, 11.5, {}))), (std::vector<int> { 74, 78, 81 }));

    readers.keepOnly (other.getFullPathName());
    EXPECT_FALSE (isOpenHere (file));
    readers.analyse (other, 0.5, 4.0, {});
    EXPECT_TRUE (isOpenHere (other));
    readers.keepOnly ({});
    EXPECT_FALSE (isOpenHere (other));
    // Wanting no file stays in force: this analysis may open the file, but must not leave it open.
    readers.analyse (other, 0.5, 4.0, {});
    EXPECT_FALSE (isOpenHere (other));
}

TEST (PitchHeat, Percentile35OfPositive)
{
    struct Case { std::vector<double> values; double expected; };
    // Zero and negative values are dropped first, and the result is one of the remaining values,
    // not a blend of two. From 0, 2, -4, 1 there remain 1 and 2, giving 1; from 1 to 10 it is 4.
    const Case cases[] = {
        { {}, 0.0 },
        { { 0.0, -1.0 }, 0.0 },
        { { 5.0, 1.0, 3.0 }, 3.0 },
        { { 7.0 }, 7.0 },
        { { 0.0, 2.0, -4.0, 1.0 }, 1.0 },
        { { 10, 9, 8, 7, 6, 5, 4, 3, 2, 1 }, 4.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (percentile35OfPositive (c.values), c.expected);
}

TEST (PitchHeat, HarmonicScoreDiscountsAWeakFundamental)
{
    const std::vector<double> weights { 1.0, 0.55, 0.35, 0.22, 0.15 };
    struct Case { const char* what; std::vector<double> peaks; std::vector<double> weights; double expected; };
    // The score is the sum of peak times weight, cut down when the fundamental is weak. With peaks
    // 0.25 and 1.0 the sum is 0.25 + 0.55 = 0.8, then multiplied by the quarter that the
    // fundamental is of its overtone, giving 0.2. Without a fundamental the overtones count for
    // nothing, and peaks beyond the last weight are ignored.
    const Case cases[] = {
        { "fundamental only", { 2.0, 0, 0, 0, 0 }, weights, 2.0 },
        { "strong fundamental", { 1.0, 1.0, 0, 0, 0 }, weights, 1.55 },
        { "fundamental a quarter of the overtone", { 0.25, 1.0, 0, 0, 0 }, weights, 0.8 * 0.25 },
        { "no fundamental", { 0.0, 0.5, 0.5, 0, 0 }, weights, 0.0 },
        { "fewer weights than peaks", { 1.0, 1.0, 1.0 }, { 1.0, 0.5 }, 1.5 },
        { "nothing", {}, weights, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (harmonicScore (c.peaks, c.weights), c.expected, 1e-12) << c.what;
}

TEST (PitchHeat, OperationsOnTheMap)
{
    PitchHeatMap ties { { { 64, 0.5 }, { 60, 0.5 } }, 1.0, 2.0 };
    // Equal heats are ordered by the lower note first, which keeps the result predictable.
    EXPECT_EQ (topHeatNotes (ties), (std::vector<std::pair<int, double>> { { 60, 0.5 }, { 64, 0.5 } }));

    PitchHeatMap five { { { 40, 0.2 }, { 50, 0.9 }, { 55, 0.4 }, { 62, 1.0 }, { 70, 0.9 } }, 0.0, 1.0 };
    EXPECT_EQ (topHeatNotes (five), (std::vector<std::pair<int, double>> { { 62, 1.0 }, { 50, 0.9 }, { 70, 0.9 } }));
    EXPECT_TRUE (topHeatNotes ({}).empty());

    const PitchHeatMap a { { { 69, 0.75 }, { 76, 0.3 } }, 4.0, 6.5 };
    // Transposing moves the note numbers and leaves the heats and the passage bounds alone.
    const auto up = transposeHeatMap (a, 2);
    EXPECT_EQ (up, (PitchHeatMap { { { 71, 0.75 }, { 78, 0.3 } }, 4.0, 6.5 }));
    EXPECT_EQ (transposeHeatMap (a, -12).heat.begin()->first, 57);
    EXPECT_EQ (transposeHeatMap (a, 0), a);

    EXPECT_FALSE (heatCentreNote ({}).has_value());
    // With no heat at all the weights add up to zero and there is nothing to average, so the
    // result is empty, not note 0.
    EXPECT_FALSE (heatCentreNote ({ { { 60, 0.0 } }, 0, 1 }).has_value());
    EXPECT_DOUBLE_EQ (*heatCentreNote ({ { { 60, 1.0 }, { 64, 1.0 } }, 0, 1 }), 62.0);
    // Below 40 % of the hottest counts for nothing; the rest by heat cubed.
    EXPECT_DOUBLE_EQ (*heatCentreNote ({ { { 30, 0.39 }, { 60, 1.0 }, { 72, 0.5 } }, 0, 1 }), (60.0 + 72.0 * 0.125) / 1.125);
}

} // namespace quenwick::test
