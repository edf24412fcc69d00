#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

#include <sys/resource.h>

#include "audio/AudioFormats.h"
#include "audio/AudioReaderGuard.h"
#include "library/LibraryStore.h"
#include "library/WaveformPeaks.h"
#include "library/WaveformPyramid.h"
#include "model/PlayerModel.h"
#include "support/AudioFixtures.h"
#include "support/HostileFiles.h"
#include "support/MessageLoop.h"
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

bool encodeWithFfmpeg (const juce::File& source, const juce::File& target, const juce::StringArray& codec)
{
    juce::StringArray args { "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", source.getFullPathName() };
    args.addArray (codec);
    args.add (target.getFullPathName());
    return test::runCommand (args).exitCode == 0;
}

struct HostileFile
{
    juce::String name;
    std::function<bool (const juce::File&, test::TempFolder&)> make;
    bool readable;
};

bool writeBytes (const juce::File& f, const juce::MemoryBlock& bytes) { return f.replaceWithData (bytes.getData(), bytes.getSize()); }

// Long enough that what is left after a cut fills more than one block of the waveform's reads.
test::FixtureAudio sixSecondsOfTone()
{
    test::FixtureAudio audio;
    audio.frames = 6 * 44100;
    audio.sample = test::sineWave (440.0, 44100.0, 0.5f);
    return audio;
}

std::vector<HostileFile> hostileFiles()
{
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
    };
}

long residentBytes()
{
    long pages = 0, resident = 0;
    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return resident * 4096;
}

long peakResidentBytes()
{
    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024;
}

// Ends the process when a case hangs, naming it: a hang would otherwise only show as the
// test's time-out, long after.
class Watchdog
{
public:
    Watchdog (juce::String caseName, int seconds)
        : name (std::move (caseName)),
          thread ([this, seconds]
          {
              std::unique_lock lock (mutex);
              if (! done.wait_for (lock, std::chrono::seconds (seconds), [this] { return finished; }))
              {
                  std::fprintf (stderr, "%s hangs: still running after %d s\n", name.toRawUTF8(), seconds);
                  std::_Exit (3);
              }
          })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard lock (mutex);
            finished = true;
        }
        done.notify_all();
        thread.join();
    }

private:
    juce::String name;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread thread;
};

TEST (HostileFiles, EachIsProbedImportedSelectedPlayedDrawnAndLeftInBoundedTimeAndMemory)
{
    test::PulseServer server; // playback goes to a real (null) sound device

    for (const auto& hostile : hostileFiles())
    {
        SCOPED_TRACE (hostile.name);
        test::TempFolder folder;
        const auto file = folder.child (hostile.name);
        ASSERT_TRUE (hostile.make (file, folder));

        const auto residentBefore = residentBytes();
        const auto started = std::chrono::steady_clock::now();
        const Watchdog watchdog (hostile.name, 60);

        EXPECT_EQ (probeAudioFile (file).has_value(), hostile.readable);

        const auto scan = scanForImport ({ file }, probeAudioFile);
        EXPECT_EQ (scan.items.size(), hostile.readable ? 1u : 0u);
        EXPECT_EQ (scan.rejectedFileNames.size(), hostile.readable ? 0u : 1u);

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
            ASSERT_TRUE (file.copyFileTo (store->mediaFileFor (track)));
            store->updateDocument ([&] (LibraryDocument& d) { d.tracks.push_back (track); d.selectedTrackID = track.id; });

            PlayerModel model (std::move (store));
            EXPECT_EQ (model.isFileLoaded(), hostile.readable);

            model.importFiles ({ file.getFullPathName() }, {}, {});
            ASSERT_TRUE (test::pumpMessagesUntil ([&] { return ! model.importBusy; }, 20000));
            EXPECT_EQ (model.importNamingPrompt.has_value(), hostile.readable);
            if (! hostile.readable)
            {
                ASSERT_TRUE (model.notice.has_value());
                EXPECT_TRUE (model.notice->startsWith ("skipped 1: ")) << *model.notice;
            }

            model.togglePlayback();
            test::pumpMessagesFor (300);
            ASSERT_TRUE (test::pumpMessagesUntil ([&] { return model.pool.getNumJobs() == 0; }, 20000));
            EXPECT_EQ (model.peaks.has_value(), hostile.readable);
            EXPECT_EQ (model.pyramid != nullptr, hostile.readable);
        }

        // The overview and waveform builders on their own, as a pool job runs them.
        EXPECT_EQ (computePeaks (file, openAudioReader).has_value(), hostile.readable);
        EXPECT_EQ (buildWaveformPyramid (file, openAudioReader, {}) != nullptr, hostile.readable);

        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        EXPECT_LT (seconds, 6.0);
        EXPECT_LT (peakResidentBytes() - residentBefore, 200L * 1024 * 1024);
    }
}

