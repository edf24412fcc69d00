/*
 * Checks that the list of importable names, the format manager, the file probe and the link
 * classifier agree on what counts as audio, then that real files read correctly. The first three
 * tests only pass names around and touch no files. The later ones write generated sound into a
 * temporary folder, read it back through the probe or a reader, and compare durations, tags or
 * samples. Most tests loop over a table of cases, where a failed ASSERT ends the whole test and
 * leaves later rows unrun, while a failed EXPECT lets them continue. Two tests also run ffmpeg as
 * a command, so they need it installed.
 */
#include <gtest/gtest.h>

#include "audio/AudioFormats.h"
#include "audio/VideoAudio.h"
#include "library/MediaFileTypes.h"
#include "support/AudioFixtures.h"
#include "support/HostileFiles.h"
#include "support/TempFolder.h"
#include "webimport/LinkClassification.h"

namespace quenwick
{
namespace
{

// The rate goes both to the fixture and to the tone generator; if the two differed, the tone would
// play back at the wrong pitch.
test::FixtureAudio sine (juce::int64 frames, int channels = 2, double rate = 44100.0)
{
    test::FixtureAudio audio;
    audio.sampleRate = rate;
    audio.channels = channels;
    audio.frames = frames;
    audio.sample = test::sineWave (440.0, rate, 0.5f);
    return audio;
}

TEST (AudioFormats, ManagerReadsEachExtensionWithItsFormat)
{
    auto& manager = getAudioFormatManager();
    // Repeated calls must return the same object, not a fresh manager with equal contents, so the
    // addresses are compared.
    EXPECT_EQ (&manager, &getAudioFormatManager());

    struct Case { const char* extension; const char* formatName; };
    const Case cases[] = {
        { ".wav", "WAV file" }, { ".bwf", "WAV file" }, { ".aiff", "AIFF file" }, { ".aif", "AIFF file" },
        { ".flac", "FLAC file" },
        // JUCE's MP3 and Ogg readers are unsafe on malformed files; FFmpeg reads them and the rest.
        { ".ogg", "FFmpeg audio file" }, { ".oga", "FFmpeg audio file" },
        { ".mp3", "FFmpeg audio file" }, { ".wma", "FFmpeg audio file" }, { ".wmv", "FFmpeg audio file" },
        { ".asf", "FFmpeg audio file" }, { ".wm", "FFmpeg audio file" }, { ".m4a", "FFmpeg audio file" },
        { ".aac", "FFmpeg audio file" }, { ".caf", "FFmpeg audio file" }, { ".webm", "FFmpeg audio file" },
        { ".opus", "FFmpeg audio file" },
    };

    for (const auto& c : cases)
    {
        auto* format = manager.findFormatForFileExtension (c.extension);
        ASSERT_NE (format, nullptr) << c.extension;
        EXPECT_EQ (format->getFormatName(), juce::String (c.formatName)) << c.extension;
    }

    // Here .mp4 must have no reader even though it is importable as video, whereas .wmv above is a
    // video name that a reader does claim.
    for (auto* unclaimed : { ".mp4", ".txt", ".mid" })
        EXPECT_EQ (manager.findFormatForFileExtension (unclaimed), nullptr) << unclaimed;
}

TEST (AudioFormats, TheImportListNamesExactlyWhatTheFormatsRead)
{
    // Every audio type the import accepts by name has a reader; every type a reader claims is
    // accepted, as audio or as a video whose sound is extracted.
    juce::StringArray claimed;
    // Readers list extensions with a leading dot and the import lists hold them without one, so
    // ".WAV" and ".wav" both become "wav" before comparing. An extension claimed by two formats is
    // kept once.
    for (auto* format : getAudioFormatManager())
        for (const auto& extension : format->getFileExtensions())
            claimed.addIfNotAlreadyThere (extension.trimCharactersAtStart (".").toLowerCase());

    for (const auto& extension : audioFileExtensions())
        EXPECT_TRUE (claimed.contains (extension)) << extension;

    // The reverse direction is looser: a claimed extension may sit in either list, as "wmv" does
    // in the video one. A video extension that no reader claims, such as "mp4", is not an error in
    // either loop.
    for (const auto& extension : claimed)
        EXPECT_TRUE (audioFileExtensions().contains (extension) || videoFileExtensions().contains (extension)) << extension;

    // The upper-case name checks that the match ignores case, for example "/films/clip.MP4" for
    // the entry "mp4".
    for (const auto& extension : videoFileExtensions())
        EXPECT_TRUE (isVideoFile ("/films/clip." + extension.toUpperCase())) << extension;
}

// Each media type through every place that decides by a file's name: the import as audio or
// as a video's sound, the file chooser, the reader that claims it, and a link to such a file.
TEST (AudioFormats, EachMediaTypeMeansTheSameToEveryPlaceThatDecidesByName)
{
    struct Case
    {
        const char* extension;
        bool audio, video;
        const char* reader; // the format that claims it, or nothing
        // Independent of the other columns: "bwf" is readable audio, yet a link to it is treated
        // as a web page.
        bool linked;        // a link to such a file downloads it
    };
    const char* const ffmpeg = "FFmpeg audio file";
    const Case cases[] = {
        { "wav", true, false, "WAV file", true },    { "bwf", true, false, "WAV file", false },
        { "aif", true, false, "AIFF file", true },   { "aiff", true, false, "AIFF file", true },
        { "flac", true, false, "FLAC file", true },  { "ogg", true, false, ffmpeg, true },
        { "mp3", true, false, ffmpeg, true },        { "m4a", true, false, ffmpeg, true },
        { "aac", true, false, ffmpeg, true },        { "caf", true, false, ffmpeg, true },
        { "opus", true, false, ffmpeg, false },      { "webm", true, false, ffmpeg, false },
        { "wma", true, false, ffmpeg, false },       { "asf", true, false, ffmpeg, false },
        { "wm", true, false, ffmpeg, false },        { "oga", true, false, ffmpeg, true },
        { "mp4", false, true, nullptr, true },       { "mov", false, true, nullptr, true },
        { "m4v", false, true, nullptr, true },       { "wmv", false, true, ffmpeg, false },
        { "mkv", false, false, nullptr, false },     { "txt", false, false, nullptr, false },
    };

    // Splits a semicolon-separated list into entries such as "*.wav". The lookup in this array is
    // case-sensitive, which is why it is made once per row with the lower-case extension, outside
    // the loop over both cases.
    const auto patterns = juce::StringArray::fromTokens (importFilePatterns(), ";", "");
    auto& manager = getAudioFormatManager();

    for (const auto& c : cases)
    {
        for (const auto& extension : { juce::String (c.extension), juce::String (c.extension).toUpperCase() })
        {
            SCOPED_TRACE (extension);
            const auto name = "take." + extension;
            EXPECT_EQ (isSupportedAudioFile (juce::File ("/music").getChildFile (name)), c.audio);
            EXPECT_EQ (isVideoFile ("/music/" + name), c.video);
            EXPECT_EQ (classifyLink ("https://example.com/media/" + name).kind, c.linked ? directMedia : webPage);

            auto* format = manager.findFormatForFileExtension ("." + extension);
            // A missing format and a null reader column both turn into an empty string, so a row
            // with nullptr passes only when no format claims the extension.
            EXPECT_EQ (format != nullptr ? format->getFormatName() : juce::String(), juce::String (c.reader));
        }
        EXPECT_EQ (patterns.contains ("*." + juce::String (c.extension)), c.audio || c.video) << c.extension;
    }
}

TEST (AudioFormats, ProbeGivesDurationOfEveryReadableFormat)
{
    test::TempFolder folder;

    struct Case { const char* name; double rate; int channels; juce::int64 frames; double tolerance; };
    // The expected duration is frames divided by rate: 24000 / 48000 gives 0.5 s for b.aiff and
    // 66150 / 44100 gives 1.5 s for c.flac. For e.mp3 the 2 s may be off by 1152 / 44100, about
    // 0.026 s.
    const Case cases[] = {
        { "a.wav", 44100.0, 2, 88200, 1e-9 },
        { "b.aiff", 48000.0, 1, 24000, 1e-9 },
        { "c.flac", 44100.0, 2, 66150, 1e-9 },
        { "d.ogg", 44100.0, 2, 44100, 1e-9 },
        // Lossy codecs: within one codec frame of the encoder's input.
        { "e.mp3", 44100.0, 2, 88200, 1152.0 / 44100.0 },
        { "f.m4a", 44100.0, 2, 88200, 1024.0 / 44100.0 },
    };

    for (const auto& c : cases)
    {
        const auto file = folder.child (c.name);
        ASSERT_TRUE (test::writeAudioFixture (file, sine (c.frames, c.channels, c.rate))) << c.name;

        const auto info = probeAudioFile (file);
        ASSERT_TRUE (info.has_value()) << c.name;
        EXPECT_NEAR (info->durationSeconds, (double) c.frames / c.rate, c.tolerance) << c.name;
        // The fixture is written without tags, so both fields must be absent rather than present
        // and empty.
        EXPECT_FALSE (info->title.has_value()) << c.name;
        EXPECT_FALSE (info->artist.has_value()) << c.name;
    }
}

TEST (AudioFormats, ProbeReadsTitleAndArtistFromTags)
{
    test::TempFolder folder;
    // The text mixes two-byte and three-byte UTF-8 sequences, and fromUTF8 is needed because the
    // plain char constructor expects ASCII. A hex escape swallows any hex digits that follow it,
    // so a letter from a to f placed straight after one would change the character.
    const juce::String title = juce::String::fromUTF8 ("Caf\xc3\xa9 Blues \xe2\x80\x93 take 2");
    const juce::String artist = juce::String::fromUTF8 ("J\xc3\xb6rg \xe6\x97\xa5\xe6\x9c\xac");

    struct Case { const char* name; test::FixtureTags tags; };
    // The last two rows differ in kind: one writes no artist at all, the other passes an artist
    // that is an empty string. Both must come back as no artist.
    const Case cases[] = {
        { "both.mp3", { title, artist } },
        { "both.flac", { title, artist } },
        { "both.ogg", { title, artist } },
        { "titleonly.mp3", { title, std::nullopt } },
        { "emptyartist.flac", { title, juce::String() } },
    };

    for (const auto& c : cases)
    {
        const auto file = folder.child (c.name);
        ASSERT_TRUE (test::writeAudioFixture (file, sine (44100), c.tags)) << c.name;

        const auto info = probeAudioFile (file);
        ASSERT_TRUE (info.has_value()) << c.name;
        EXPECT_EQ (info->title, std::optional<juce::String> (title)) << c.name;

        // An empty tag value counts as no value, so the import falls back to the file name.
        const auto expectedArtist = c.tags.artist && c.tags.artist->isNotEmpty() ? c.tags.artist : std::nullopt;
        EXPECT_EQ (info->artist, expectedArtist) << c.name;
    }
}

TEST (AudioFormats, ProbeOfUnreadableFilesGivesNothing)
{
    test::TempFolder folder;

    const auto empty = folder.child ("silent.wav");
    ASSERT_TRUE (test::writeAudioFixture (empty, sine (0)));
    // Confirms the file was really written, so that the failed probe below comes from its having
    // zero frames and not from its absence.
    ASSERT_TRUE (empty.existsAsFile());

    const auto source = folder.child ("source.wav");
    ASSERT_TRUE (test::writeAudioFixture (source, sine (44100)));

    const auto junk = folder.child ("junk.mp3");
    ASSERT_TRUE (junk.replaceWithText ("this is not audio at all, only some text that goes on for a while"));
    // The container markers sit at the right offsets, 0 and 8, but no valid chunks follow, so
    // recognising the header alone is not enough to pass. The .aiff text below does the same with
    // its own markers.
    const auto junkWav = folder.child ("junk.wav");
    ASSERT_TRUE (junkWav.replaceWithText ("RIFF....WAVEnothing else"));

    // Not audio, whatever the name: a text named .aiff, and a WAV named .txt (read by its bytes
    // only once its name says audio).
    const auto junkAiff = folder.child ("junk.aiff");
    ASSERT_TRUE (junkAiff.replaceWithText ("FORM....AIFFnothing else"));
    const auto text = folder.child ("notes.txt");
    ASSERT_TRUE (source.copyFileTo (text));

    // The list ends with a path that does not exist and with the folder itself, which must also
    // give nothing.
    for (const auto& file : { empty, junk, junkWav, junkAiff, text, folder.child ("missing.wav"), folder.path() })
        EXPECT_FALSE (probeAudioFile (file).has_value()) << file.getFileName();

    // The control for notes.txt: it holds the same bytes, so only its name can explain why it was
    // refused.
    EXPECT_TRUE (probeAudioFile (source).has_value());

    // A real WAV under a name whose format does not read WAV is read as what it is.
    const auto renamed = folder.child ("renamed.aac");
    ASSERT_TRUE (source.copyFileTo (renamed));
    const auto info = probeAudioFile (renamed);
    ASSERT_TRUE (info.has_value());
    // 44100 frames at 44100 Hz, the same length the source has under its own name.
    EXPECT_DOUBLE_EQ (info->durationSeconds, 1.0);
}

// Each coding is made by ffmpeg from one 32-bit source, then decoded twice, by ffmpeg and by our
// reader. The reference comes from the encoded file and not from the source, so the precision lost
// in a coding such as 8-bit is the same on both sides and does not count as a difference.
TEST (AudioFormats, EveryWavAndAiffCodingReadsAsFfmpegDecodesIt)
{
    test::TempFolder folder;
    struct Case { const char* name; int channels; const char* codec; };
    const Case cases[] = {
        { "u8.wav", 2, "pcm_u8" }, { "s16.wav", 2, "pcm_s16le" }, { "s24.wav", 2, "pcm_s24le" }, { "s32.wav", 2, "pcm_s32le" },
        { "f32.wav", 2, "pcm_f32le" }, { "f64.wav", 2, "pcm_f64le" }, { "six-s24.wav", 6, "pcm_s24le" }, { "mono-f64.wav", 1, "pcm_f64le" },
        { "s8.aiff", 2, "pcm_s8" }, { "s16.aiff", 2, "pcm_s16be" }, { "s24.aiff", 2, "pcm_s24be" }, { "s32.aiff", 2, "pcm_s32be" },
        { "sowt.aiff", 2, "pcm_s16le" }, { "fl32.aiff", 2, "pcm_f32be" }, { "fl64.aiff", 2, "pcm_f64be" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::FixtureAudio audio;
        audio.channels = c.channels;
        audio.frames = 3 * 44100;
        audio.bitsPerSample = 32;
        audio.sample = test::variedSound;
        const auto source = folder.child ("source-" + juce::String (c.channels) + ".wav");
        const auto file = folder.child (c.name);
        // The source is written once per channel count and reused, since the || skips the write
        // when the file exists. This holds only while channels are the sole thing that varies
        // between rows; anything else that varied would have to become part of the source's name.
        ASSERT_TRUE (source.existsAsFile() || test::writeAudioFixture (source, audio));
        // The -nostdin option keeps ffmpeg from reading the test's own input, and the exit code is
        // checked so that a failed conversion stops here instead of looking like a reader fault.
        ASSERT_EQ (test::runCommand ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", source.getFullPathName(),
                                       "-codec:a", c.codec, file.getFullPathName() }).exitCode, 0);

        const auto expected = test::decodedByFfmpeg (file, folder.child ("decoded.raw"));
        ASSERT_FALSE (expected.empty());
        auto reader = openAudioReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->numChannels, c.channels);

