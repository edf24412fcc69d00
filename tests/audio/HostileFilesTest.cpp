/*
 * Makes damaged, falsely labelled and rare audio files while it runs, then checks that each is
 * either refused or gives the sound it really holds, with limits on time, memory and system calls.
 * Helpers encode honest sound, through the fixture writer or ffmpeg, then edit the bytes; an empty
 * block stands for a failed step and ends in a failed write, which the tests assert on. The table
 * of hostile files goes through probe, import, player and analysis in one long test, and the later
 * tests take single rules of the readers and the engine. Memory is judged by the peak of the whole
 * process, so what ran earlier has a part in those figures.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>

#include "support/PlayerModelTestAccess.h"
#include "audio/AudioFormats.h"
#include "audio/EngineTestRig.h"
#include "audio/AudioReaderGuard.h"
#include "audio/PitchHeat.h"
#include "audio/SelectionRender.h"
#include "audio/VideoAudio.h"
#include "library/EqBands.h"
#include "library/LibraryStore.h"
#include "library/WaveformPeaks.h"
#include "library/WaveformPyramid.h"
#include "model/ModelObservers.h"
#include "model/PlayerModel.h"
#include "model/TracksInOutRig.h"
#include "support/AudioFixtures.h"
#include "support/HostileFiles.h"
#include "support/MessageLoop.h"
#include "support/PcmCodings.h"
#include "support/PulseServer.h"
#include "support/TempFolder.h"

namespace quenwick
{
namespace
{

using test::wavBytes;
using test::wideAiffBytes;
using test::garbageBytes;
using test::extensibleWavBytes;
using test::withChunk;
using test::variedSound;

bool encodeWithFfmpeg (const juce::File& source, const juce::File& target, const juce::StringArray& codec)
{
    // The codec arguments must come after -i and before the target, since ffmpeg applies options
    // to the file that follows them. -nostdin keeps it from taking the test's input, and -y from
    // stopping to ask when the target exists.
    juce::StringArray args { "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", source.getFullPathName() };
    args.addArray (codec);
    args.add (target.getFullPathName());
    return test::runCommand (args).exitCode == 0;
}

// One row of the table. The row holds only the recipe: nothing is written until make is called
// with the target and a folder for the files made on the way.
struct HostileFile
{
    juce::String name;
    // False means the file could not be made (ffmpeg failed, say), which is a failure of the test
    // itself and not a refusal by the readers.
    std::function<bool (const juce::File&, test::TempFolder&)> make;
    // The one expectation that the probe, the player, the peaks, the pyramid and the excerpt are
    // all held to. The importer has a narrower one, worked out in the test.
    bool readable;
    // 0 leaves the length unchecked, as for the files cut short, where it depends on how much
    // survived the cut.
    double seconds = 0.0; // what a readable file plays, when it matters
};

// An empty block counts as failure even when the write went well. The helpers that encode or edit
// return one when a step fails, so their callers need no check of their own.
bool writeBytes (const juce::File& f, const juce::MemoryBlock& bytes) { return f.replaceWithData (bytes.getData(), bytes.getSize()) && ! bytes.isEmpty(); }

// A file that can't be loaded gives an empty block, and the result of the load is dropped on
// purpose of that: writeBytes or an assertion on isEmpty reports it later.
juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock bytes;
    f.loadFileAsData (bytes);
    return bytes;
}

// The sine is made for the same rate that the file is labelled with, so the pitch is right at any
// rate; a part of a frame at the end is dropped.
test::FixtureAudio tone (double frequency, double seconds, int channels = 2, double rate = 44100.0)
{
    test::FixtureAudio audio;
    audio.sampleRate = rate;
    audio.channels = channels;
    audio.frames = (juce::int64) (seconds * rate);
    audio.sample = test::sineWave (frequency, rate, 0.5f);
    return audio;
}

// Streams written one after another: each a whole Ogg Vorbis file of its own.
bool writeChainedOgg (const juce::File& target, test::TempFolder& folder, const std::vector<test::FixtureAudio>& links)
{
    // The files are joined byte for byte with nothing between them, which Ogg allows: a decoder
    // meets a new stream's header where the last stream ended.
    juce::MemoryBlock chain;
    for (size_t i = 0; i < links.size(); ++i)
    {
        // The target's own name is part of each link's name, so two chains made in one folder
        // don't overwrite each other's links.
        const auto link = folder.child (target.getFileNameWithoutExtension() + "-link" + juce::String ((int) i) + ".ogg");
        if (! test::writeAudioFixture (link, links[i]))
            return false;
        chain.append (bytesOf (link).getData(), (size_t) link.getSize());
    }
    return writeBytes (target, chain);
}

// Two seconds of tone encoded in the target's format, its header then made to claim `seconds`.
bool writeLongClaim (const juce::File& target, test::TempFolder& folder, double seconds)
{
    const auto ext = target.getFileExtension();
    // The honest copy keeps the target's extension, because ffmpeg picks the container by it and
    // withClaimedSeconds is told the format by it too.
    const auto encoded = folder.child (target.getFileNameWithoutExtension() + "-honest" + ext);
    const auto source = folder.child (target.getFileNameWithoutExtension() + "-source.wav");
    const std::map<juce::String, juce::StringArray> codecs {
        { ".mp3", { "-codec:a", "libmp3lame" } }, { ".m4a", { "-codec:a", "aac" } }, { ".wma", { "-codec:a", "wmav2" } },
        { ".webm", { "-codec:a", "libopus" } }, { ".opus", { "-codec:a", "libopus" } },
    };

    // FLAC comes straight from the fixture writer; the rest go through a WAV and ffmpeg. An
    // extension that is neither FLAC nor in the map makes codecs.at throw, so a new format needs
    // its row there.
    const bool made = ext == ".flac" ? test::writeAudioFixture (encoded, tone (440.0, 2.0))
                                     : test::writeAudioFixture (source, tone (440.0, 2.0)) && encodeWithFfmpeg (source, encoded, codecs.at (ext));
    // Opus in Ogg counts its positions at 48 kHz whatever rate the source had, so an hour is
    // claimed as 3600 * 48000 = 172,800,000 samples there.
    const double rate = ext == ".opus" ? 48000.0 : 44100.0;
    return made && writeBytes (target, test::withClaimedSeconds (bytesOf (encoded), ext, seconds, rate));
}

// The sound written in the format the file's extension names, as bytes (empty on failure).
juce::MemoryBlock encodedBytes (test::TempFolder& folder, const juce::String& name, int channels, int bits, double seconds)
{
    // The rate stays at the fixture's default while the frame count is worked out for 44.1 kHz, so
    // the seconds asked for are right only as long as the two agree.
    test::FixtureAudio audio;
    audio.channels = channels;
    audio.bitsPerSample = bits;
    audio.frames = (juce::int64) (seconds * 44100.0);
    audio.sample = variedSound;
    const auto file = folder.child (name);
    return test::writeAudioFixture (file, audio) ? bytesOf (file) : juce::MemoryBlock();
}

// Float samples no file should hold, between stretches of a quiet tone.
float wildSample (int ch, juce::int64 n)
{
    // Six values taken in turn. The channel number shifts the turn, so that the two channels of a
    // stereo file hold different ones at the same moment.
    static const float wild[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f, 5.0f };
    // The first 64 frames of every 4410 (a tenth of a second) are wild. At n = 4410, channel 0
    // takes entry 1, plus infinity, and channel 1 takes entry 2, minus infinity; at n = 4474 the
    // tone is back.
    if (n % 4410 < 64)
        return wild[(n / 4410 + ch) % 6];
    return 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) n / 44100.0);
}

// A small AAC file in MP4, with its index in front or in fragments.
juce::MemoryBlock mp4Bytes (test::TempFolder& folder, const juce::String& name, const juce::StringArray& muxing = {})
{
    // The name goes into both files made here, so calls in one folder need different names to keep
    // their files apart.
    const auto source = folder.child (name + "-source.wav");
    const auto target = folder.child (name + ".m4a");
    juce::StringArray codec { "-codec:a", "aac" };
    // The extra arguments follow the AAC choice, and ffmpeg takes the last codec given for a
    // stream. A caller can therefore pass another codec here, as the lossless case does with alac.
    codec.addArray (muxing);
    if (! test::writeAudioFixture (source, tone (440.0, 2.0)) || ! encodeWithFfmpeg (source, target, codec))
        return {};
    return bytesOf (target);
}

// The path of nested boxes from the top of an MP4 file down to the one that holds its sample
// tables; tableAt adds the last step to a copy of it.
const juce::StringArray sampleTable { "moov", "trak", "mdia", "minf", "stbl" };

juce::StringArray tableAt (const char* box)
{
    auto path = sampleTable;
    path.add (box);
    return path;
}

juce::MemoryBlock sampleBomb (test::TempFolder& folder) { return test::withSampleBomb (mp4Bytes (folder, "bomb")); }

// With an empty moov the samples are listed in the fragments' trun boxes instead of in one table,
// so the claim is made in a place that the plain bomb leaves alone.
juce::MemoryBlock runBomb (test::TempFolder& folder)
{
    return test::withRunBomb (mp4Bytes (folder, "fragments", { "-movflags", "frag_keyframe+empty_moov" }));
}

// Long enough that what is left after a cut fills more than one block of the waveform's reads.
test::FixtureAudio sixSecondsOfTone()
{
    test::FixtureAudio audio;
    audio.frames = 6 * 44100;
    audio.sample = test::sineWave (440.0, 44100.0, 0.5f);
    return audio;
}

// Builds the table that the long test walks. Extensions matter, as they choose the encoder and are
// what the importer goes by. Rows share names for their helper files, such as plain.wav and
// stereo.flac, so each row needs a folder of its own.
std::vector<HostileFile> hostileFiles()
{
    // The byte counts at the end of a wavBytes call are what the header claims and what the file
    // holds. The 4gb-claim file claims 0xffffff00 bytes but holds 64, which at 4 bytes for a
    // stereo 16-bit frame is 16 frames: readable, but far shorter than the stretches the test
    // later asks for.
    return {
        { "wide-frames.wav", [] (const juce::File& f, auto&) { return writeBytes (f, wavBytes (2000, 24, 44100, 60000, 60000)); }, false },
        { "wide-samples.aiff", [] (const juce::File& f, auto&) { return writeBytes (f, wideAiffBytes()); }, false },
        { "no-channels.wav", [] (const juce::File& f, auto&) { return writeBytes (f, wavBytes (0, 16, 44100, 64, 64)); }, false },
        { "65535-channels.wav", [] (const juce::File& f, auto&) { return writeBytes (f, wavBytes (65535, 16, 44100, 64, 64)); }, false },
        { "4gb-claim.wav", [] (const juce::File& f, auto&) { return writeBytes (f, wavBytes (2, 16, 44100, 0xffffff00u, 64)); }, true },
        { "1000-channels.wav", [] (const juce::File& f, auto&) { return writeBytes (f, wavBytes (1000, 16, 44100, 64, 64)); }, false },
        { "huge-rate.wav", [] (const juce::File& f, auto&) { return writeBytes (f, wavBytes (2, 16, 500000000u, 64, 64)); }, false },
        { "garbage.mp3", [] (const juce::File& f, auto&) { return writeBytes (f, garbageBytes (65536, 1)); }, false },
        { "garbage.wav", [] (const juce::File& f, auto&) { return writeBytes (f, garbageBytes (65536, 2)); }, false },
        { "garbage.flac", [] (const juce::File& f, auto&) { return writeBytes (f, garbageBytes (65536, 3)); }, false },
        { "garbage.m4a", [] (const juce::File& f, auto&) { return writeBytes (f, garbageBytes (65536, 4)); }, false },
        { "empty.wav", [] (const juce::File& f, auto&) { return f.create().wasOk() && f.getSize() == 0; }, false },
        { "empty.mp3", [] (const juce::File& f, auto&) { return f.create().wasOk() && f.getSize() == 0; }, false },
        { "truncated.mp3", [] (const juce::File& f, test::TempFolder& t) { return test::writeCutShortMp3 (t.child ("whole.mp3"), f, 6.0); }, true },
        { "truncated.m4a", [] (const juce::File& f, test::TempFolder& t)
          {
              // Index in front, as a download that stops short leaves it: what arrived plays.
              const auto source = t.child ("m4a-source.wav");
              // This name, like those of the other helper files, must differ from the row's own,
              // since the cut copy is written beside the whole one.
              const auto whole = t.child ("whole.m4a");
              return test::writeAudioFixture (source, sixSecondsOfTone())
                     && encodeWithFfmpeg (source, whole, { "-codec:a", "aac", "-movflags", "+faststart" })
                     && test::writeCutShortCopy (whole, f, 0.5);
          }, true },
        { "no-index.m4a", [] (const juce::File& f, test::TempFolder& t)
          {
              // Index at the end, cut off: nothing says where the samples are.
              const auto source = t.child ("m4a-source2.wav");
              const auto whole = t.child ("whole2.m4a");
              return test::writeAudioFixture (source, sixSecondsOfTone())
                     && encodeWithFfmpeg (source, whole, { "-codec:a", "aac" })
                     && test::writeCutShortCopy (whole, f, 0.5);
          }, false },
        // A later stream with fewer channels than the first: JUCE's Ogg reader read past its buffers.
        { "chained.ogg", [] (const juce::File& f, test::TempFolder& t)
          { return writeChainedOgg (f, t, { tone (440.0, 1.0, 2), tone (660.0, 2.0, 1) }); }, true, 3.0 },
        // A later stream at another rate, played at the first one's.
        { "chained-rates.ogg", [] (const juce::File& f, test::TempFolder& t)
          { return writeChainedOgg (f, t, { tone (440.0, 1.0, 2, 44100.0), tone (660.0, 1.0, 2, 48000.0) }); }, true, 2.0 },
        { "wild-samples.wav", [] (const juce::File& f, auto&) { return test::writeFloatWav (f, 2, 2 * 44100, wildSample) == f; }, true, 2.0 },
        { "sample-bomb.m4a", [] (const juce::File& f, test::TempFolder& t) { return writeBytes (f, sampleBomb (t)); }, false },
        { "run-bomb.m4a", [] (const juce::File& f, test::TempFolder& t) { return writeBytes (f, runBomb (t)); }, false },
        // Two seconds of sound whose headers claim an hour, or ten.
        { "hour-claim.flac", [] (const juce::File& f, test::TempFolder& t) { return writeLongClaim (f, t, 3600.0); }, true, 2.0 },
        { "hour-claim.opus", [] (const juce::File& f, test::TempFolder& t) { return writeLongClaim (f, t, 3600.0); }, true, 2.0 },
        { "long-claim.mp3", [] (const juce::File& f, test::TempFolder& t) { return writeLongClaim (f, t, 36000.0); }, true, 2.0 },
        { "long-claim.m4a", [] (const juce::File& f, test::TempFolder& t) { return writeLongClaim (f, t, 36000.0); }, true, 2.0 },
        { "long-claim.wma", [] (const juce::File& f, test::TempFolder& t) { return writeLongClaim (f, t, 36000.0); }, true, 2.0 },
        { "long-claim.webm", [] (const juce::File& f, test::TempFolder& t) { return writeLongClaim (f, t, 36000.0); }, true, 2.0 },
        // JUCE's FLAC reader crashed on the first seek into frames with fewer channels than claimed.
        { "claims-8-holds-2.flac", [] (const juce::File& f, test::TempFolder& t)
          { return writeBytes (f, test::flacClaimingChannels (encodedBytes (t, "stereo.flac", 2, 16, 2.0), 8)); }, false },
        { "2-among-8.flac", [] (const juce::File& f, test::TempFolder& t)
          { return writeBytes (f, test::flacWithFramesOf (encodedBytes (t, "eight.flac", 8, 16, 2.0), encodedBytes (t, "stereo.flac", 2, 16, 2.0), 8, 14)); },
          true, 2.0 },
        // Rare layouts of good sound, once refused or read for seconds.
        { "float64.wav", [] (const juce::File& f, auto&)
          { return writeBytes (f, test::float64WavBytes (2, 2 * 44100, [] (int ch, juce::int64 n) { return (double) variedSound (ch, n); })); },
          true, 2.0 },
        { "bext-claims-4gb.wav", [] (const juce::File& f, test::TempFolder& t)
          { return writeBytes (f, withChunk (encodedBytes (t, "plain.wav", 2, 16, 2.0), "bext", 0xfffffff0u, 602)); }, true, 2.0 },
        // (The readers' test takes 100,000: TagLib's own allocations for each make that take
        // seconds under the sanitizers.)
        { "empty-chunks-first.wav", [] (const juce::File& f, test::TempFolder& t)
          { return writeBytes (f, test::withEmptyChunksFirst (encodedBytes (t, "plain.wav", 2, 16, 2.0), 10000)); }, true, 2.0 },
        { "markers-claimed.aiff", [] (const juce::File& f, auto&)
          { return writeBytes (f, test::aiffWithMarkers (2, 2 * 44100, 50, 65535, variedSound)); }, true, 2.0 },
        // Files whose names or headers say less than their bytes: read as the bytes say.
        { "aiff-named.wav", [] (const juce::File& f, test::TempFolder& t)
          { return writeBytes (f, encodedBytes (t, "plain.aiff", 2, 16, 2.0)); }, true, 2.0 },
        { "data-size-0.wav", [] (const juce::File& f, test::TempFolder& t)
          { return writeBytes (f, test::withDataSizeZero (encodedBytes (t, "plain.wav", 2, 16, 2.0))); }, true, 2.0 },
        { "vorbis.oga", [] (const juce::File& f, test::TempFolder& t)
          { return writeBytes (f, encodedBytes (t, "plain.ogg", 2, 16, 2.0)); }, true, 2.0 },
    };
}

// What the process holds in memory at this moment, unlike the peak below. It gives 0 when the
// figure can't be read, which makes the limit in the test stricter and never looser.
long residentBytes()
{
    long pages = 0, resident = 0;
    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        // The first number in statm is the size of the address space, the second the pages in
        // memory. Both must be read to get at the second, and a count other than 2 means it can't
        // be relied on.
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    // Turns pages into bytes on the footing of 4 KiB pages.
    return resident * 4096;
}

// The highest figure since the process began. It never falls, so memory taken and given back
// between two looks still shows.
long peakResidentBytes()
{
    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes.
    return usage.ru_maxrss * 1024;
}

// Ends the process when a case hangs, naming it: a hang would otherwise only show as the
// test's time-out, long after.
class Watchdog
{
public:
    // Starts the clock at once. Declare it before the work it guards: locals made after it are
    // destroyed first, so a destructor that hangs is caught as well.
    Watchdog (juce::String caseName, int seconds)
        : name (std::move (caseName)),
          thread ([this, seconds]
          {
              // The predicate is tested before the wait and after each wake-up, so a case that
              // ended before this thread got going, or a wake-up without cause, is dealt with.
              // False comes back only when the time is up and finished is still unset.
              std::unique_lock lock (mutex);
              if (! done.wait_for (lock, std::chrono::seconds (seconds), [this] { return finished; }))
              {
                  std::fprintf (stderr, "%s hangs: still running after %d s\n", name.toRawUTF8(), seconds);
                  // Leaves without running destructors or exit handlers. The stuck thread still
                  // holds whatever it was using, so an orderly exit could hang in its turn.
                  std::_Exit (3);
              }
          })
    {
    }

    ~Watchdog()
    {
        {
            // The flag changes under the mutex. Without it the change and the notice could fall
            // between the thread's test and its wait, and the destructor would then sit in join
            // until the time ran out.
            const std::lock_guard lock (mutex);
            finished = true;
        }
        // Sent after the lock is released, so the woken thread can take the mutex at once; join
        // then makes sure that it is gone before the members it uses are.
        done.notify_all();
        thread.join();
    }

private:
    juce::String name;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    // Must stay the last member. Members are built in the order of their declaration, and the
    // thread uses the name, mutex, condition and flag as soon as it starts.
    std::thread thread;
};

// Takes each file along the whole way a user's file goes. A refused file takes the same steps as a
// good one, because being started, drawn and rendered without sound is part of what is tested.
TEST (HostileFiles, EachIsProbedImportedSelectedPlayedDrawnAndLeftInBoundedTimeAndMemory)
{
    // Made once and before the loop, so that it outlives every model and engine that plays to it.
    test::PulseServer server; // playback goes to a real (null) sound device

    for (const auto& hostile : hostileFiles())
    {
        SCOPED_TRACE (hostile.name);
        // A fresh folder for each row keeps the rows' helper files apart, and it is removed after
        // the model that used it, as it was made first.
        test::TempFolder folder;
        const auto file = folder.child (hostile.name);
        ASSERT_TRUE (hostile.make (file, folder));

        // Taken after the file has been made, so that what the making left in memory is not
        // charged to the readers.
        const auto residentBefore = residentBytes();
        // The time bound: a case still running after this ends the process, named.
        const Watchdog watchdog (hostile.name, 60);

        const auto probed = probeAudioFile (file);
        // The probe must agree with the table both ways: an unreadable file that gets through is
        // as much a failure as a good one refused.
        EXPECT_EQ (probed.has_value(), hostile.readable);
        // Played whole, and no longer than it is, whatever its header says.
        if (probed.has_value() && hostile.seconds > 0.0)
        {
            // 0.06 s is 2646 frames at 44.1 kHz, room for the padding that lossy encoders add to
            // fill whole frames. A header's claim of an hour is far outside it.
            EXPECT_NEAR (probed->durationSeconds, hostile.seconds, 0.06);
        }

        // The importer takes some formats only as a web link's download, which it turns into a
        // WAV first.
        const bool importable = hostile.readable && isSupportedAudioFile (file);
        // The scan must put the file in exactly one of its two lists: accepted when it is readable
        // and of a supported kind, rejected in every other case.
        const auto scan = scanForImport ({ file }, probeAudioFile);
        EXPECT_EQ (scan.items.size(), importable ? 1u : 0u);
        EXPECT_EQ (scan.rejectedFileNames.size(), importable ? 0u : 1u);

        if (hostile.readable && ! importable)
        {
            juce::String wav;
            // The call returns an error text, so an empty string means success; the path of the
            // WAV comes back through the last argument.
            EXPECT_EQ (extractVideoAudio (file.getFullPathName(), folder.child ("extracted"), wav), juce::String());
            std::unique_ptr<juce::AudioFormatReader> extracted (openAudioReader (juce::File (wav)));
            ASSERT_NE (extracted, nullptr);
            if (hostile.seconds > 0.0)
            {
                EXPECT_NEAR ((double) extracted->lengthInSamples / extracted->sampleRate, hostile.seconds, 0.06);
            }
        }

        // A library whose selected track is this file, started, played and left.
        const auto root = folder.child ("library");
        {
            LibraryStore::Options options;
            options.root = root;
            options.saveDelaySeconds = 0.0;
            options.probe = probeAudioFile;
            auto store = std::make_unique<LibraryStore> (std::move (options));
            Track track;
            track.fileName = hostile.name;
            track.title = hostile.name;
            // The media file must be in its place and the track selected before the model is
            // built, because the model takes the store over and begins to load the selected track.
            ASSERT_TRUE (file.copyFileTo (store->mediaFileFor (track)));
            store->updateDocument ([&] (LibraryDocument& d) { d.tracks.push_back (track); d.selectedTrackID = track.id; });

            // The store is gone from this scope after the move. The model lives to the end of the
            // inner block, so closing it while it plays is part of each case.
            PlayerModel model (std::move (store));
            // Opening the file takes its own time off the message thread.
            EXPECT_TRUE (test::waitForTrackLoad (model));
            EXPECT_EQ (model.isFileLoaded(), hostile.readable);
            if (hostile.readable && hostile.seconds > 0.0)
            {
                EXPECT_NEAR (model.duration(), hostile.seconds, 0.06);
            }

            // Offers the file a second time, now through the model's own importer, and from
            // outside the library's folder.
            model.importFiles ({ file.getFullPathName() }, {}, {});
            ASSERT_TRUE (test::pumpMessagesUntil ([&] { return ! model.isImportBusy(); }, 20000));
            // A file that can be imported leads to the question of its name and is not yet added;
            // one that can't leads to a notice with the count of files skipped.
            EXPECT_EQ (model.getImportNamingPrompt().has_value(), importable);
            if (! importable)
            {
                ASSERT_TRUE (model.getNotice().has_value());
                EXPECT_TRUE (model.getNotice()->startsWith ("skipped 1: ")) << *model.getNotice();
            }

            // Pressed even when nothing is loaded. The 300 ms that follow let playback run with
            // its messages handled before the results are looked at.
            model.togglePlayback();
            test::pumpMessagesFor (300);
            // The overview and the waveform arrive as messages after their jobs left the pool.
            ASSERT_TRUE (test::pumpMessagesUntil ([&]
            {
                // For a good file an empty pool is not enough, as its results may still be waiting
                // as messages. For a refused file the results are absent from the start, so there
                // the empty pool is what shows that the jobs have really ended.
                return PlayerModelTestAccess::pool (model).getNumJobs() == 0 && model.getPeaks().has_value() == hostile.readable
                       && (model.getPyramid() != nullptr) == hostile.readable;
            }, 45000));
            EXPECT_EQ (model.getPeaks().has_value(), hostile.readable);
            EXPECT_EQ (model.getPyramid() != nullptr, hostile.readable);
        }

        // The overview, waveform, heat map and excerpt builders on their own, as pool jobs run them.
        const auto peaks = computePeaks (file, openAudioReader);
        EXPECT_EQ (peaks.has_value(), hostile.readable);
        if (peaks.has_value())
        {
            // A comparison with NaN is false, so this catches NaN as well as peaks beyond full
            // scale. The wild-samples file holds both kinds.
            for (size_t i = 0; i < peaks->maxs.size(); ++i)
                ASSERT_TRUE (peaks->mins[i] >= -1.0f && peaks->maxs[i] <= 1.0f) << i;
        }
        EXPECT_EQ (buildWaveformPyramid (file, openAudioReader, {}) != nullptr, hostile.readable);

        // The number of notes is left open: a refused file may give no heat at all, and the loop
        // then has nothing to check.
        for (const auto& [note, heat] : analyseLoopPitches (file, 0.0, 1.5, defaultEqBands()).heat)
            EXPECT_TRUE (std::isfinite (heat)) << note;

        const auto excerpt = folder.child ("excerpt.wav");
        // Asks for the half second from 0.25 s to 0.75 s. A readable file may end before that, as
        // the one of 16 frames does, so the message about a short selection is accepted beside
        // success.
        const auto rendered = renderSelectionToTrack (file, 0.25, 0.75, excerpt);
        if (hostile.readable)
            EXPECT_TRUE (rendered.isEmpty() || rendered == "The selection is too short to make a track from.") << rendered;
        else
            EXPECT_EQ (rendered, "Couldn't open the track's audio.");

        // The peak belongs to the whole process, so a rise left by an earlier row counts here too.
        // The first row that goes over is the one to look at; those after it may only repeat its
        // figure.
        EXPECT_LT (peakResidentBytes() - residentBefore, 200L * 1024 * 1024);
    }
}

// Pins the limits down from both sides, with pairs of files that differ by one step. The reader
// comes straight from the format manager, so that what is tested is the formats themselves.
TEST (HostileFiles, TheGuardRefusesImpossibleHeadersAndPassesPlainOnes)
{
    test::TempFolder folder;

    // maxFrames: the most frames the reader may report, or -1 when it must be refused.
    struct Case { const char* name; juce::MemoryBlock bytes; juce::int64 maxFrames; };
    // Frames are the bytes held divided by the bytes of a frame: 400 / (2 channels * 2 bytes) =
    // 100. The pairs mark the edges: 32 channels pass and 33 don't, 768000 Hz passes and 768001
    // doesn't. 32 channels at 384000 Hz are within both limits and still refused, so channels and
    // rate are bounded together as well.
    const Case cases[] = {
        { "plain.wav", wavBytes (2, 16, 44100, 400, 400), 100 },
        { "one-hertz.wav", wavBytes (1, 16, 1, 400, 400), 200 },
        { "thirty-two.wav", wavBytes (32, 16, 48000, 640, 640), 10 },
        { "thirty-three.wav", wavBytes (33, 16, 48000, 660, 660), -1 },
        { "fast.wav", wavBytes (2, 16, 768000, 400, 400), 100 },
        { "faster.wav", wavBytes (2, 16, 768001, 400, 400), -1 },
        { "many-fast.wav", wavBytes (32, 16, 384000, 640, 640), -1 },
        // Twelve bits left-justified in two bytes, as ffmpeg reads them; no reader takes five bytes.
        { "twelve-bits.wav", wavBytes (2, 12, 44100, 300, 300), 75 },
        { "forty-bits.wav", wavBytes (2, 40, 44100, 300, 300), -1 },
        // A cut-off file keeps what it holds.
        { "cut-off.wav", wavBytes (2, 16, 44100, 40000, 400), 100 },
        { "4gb-claim.wav", wavBytes (2, 16, 44100, 0xffffff00u, 64), 16 },
        { "extensible.wav", extensibleWavBytes (2, false, 400, 400), 100 },
        // JUCE builds a channel layout from the count before anything can check it.
        { "extensible-200.wav", extensibleWavBytes (200, false, 800, 800), -1 },
        { "rf64.wav", extensibleWavBytes (2, true, 400, 400), 100 },
        { "cue.wav", withChunk (wavBytes (2, 16, 44100, 400, 400), "cue ", 4, 4), 100 },
        // Metadata is never read, whatever it claims: the sound plays.
        { "huge-cue.wav", withChunk (wavBytes (2, 16, 44100, 400, 400), "cue ", 0x60000000u, 4), 100 },
        { "many-cues.wav", withChunk (wavBytes (2, 16, 44100, 400, 400), "cue ", (1u << 20) + 24, (1u << 20) + 24), 100 },
        { "rf64-endless.wav", extensibleWavBytes (2, true, std::numeric_limits<juce::int64>::max() - 8, 400), 100 },
    };

    for (const auto& c : cases)
    {
        const auto file = folder.child (c.name);
        ASSERT_TRUE (writeBytes (file, c.bytes));
        std::unique_ptr<juce::AudioFormatReader> reader (getAudioFormatManager().createReaderFor (file));
        // An assertion and not an expectation, as the checks on the length below make sense only
        // when the reader is there exactly as the case says.
        ASSERT_EQ (reader != nullptr, c.maxFrames >= 0) << c.name;
        if (reader != nullptr)
        {
            EXPECT_LE (reader->lengthInSamples, c.maxFrames) << c.name;
            // With the line above, this makes the length exact wherever maxFrames is 100 or less.
            // Only one-hertz.wav has room, from 100 to 200 frames.
            EXPECT_GE (reader->lengthInSamples, std::min<juce::int64> (c.maxFrames, 100)) << c.name;
        }
    }
}

// Channel ch of a link: a sine of its own frequency.
test::FixtureAudio tones (std::vector<double> frequencies, double seconds)
{
    // The number of frequencies sets the number of channels. The sine is worked out for 44.1 kHz,
    // so the fixture's default rate has to be the same.
    test::FixtureAudio audio;
    audio.channels = (int) frequencies.size();
    audio.frames = (juce::int64) (seconds * audio.sampleRate);
    // The list is captured by value, because the sound is called for after this function has
    // returned.
    audio.sample = [frequencies] (int ch, juce::int64 n)
    {
        return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequencies[(size_t) ch] * (double) n / 44100.0);
    };
    return audio;
}

// One read of the whole stretch in a single call. A failed read is recorded but the buffer is
// still returned, so a caller's comparison may then fail as well.
juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader, juce::int64 start, int frames)
{
    juce::AudioBuffer<float> out ((int) reader.numChannels, frames);
    EXPECT_TRUE (reader.read (out.getArrayOfWritePointers(), (int) reader.numChannels, start, frames));
    return out;
}

// Reads of up to 5000 frames at each start, then at 36 more at random, each the same as those
// frames of a read from the start.
void expectReadsAnywhereMatch (juce::AudioFormatReader& reader, const juce::AudioBuffer<float>& whole, std::vector<juce::int64> starts)
{
    // A fixed seed, so a failure comes back at the same places on every run.
    std::mt19937 random (31);
    // The range takes in the last frame, and it needs a reader with at least one.
    std::uniform_int_distribution<juce::int64> where (0, reader.lengthInSamples - 1);
    for (int i = 0; i < 36; ++i)
        starts.push_back (where (random));

    // One reader serves all the starts in the order given, so it jumps back and forth; the named
    // starts come first and the random ones after.
    for (const auto start : starts)
    {
        // Shortened at the end of the file. A start 100 frames before the end reads 100 and not
        // 5000.
        const int n = (int) std::min<juce::int64> (5000, reader.lengthInSamples - start);
        const auto part = readAll (reader, start, n);
        float worst = 0.0f;
        for (int ch = 0; ch < whole.getNumChannels(); ++ch)
            for (int k = 0; k < n; ++k)
                worst = std::max (worst, std::abs (part.getSample (ch, k) - whole.getSample (ch, (int) start + k)));
        // The tolerance is about a thirtieth of one 16-bit step (1 / 32768), so a read that lands
        // a single frame off is seen wherever the sound moves.
        EXPECT_LE (worst, 1.0e-6f) << "at " << start;
    }
}

// A whole file read from its start in blocks, as the engine reads it.
juce::AudioBuffer<float> readInBlocks (juce::AudioFormatReader& reader)
{
    const int length = (int) reader.lengthInSamples, channels = (int) reader.numChannels;
    juce::AudioBuffer<float> out (channels, length);
    // The last block is shorter unless the length is a multiple of 4096: 88200 frames take 21 full
    // blocks and one of 2184.
    for (int at = 0; at < length; at += 4096)
    {
        std::vector<float*> dest;
        for (int ch = 0; ch < channels; ++ch)
            dest.push_back (out.getWritePointer (ch, at));
        EXPECT_TRUE (reader.read (dest.data(), channels, at, std::min (4096, length - at))) << at;
    }
    return out;
}

// What the calling thread has read through system calls so far, from files and pipes alike.
struct ThreadReads
{
    juce::int64 bytes = 0, calls = 0;

    // Counts for the calling thread alone, so work done on pool threads doesn't show. Reading the
    // counters is itself a read, and the cost of the first look falls into the difference: limits
    // need a little room.
    static ThreadReads now()
    {
        const auto io = juce::File ("/proc/thread-self/io").loadFileAsString();
        const auto field = [&io] (const char* name)
        {
            // A field that isn't there gives an empty string and so 0.
            return io.fromFirstOccurrenceOf (name, false, false).upToFirstOccurrenceOf ("\n", false, false).trim().getLargeIntValue();
        };
        return { field ("rchar:"), field ("syscr:") };
    }

    ThreadReads since (const ThreadReads& before) const { return { bytes - before.bytes, calls - before.calls }; }
};

// The two kinds of lie have different ends. A stream whose claim fails from the first frames is
// refused; one that goes wrong in the middle opens, and the foreign frames are silence in their
// place, so the length and all the other sound stay as they were.
TEST (HostileFiles, FlacFramesUnlikeTheirStreamAreNeverCopied)
{
    test::TempFolder folder;
    const auto stereo = encodedBytes (folder, "stereo.flac", 2, 16, 2.0);
    const auto eight = encodedBytes (folder, "eight.flac", 8, 16, 2.0);
    const auto wide = encodedBytes (folder, "wide.flac", 2, 24, 2.0);

    // Frames 8 to 13, of 4096 samples each, come from the other encoding: a seek decodes frames
    // that the opening never saw.
    constexpr juce::int64 foreignStart = 8 * 4096, foreignEnd = 14 * 4096;
    // honest names the file whose sound the reader must give outside the foreign frames; null
    // means that the file must be refused. Those files were written by encodedBytes above and are
    // still in the folder.
    const struct { const char* name; juce::MemoryBlock bytes; const char* honest; } cases[] = {
        { "claims-8-holds-2.flac", test::flacClaimingChannels (stereo, 8), nullptr },
        { "second-streaminfo.flac", test::flacWithSecondStreamInfo (stereo, 8), nullptr },
        { "2-among-8.flac", test::flacWithFramesOf (eight, stereo, 8, 14), "eight.flac" },
        { "24-bits-among-16.flac", test::flacWithFramesOf (stereo, wide, 8, 14), "stereo.flac" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.child (c.name);
        ASSERT_TRUE (writeBytes (file, c.bytes));

        auto reader = openAudioReader (file);
        if (c.honest == nullptr)
        {
            EXPECT_EQ (reader, nullptr);
            // The probe has to refuse too, or the importer would take a file that can't be opened
            // later.
            EXPECT_FALSE (probeAudioFile (file).has_value());
            continue;
        }

        ASSERT_NE (reader, nullptr);
        auto original = openAudioReader (folder.child (c.honest));
        ASSERT_NE (original, nullptr);
        ASSERT_EQ (reader->numChannels, original->numChannels);
        ASSERT_EQ (reader->lengthInSamples, original->lengthInSamples);

        // The stream's own frames as the honest file has them; the others silent.
        const auto whole = readInBlocks (*reader);
        const auto honest = readInBlocks (*original);
        int wrong = 0;
        // Compared without tolerance, as FLAC is lossless and both readers decode the same frames.
        // From sample 32768 up to 57344 the value must be exactly 0.
        for (int ch = 0; ch < whole.getNumChannels(); ++ch)
            for (int i = 0; i < whole.getNumSamples(); ++i)
                if (whole.getSample (ch, i) != (i >= foreignStart && i < foreignEnd ? 0.0f : honest.getSample (ch, i)))
                    ++wrong;
        EXPECT_EQ (wrong, 0);
        // Shows that the honest file is loud in that stretch, so the silence demanded above is
        // really the reader's doing.
        EXPECT_GT (honest.getMagnitude (0, (int) foreignStart, (int) (foreignEnd - foreignStart)), 0.1f);

        // 60000 lies behind the foreign frames and 4000 before them, so the first two reads jump
        // over them. 32668 runs into them, 37768 lies inside and 57294 runs out of them.
        expectReadsAnywhereMatch (*reader, whole, { 60000, 4000, foreignStart - 100, foreignStart + 5000, foreignEnd - 50, 0 });
    }
}

TEST (HostileFiles, RareLayoutsPlayWhatFfmpegDecodesAndOpenWithinTheirSize)
{
    test::TempFolder folder;
    test::FixtureAudio audio;
    // Ten seconds, so that reading a file in tiny steps costs visibly more calls than the limit
    // below allows.
    audio.frames = 10 * 44100;
    audio.sample = variedSound;
    const auto plain = folder.child ("plain.wav");
    ASSERT_TRUE (test::writeAudioFixture (plain, audio));
    const auto wav = bytesOf (plain);

    // sameSoundAs: a file ffmpeg decodes that holds the same sound, where ffmpeg refuses this one
    // (it allocates what a metadata chunk claims, and 4 GB fail).
    const struct { const char* name; juce::MemoryBlock bytes; const char* sameSoundAs; } cases[] = {
        { "float64.wav", test::float64WavBytes (2, 20 * 44100, [] (int ch, juce::int64 n) { return (double) variedSound (ch, n); }), nullptr },
        { "bext-claims-4gb.wav", withChunk (wav, "bext", 0xfffffff0u, 602), "plain.wav" },
        { "empty-chunks-first.wav", test::withEmptyChunksFirst (wav, 100000), nullptr },
        { "markers-claimed.aiff", test::aiffWithMarkers (2, 87500, 50, 65535, variedSound), nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.child (c.name);
        ASSERT_TRUE (writeBytes (file, c.bytes));
        // plain.wav has to be in the folder already for the case that borrows its sound. The raw
        // file is written anew for each case.
        const auto expected = test::decodedByFfmpeg (c.sameSoundAs == nullptr ? file : folder.child (c.sameSoundAs), folder.child ("decoded.raw"));
        ASSERT_FALSE (expected.empty());

        // The probe (the reader's header and the tags) reads in pieces, whatever the chunks claim.
        const auto before = ThreadReads::now();
        EXPECT_TRUE (probeAudioFile (file).has_value());
        // One call for every 4096 bytes and 64 over. The 100,000 empty chunks of 8 bytes take up
        // 800,000 bytes, which allows about 195 calls for them, so stepping from chunk to chunk
        // with a read for each would fail by far.
        EXPECT_LE (ThreadReads::now().since (before).calls, file.getSize() / 4096 + 64);

        auto reader = openAudioReader (file);
        ASSERT_NE (reader, nullptr);
        const auto channels = (int) reader->numChannels;
        // The expected sound is interleaved, so its size counts samples and not frames. The
        // lengths must match exactly before the two are compared.
        ASSERT_EQ ((size_t) (reader->lengthInSamples * channels), expected.size());

        const auto whole = readInBlocks (*reader);
        // One step of 16 bits is left for rounding, which the two decoders may do differently.
        EXPECT_LE (test::worstSixteenBitDifference (whole, expected), 1);

        expectReadsAnywhereMatch (*reader, whole, { 44100, 3, reader->lengthInSamples - 100 });
    }
}

// The test thread is the message thread here, so the bytes it reads between the two looks at its
// counters are those the message thread reads.
TEST (HostileFiles, ConfirmingAnImportLeavesTheFileToOtherThreadsThanTheMessageThread)
{
    // A marker claim that took seconds to open, on the thread that then answered nothing.
    test::TracksInOutRig rig;
    const auto file = rig.temp.child ("markers-claimed.aiff");
    ASSERT_TRUE (writeBytes (file, test::aiffWithMarkers (2, 87500, 50, 65535, variedSound)));
    ASSERT_TRUE (rig.drop ({ file }));
    ASSERT_EQ (rig.pending().size(), 1u);

    // Taken after the drop, so that what the dropping read is left out and only the confirming is
    // measured.
    const auto before = ThreadReads::now();
    ASSERT_TRUE (rig.saveSheet (rig.pending()));
    // The second look has to wait for both the loaded file and an empty pool. Taken earlier, it
    // could miss reads that the message thread makes when results come in.
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return rig.m().isFileLoaded() && PlayerModelTestAccess::pool (rig.m()).getNumJobs() == 0; }, 20000));
    const auto read = ThreadReads::now().since (before).bytes;

    // The first new track is loaded and playable; what the message thread read meanwhile is
    // its messages' bytes, not a page of the file.
    ASSERT_EQ (rig.tracks().size(), 1u);
    EXPECT_EQ (rig.m().getCurrentTrackId(), std::optional<juce::Uuid> (rig.tracks().front().id));
    // The length is a count of frames from the header, 87500 / 44100 = about 1.98 s, so it must be
    // exact to the rounding of a double.
    EXPECT_NEAR (rig.m().duration(), 87500.0 / 44100.0, 1.0e-9);
    EXPECT_LT (read, 4096) << "of a file of " << file.getSize() << " bytes";
}

TEST (HostileFiles, AChainedOggPlaysEachOfItsStreamsInTurnWhateverTheirChannels)
{
    test::TempFolder folder;
    const auto file = folder.child ("chain.ogg");
    // Stereo, then mono, then stereo again.
    const std::vector<std::vector<double>> links { { 440.0, 550.0 }, { 880.0 }, { 330.0, 660.0 } };
    const double seconds[] = { 1.0, 2.0, 1.0 };
    ASSERT_TRUE (writeChainedOgg (file, folder, { tones (links[0], seconds[0]), tones (links[1], seconds[1]), tones (links[2], seconds[2]) }));

    auto reader = openAudioReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    // 1 + 2 + 1 seconds make 176400 frames; 64 of room is under 1.5 ms, so no stream can be
    // missing or counted twice.
    EXPECT_NEAR ((double) reader->lengthInSamples, 4.0 * 44100.0, 64.0);

    const auto whole = readAll (*reader, 0, (int) reader->lengthInSamples);
    double linkStart = 0.0;
    for (size_t i = 0; i < links.size(); ++i)
    {
        SCOPED_TRACE ("stream " + juce::String ((int) i));
        // Each channel carries its stream's tone; a mono stream sounds on both.
        const int from = (int) ((linkStart + 0.25) * 44100.0), count = (int) ((seconds[i] - 0.5) * 44100.0);
        // The stretch checked leaves out a quarter second at each end of the stream, which keeps
        // the joins out of the fit. For the mono stream it runs from (1 + 0.25) * 44100 = 55125
        // for 1.5 * 44100 = 66150 frames.
        for (int ch = 0; ch < 2; ++ch)
        {
            // The index stops at the stream's last frequency: in the mono stream both channels
            // take entry 0, 880 Hz.
            const auto fit = test::fitSine (whole.getReadPointer (ch), from, count, links[i][std::min<size_t> ((size_t) ch, links[i].size() - 1)], 44100.0);
            EXPECT_NEAR (fit.amplitude, 0.5, 0.02) << ch;
            EXPECT_LT (fit.residualDb(), -30.0) << ch;
        }
        linkStart += seconds[i];
    }

    // Reads anywhere, across the joins too, give what a straight read gives.
    expectReadsAnywhereMatch (*reader, whole, { 44100, 44000, 3 * 44100, 3 * 44100 - 100 });

    // The web-link import turns it into a WAV of all of it (less the first codec frame, which
    // FFmpeg's decoder keeps to itself).
    juce::String wav;
    ASSERT_EQ (extractVideoAudio (file.getFullPathName(), folder.child ("link"), wav), juce::String());
    auto extracted = openAudioReader (juce::File (wav));
    ASSERT_NE (extracted, nullptr);
    // 441 frames are 10 ms, room for the missing codec frame and no more.
    EXPECT_NEAR ((double) extracted->lengthInSamples, 4.0 * 44100.0, 441.0);
}

TEST (HostileFiles, EveryFloatSampleIsReadFiniteAndWithinFourTimesFullScale)
{
    test::TempFolder folder;
    const float inf = std::numeric_limits<float>::infinity();
    // Each pair is the sample written and the sample expected. NaN becomes 0 and anything beyond 4
    // either way is held at 4, while 3.5 stays as it is: sound over full scale is kept up to that
    // limit.
    const std::vector<std::pair<float, float>> samples {
        { std::numeric_limits<float>::quiet_NaN(), 0.0f }, { inf, 4.0f }, { -inf, -4.0f }, { 1.0e30f, 4.0f },
        { -1.0e30f, -4.0f }, { 5.0f, 4.0f }, { -4.5f, -4.0f }, { 3.5f, 3.5f }, { 0.5f, 0.5f }, { -0.25f, -0.25f },
    };

    const auto file = test::writeFloatWav (folder.child ("wild.wav"), 1, (juce::int64) samples.size(),
                                           [&] (int, juce::int64 n) { return samples[(size_t) n].first; });
    auto reader = openAudioReader (file);
    ASSERT_NE (reader, nullptr);
    const auto read = readAll (*reader, 0, (int) samples.size());
    // Equality is exact, as every expected value can be held in a float without rounding. The
    // value written is printed with a failure.
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ (read.getSample (0, (int) i), samples[i].second) << samples[i].first;
}

std::vector<EqBand> testBands (bool equalised)
{
    auto bands = defaultEqBands();
    // Boosts band 1 and cuts band 3, so that the equaliser has real work; false leaves the default
    // bands as they are. The list must have at least four bands.
    if (equalised)
    {
        bands[1].gain = 9.0;
        bands[3].gain = -6.0;
    }
    return bands;
}

// Renders a file from its start through the engine, as the device would hear it.
juce::AudioBuffer<float> playedThrough (AudioEngine& engine, const juce::File& file, double speed, bool equalised, int frames)
{
    // Loads the file afresh each time, so one engine can serve many renders. Speed and bands are
    // set before the start, so that the first block already has them.
    EXPECT_TRUE (engine.loadFile (file, 0.0));
    engine.setSpeed (speed);
    engine.setEqBands (testBands (equalised));
    EXPECT_TRUE (test::EngineRig::startDirect (engine, 0.0));
    return test::EngineRig::renderBlocks (engine, frames);
}

// True for an empty buffer, so callers need to know that something was rendered.
bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}

TEST (HostileFiles, ANanBurstIsSilenceAndTheMusicAfterItIsHeardUnchanged)
{
    test::EngineRig rig;
    if (! rig.ready())
        FAIL() << rig.problem();

    // 64 frames of NaN half a second in, and the same file with silence there instead.
    const auto music = [] (juce::int64 n) { return 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) n / 44100.0); };
    // 64 frames, 22050 to 22113. Both files use this one test, so they differ there and nowhere
    // else.
    const auto inBurst = [] (juce::int64 n) { return n >= 22050 && n < 22050 + 64; };
    const auto burst = test::writeFloatWav (rig.temp.child ("burst.wav"), 2, 3 * 44100,
                                            [&] (int, juce::int64 n) { return inBurst (n) ? std::nanf ("") : music (n); });
    const auto hushed = test::writeFloatWav (rig.temp.child ("hushed.wav"), 2, 3 * 44100,
                                             [&] (int, juce::int64 n) { return inBurst (n) ? 0.0f : music (n); });

    // One engine plays all eight renders, so a NaN left behind in its state by one of them would
    // also spoil a later one.
    AudioEngine engine;
    const struct { double speed; bool equalised; } settings[] = { { 1.0, false }, { 1.0, true }, { 0.8, true }, { 1.25, false } };
    for (const auto& setting : settings)
    {
        SCOPED_TRACE (juce::String (setting.speed) + (setting.equalised ? " equalised" : ""));
        // A second and a half of output. At the highest speed, 1.25, it uses 1.875 s of the file,
        // so the 3 s are enough for every setting.
        const int frames = 66150;
        const auto heard = playedThrough (engine, burst, setting.speed, setting.equalised, frames);
        const auto expected = playedThrough (engine, hushed, setting.speed, setting.equalised, frames);

        EXPECT_TRUE (allFinite (heard));
        if (setting.speed == 1.0)
        {
            float worst = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                    worst = std::max (worst, std::abs (heard.getSample (ch, i) - expected.getSample (ch, i)));
            // Exactly the same at normal speed, with the equaliser too: the burst has to be
            // silenced before the filters see it, or their memory would carry it into the sound
            // after it.
            EXPECT_EQ (worst, 0.0f);
        }

        // The half second after the burst: the tone as the other file gives it. (The stretcher
        // need not place it on the same sample from run to run.)
        for (int ch = 0; ch < 2; ++ch)
        {
            // From output frame 44100 on, the burst is past at every speed: at 0.8 it is heard at
            // 0.5 / 0.8 = 0.625 s, frame 27562 or so, and at 1.25 earlier still.
            const auto fit = test::fitSine (heard.getReadPointer (ch), 44100, 22050, 440.0, 44100.0);
            const auto reference = test::fitSine (expected.getReadPointer (ch), 44100, 22050, 440.0, 44100.0);
            // Shows that the reference has a tone at all; two silent renders would otherwise
            // agree.
            EXPECT_GT (reference.amplitude, 0.1);
            EXPECT_NEAR (fit.amplitude, reference.amplitude, 0.005) << ch;
            EXPECT_LT (fit.residualDb(), -30.0) << ch;
        }
    }
}

// Here the state inside the engine is spoiled directly, which the test above can't do because its
// bad samples come in through the file.
TEST (HostileFiles, AnEqualiserOrStretcherLeftNonFiniteStartsAfresh)
{
    test::EngineRig rig;
    if (! rig.ready())
        FAIL() << rig.problem();

    const auto file = test::writeFloatWav (rig.temp.child ("tone.wav"), 2, 3 * 44100,
                                           [] (int, juce::int64 n) { return 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) n / 44100.0); });

    for (const bool stretched : { false, true })
    {
        SCOPED_TRACE (stretched ? "stretcher" : "equaliser");
        AudioEngine engine;
        // A quarter of a second is played first and thrown away, so that the equaliser or
        // stretcher is running and holds sound when it is spoiled.
        playedThrough (engine, file, stretched ? 0.8 : 1.0, true, 11025);

        if (stretched)
            AudioEngineTestAccess::poisonStretcher (engine);
        else
            AudioEngineTestAccess::poisonEqualiser (engine);

        // The bad state must not show in any of these samples, the first block included; the fit
        // then looks at the last half second only.
        const auto after = test::EngineRig::renderBlocks (engine, 66150);
        EXPECT_TRUE (allFinite (after));
        // What was made before the fault plays first (the producer runs half a second ahead);
        // the tone is back within half a second after it, at the level the equaliser gives 440 Hz.
        const auto fit = test::fitSine (after.getReadPointer (0), 44100, 22050, 440.0, 44100.0);
        // The expected level is worked out from the bands: the tone's 0.25 times the gain of the
        // whole equaliser at 440 Hz, to which every band may add. A level of 0.25 itself would
        // mean that the equaliser had been left out.
        EXPECT_NEAR (fit.amplitude, 0.25 * juce::Decibels::decibelsToGain (eqResponseDb (testBands (true), 440.0, 44100.0)), 0.02);
    }
}

// Each bad case changes a number in one table of a good file, so a refusal is down to that number.
// The honest files at the top of the list keep the checks from being too strict.
TEST (HostileFiles, Mp4TablesClaimingMoreThanTheFileHoldsAreRefusedAndHonestOnesRead)
{
    test::TempFolder folder;
    const auto plain = mp4Bytes (folder, "plain");
    const auto faststart = mp4Bytes (folder, "faststart", { "-movflags", "+faststart" });
    const auto fragments = mp4Bytes (folder, "fragments", { "-movflags", "frag_keyframe+empty_moov" });
    const auto lossless = mp4Bytes (folder, "lossless", { "-codec:a", "alac" });
    ASSERT_FALSE (plain.isEmpty() || faststart.isEmpty() || fragments.isEmpty() || lossless.isEmpty());

    // The first half of the file with its index in front: the tables are whole and point past the
    // end. Such a claim must still be read, as an unfinished download looks like this.
    juce::MemoryBlock cutShort (faststart.getData(), faststart.getSize() / 2);
    const juce::StringArray run { "moof", "traf", "trun" };
    const juce::StringArray references { "moov", "trak", "mdia", "minf", "dinf", "dref" };
    const juce::StringArray edits { "moov", "trak", "edts", "elst" };

    // The number before each value is an offset into the box's contents, which begin with 4 bytes
    // of version and flags, so 4 is the first field after them. In stsz, 4 is one size for all
    // samples and 8 their count. With the size set to 1 no list of sizes follows, so a count of
    // 50,000,000 takes no space in the file. Without it the list would need 200,000,000 bytes.
    const struct { const char* name; juce::MemoryBlock bytes; bool refused; } cases[] = {
        { "plain", plain, false },
        { "faststart", faststart, false },
        { "fragments", fragments, false },
        { "lossless", lossless, false },
        { "cut short", cutShort, false },
        { "sample bomb", sampleBomb (folder), true },
        { "run bomb", runBomb (folder), true },
        { "constant sample size", test::withMp4Field (test::withMp4Field (plain, tableAt ("stsz"), 4, 1), tableAt ("stsz"), 8, 50000000), true },
        { "sample sizes", test::withMp4Field (plain, tableAt ("stsz"), 8, 50000000), true },
        { "time entries", test::withMp4Field (plain, tableAt ("stts"), 4, 8000000), true },
        { "timed samples", test::withMp4Field (plain, tableAt ("stts"), 8, 50000000), true },
        { "chunk offsets", test::withMp4Field (plain, tableAt ("stco"), 4, 8000000), true },
        { "chunk entries", test::withMp4Field (plain, tableAt ("stsc"), 4, 8000000), true },
        { "samples per chunk", test::withMp4Field (plain, tableAt ("stsc"), 12, 50000000), true },
        { "edits", test::withMp4Field (plain, edits, 4, 8000000), true },
        { "data references", test::withMp4Field (plain, references, 4, 20000000), true },
        { "fragment run", test::withMp4Field (fragments, run, 4, 8000000), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_FALSE (c.bytes.isEmpty());
        const auto file = folder.child (juce::String (c.name).replace (" ", "-") + ".m4a");
        ASSERT_TRUE (writeBytes (file, c.bytes));

        // Peak against peak, so only a rise above everything before this case counts; the file's
        // own bytes were made earlier.
        const auto residentBefore = peakResidentBytes();
        const Watchdog watchdog (c.name, 60);
        std::unique_ptr<juce::AudioFormatReader> reader (getAudioFormatManager().createReaderFor (file));
        EXPECT_EQ (reader == nullptr, c.refused);
        EXPECT_LT (peakResidentBytes() - residentBefore, 200L * 1024 * 1024);
    }
}

// The file is changed behind the reader's back to tell the two outcomes apart: the new contents
// would open, so a second refusal can only come from what is remembered about the first.
TEST (HostileFiles, ARefusedFileIsNotOpenedAgainUntilItChanges)
{
    test::TempFolder folder;
    const auto file = folder.child ("take.wav");
    // Two WAV files of one size: 33 channels, which nothing plays, and 3.
    const auto refused = wavBytes (33, 16, 48000, 660, 660);
    // The same 660 bytes of sound make 10 frames of 33 channels or 110 frames of 3, so the size of
    // the file gives nothing away.
    const auto playable = wavBytes (3, 16, 48000, 660, 660);
    ASSERT_EQ (refused.getSize(), playable.getSize());
    ASSERT_TRUE (writeBytes (file, refused));
    EXPECT_EQ (openAudioReader (file), nullptr);

    // The same file, rewritten in place with its time put back: to every check it is unchanged.
    struct stat before {};
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &before), 0);
    {
        // Opened for update, which writes into the existing file. Replacing it could make a new
        // file under the same name.
        auto* f = std::fopen (file.getFullPathName().toRawUTF8(), "r+b");
        ASSERT_NE (f, nullptr);
        EXPECT_EQ (std::fwrite (playable.getData(), 1, playable.getSize(), f), playable.getSize());
        std::fclose (f);
    }
    // Both times are put back to the nanosecond, and only after the file is closed: closing writes
    // out what is buffered, and that would set a new time.
    const timespec times[2] = { before.st_atim, before.st_mtim };
    ASSERT_EQ (::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0);
    EXPECT_EQ (openAudioReader (file), nullptr) << "an unchanged file is refused without being read again";

    // Changed, it is read again.
    ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5)));
    auto reader = openAudioReader (file);
    ASSERT_NE (reader, nullptr);
    // Three channels show that the new contents were read.
    EXPECT_EQ (reader->numChannels, 3u);
}

// A reader that asks its stream for nothing, for ever, as JUCE's WAV reader does with a
// frame wider than its buffer.
class SpinningFormat : public juce::AudioFormat
{
public:
    // The extension matters little here, as the test hands the stream to the format itself and no
    // manager chooses by name.
    SpinningFormat() : juce::AudioFormat ("Spinning", ".spin") {}
    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    using juce::AudioFormat::createWriterFor;
    // Null says that this format can't write; the test only reads.
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override { return nullptr; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool) override
    {
        // The base class takes over the stream, and the caller owns the reader that is returned.
        struct Reader : juce::AudioFormatReader
        {
            explicit Reader (juce::InputStream* s) : juce::AudioFormatReader (s, "Spinning")
            {
                // Set by hand without looking at the stream, and all within ordinary limits, so
                // that the guard lets the reader through and the trouble begins only with the
                // read.
                sampleRate = 44100.0;
                numChannels = 1;
                bitsPerSample = 16;
                lengthInSamples = 10;
            }

            bool readSamples (int* const*, int, int, juce::int64, int numSamples) override
            {
                char none[1];
                // numSamples never changes, so the loop has no end of its own. A read of 0 bytes
                // doesn't move the stream either, so the call can be ended only from inside
                // input->read.
                while (numSamples > 0)
                    input->read (none, 0);
                return true;
            }
        };
        return new Reader (stream);
    }
};

TEST (HostileFiles, TheGuardEndsAReadThatMakesNoProgress)
{
    test::TempFolder folder;
    const auto file = folder.child ("x.spin");
    // The contents are never looked at; the file only has to exist and give a stream.
    ASSERT_TRUE (writeBytes (file, wavBytes (1, 16, 44100, 20, 20)));

    GuardedAudioFormat guarded (std::make_unique<SpinningFormat>());
    // The stream is released into the call, which owns it from then on, as the reader does once it
    // is made.
    std::unique_ptr<juce::AudioFormatReader> reader (guarded.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);

    // Opening is done by now, so the 30 seconds cover the reads alone. If the guard didn't step
    // in, this would end the process.
    const Watchdog watchdog ("the spinning read", 30);
    juce::AudioBuffer<float> buffer (1, 10);
    EXPECT_FALSE (reader->read (buffer.getArrayOfWritePointers(), 1, 0, 10));
    // A new buffer isn't cleared by its constructor, so silence here means that the failed read
    // cleared it. A caller that ignores the false then plays nothing instead of noise.
    EXPECT_EQ (buffer.getMagnitude (0, 10), 0.0f);
    EXPECT_FALSE (reader->read (buffer.getArrayOfWritePointers(), 1, 0, 10)) << "a broken reader stays broken";
}

} // namespace
} // namespace quenwick