TEST (HostileFiles, TheGuardRefusesImpossibleHeadersAndPassesPlainOnes)
{
    test::TempFolder folder;

    // maxFrames: the most frames the reader may report, or -1 when it must be refused.
    struct Case { const char* name; juce::MemoryBlock bytes; juce::int64 maxFrames; };
    const Case cases[] = {
        { "plain.wav", wavBytes (2, 16, 44100, 400, 400), 100 },
        { "one-hertz.wav", wavBytes (1, 16, 1, 400, 400), 200 },
        { "thirty-two.wav", wavBytes (32, 16, 48000, 640, 640), 10 },
        { "thirty-three.wav", wavBytes (33, 16, 48000, 660, 660), -1 },
        { "fast.wav", wavBytes (2, 16, 768000, 400, 400), 100 },
        { "faster.wav", wavBytes (2, 16, 768001, 400, 400), -1 },
        { "many-fast.wav", wavBytes (32, 16, 384000, 640, 640), -1 },
        { "twelve-bits.wav", wavBytes (2, 12, 44100, 300, 300), -1 },
        // A cut-off file keeps what it holds (its header counted as frames at most).
        { "cut-off.wav", wavBytes (2, 16, 44100, 40000, 400), 111 },
        { "4gb-claim.wav", wavBytes (2, 16, 44100, 0xffffff00u, 64), 27 },
        { "extensible.wav", extensibleWavBytes (2, false, 400, 400), 100 },
        // JUCE builds a channel layout from the count before anything can check it.
        { "extensible-200.wav", extensibleWavBytes (200, false, 800, 800), -1 },
        { "rf64.wav", extensibleWavBytes (2, true, 400, 400), 100 },
        { "cue.wav", withChunk (wavBytes (2, 16, 44100, 400, 400), "cue ", 4, 4), 100 },
        // JUCE would allocate the claimed chunk and walk its entries.
        { "huge-cue.wav", withChunk (wavBytes (2, 16, 44100, 400, 400), "cue ", 0x60000000u, 4), -1 },
        { "many-cues.wav", withChunk (wavBytes (2, 16, 44100, 400, 400), "cue ", (1u << 20) + 24, (1u << 20) + 24), -1 },
        { "rf64-endless.wav", extensibleWavBytes (2, true, std::numeric_limits<juce::int64>::max() - 8, 400), -1 },
    };

    for (const auto& c : cases)
    {
        const auto file = folder.child (c.name);
        ASSERT_TRUE (writeBytes (file, c.bytes));
        std::unique_ptr<juce::AudioFormatReader> reader (getAudioFormatManager().createReaderFor (file));
        ASSERT_EQ (reader != nullptr, c.maxFrames >= 0) << c.name;
        if (reader != nullptr)
        {
            EXPECT_LE (reader->lengthInSamples, c.maxFrames) << c.name;
            EXPECT_GE (reader->lengthInSamples, std::min<juce::int64> (c.maxFrames, 100)) << c.name;
        }
    }
}

// A reader that asks its stream for nothing, for ever, as JUCE's WAV reader does with a
// frame wider than its buffer.
class SpinningFormat : public juce::AudioFormat
{
public:
    SpinningFormat() : juce::AudioFormat ("Spinning", ".spin") {}
    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override { return nullptr; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool) override
    {
        struct Reader : juce::AudioFormatReader
        {
            explicit Reader (juce::InputStream* s) : juce::AudioFormatReader (s, "Spinning")
            {
                sampleRate = 44100.0;
                numChannels = 1;
                bitsPerSample = 16;
                lengthInSamples = 10;
            }

            bool readSamples (int* const*, int, int, juce::int64, int numSamples) override
            {
                char none[1];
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
    ASSERT_TRUE (writeBytes (file, wavBytes (1, 16, 44100, 20, 20)));

    GuardedAudioFormat guarded (std::make_unique<SpinningFormat>());
    std::unique_ptr<juce::AudioFormatReader> reader (guarded.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);

    const Watchdog watchdog ("the spinning read", 30);
    juce::AudioBuffer<float> buffer (1, 10);
    EXPECT_FALSE (reader->read (buffer.getArrayOfWritePointers(), 1, 0, 10));
    EXPECT_EQ (buffer.getMagnitude (0, 10), 0.0f);
    EXPECT_FALSE (reader->read (buffer.getArrayOfWritePointers(), 1, 0, 10)) << "a broken reader stays broken";
}

} // namespace
} // namespace quenwick