        // The buffer takes its size from the reader, and the whole file is read in one call. The
        // length is a 64-bit count narrowed to int, which is fine for 132300 frames.
        juce::AudioBuffer<float> read ((int) reader->numChannels, (int) reader->lengthInSamples);
        EXPECT_TRUE (reader->read (&read, 0, read.getNumSamples(), 0, true, true));
        // One 16-bit step of difference is allowed, which leaves room for rounding between the two
        // decoders but not for a wrong byte order or scale.
        EXPECT_LE (test::worstSixteenBitDifference (read, expected), 1);
    }
}

TEST (AudioFormats, ProbeReadsCoreAudioFiles)
{
    test::TempFolder folder;
    const auto source = folder.child ("source.wav");
    ASSERT_TRUE (test::writeAudioFixture (source, sine (44100)));

    // One uncompressed and one losslessly compressed coding, both in the same container.
    for (auto* codec : { "pcm_s16le", "alac" })
    {
        const auto caf = folder.child (juce::String (codec) + ".caf");
        ASSERT_EQ (test::runCommand ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", source.getFullPathName(),
                                       "-codec:a", codec, caf.getFullPathName() }).exitCode, 0);
        const auto info = probeAudioFile (caf);
        ASSERT_TRUE (info.has_value()) << codec;
        // The second of sound may be off by 4096 frames, about 0.093 s, so anything from roughly
        // 0.907 to 1.093 s passes.
        EXPECT_NEAR (info->durationSeconds, 1.0, 4096.0 / 44100.0) << codec;
    }
}

} // namespace
} // namespace quenwick
