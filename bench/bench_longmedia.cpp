// Long files: the waveform pyramid of a generated 60-minute WAV (build time, peak and resident
// memory, and the overview's decode of the same file beside it), then pitch heat of a 4 s loop
// early and late in generated 10-minute MP3, M4A and Opus files.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "audio/AudioFormats.h"
#include "BenchSupport.h"
#include "audio/PitchHeat.h"
#include "library/WaveformPeaks.h"
#include "library/WaveformPyramid.h"
#include "support/AudioFixtures.h"
#include "support/TempFolder.h"

namespace
{
    using quenwick::bench::chordSample;
    using quenwick::bench::median;
    using quenwick::bench::seconds;

    // A field of /proc/self/status in MB (VmHWM, VmRSS, RssAnon, RssFile).
    double statusMb (const char* field)
    {
        // The file is opened afresh on each call, so every figure is the one at the moment of the
        // call.
        std::ifstream status ("/proc/self/status");
        std::string line;
        // The colon ends the match at the whole field name, so a longer name that starts alike is
        // not taken for it.
        const std::string key = std::string (field) + ":";
        // A line such as "VmRSS:   204800 kB" gives 200.0: stod skips the blanks, stops at the
        // unit, and the kB are divided by 1024.
        while (std::getline (status, line))
            if (line.rfind (key, 0) == 0)
                return std::stod (line.substr (key.size())) / 1024.0;
        // Also reached when the file could not be opened; callers print the -1 as it is.
        return -1.0;
    }

    // Lets VmHWM start again from the current resident size.
    void resetPeak()
    {
        // The temporary stream closes at the end of this statement, so the write has reached the
        // kernel before the next statusMb call.
        std::ofstream ("/proc/self/clear_refs") << "5";
    }

    // Writes the fixture outside every timing, then measures build, held memory, raw reads and
    // overview in that order. The order matters, since each memory figure describes the whole
    // process at that moment.
    void pyramidFigures (quenwick::test::TempFolder& folder)
    {
        const auto wav = folder.child ("sixty-minutes.wav");
        quenwick::test::FixtureAudio audio;
        // 158,760,000 frames, which at 4 bytes for a 16-bit stereo frame makes a WAV of about 635
        // MB.
        audio.frames = (juce::int64) 60 * 60 * 44100;
        audio.sample = chordSample;
        std::printf ("writing a 60-minute stereo 44.1 kHz 16-bit WAV...\n");
        if (! quenwick::test::writeAudioFixture (wav, audio))
        {
            std::printf ("could not write the 60-minute fixture\n");
            return;
        }

        // Reset only after the fixture is written, or the peak could include memory used in
        // writing it. The resident size read next is the base that the build's peak is compared
        // with.
        resetPeak();
        const auto before = statusMb ("VmRSS");
        std::shared_ptr<quenwick::WaveformPyramid> pyramid;
        // The result is kept outside the lambda, so the timing leaves out its release and the
        // memory figures below are taken while it is still held.
        const auto buildTime = seconds ([&] { pyramid = quenwick::buildWaveformPyramid (wav, quenwick::openAudioReader, {}); });
        if (pyramid == nullptr)
        {
            std::printf ("no pyramid was built\n");
            return;
        }

        std::printf ("pyramid, 60-minute WAV: build %.2f s; peak memory during the build %.0f MB above the %.0f MB before\n",
                     buildTime, statusMb ("VmHWM") - before, before);
        std::printf ("  held: %.0f MB counted by the cache, resident anonymous %.0f MB, resident file-backed %.0f MB\n",
                     (double) quenwick::bytesOf (*pyramid) / (1024.0 * 1024.0), statusMb ("RssAnon"), statusMb ("RssFile"));

        // Reading every raw sample once, as a pan across the whole file at the closest zoom would.
        long long sum = 0;
        // Steps through the samples in ranges of 64 and counts the ranges whose second value is
        // above zero. Printing the count gives the reads a visible result, so the compiler cannot
        // drop them.
        const auto readTime = seconds ([&]
        {
            for (size_t i = 0; i < pyramid->samples.size(); i += 64)
                sum += pyramid->getMinMax ((int) i, (int) i + 64, 1.0).second > 0.0f ? 1 : 0;
        });
        // RssFile is asked for again here because reading mapped pages brings them into memory;
        // compare it with the figure printed before the pass.
        std::printf ("  every raw sample read once: %.2f s (%lld positive), resident file-backed then %.0f MB\n",
                     readTime, sum, statusMb ("RssFile"));
        // Released before the overview is timed, so the two are not in memory together.
        pyramid.reset();

        const auto peaksFile = folder.child ("sixty-minutes.peaks");
        const auto overviewTime = seconds ([&] { quenwick::loadOrComputePeaks (wav, peaksFile, quenwick::openAudioReader); });
        std::printf ("overview of the same file (a first selection decodes it beside the pyramid): %.2f s\n", overviewTime);
        // Frees the large WAV before the next measurements write their own files.
        wav.deleteFile();
    }

    // Each encoding is measured in three ways: analysis straight from the file, opening a reader
    // alone, and analysis through a kept reader. Comparing them shows how much of the time goes to
    // opening and how much to reaching a late position.
    void heatFigures (quenwick::test::TempFolder& folder)
    {
        const auto source = folder.child ("ten-minutes.wav");
        quenwick::test::FixtureAudio audio;
        audio.frames = (juce::int64) 10 * 60 * 44100;
        audio.sample = chordSample;
        if (! quenwick::test::writeAudioFixture (source, audio))
        {
            std::printf ("could not write the 10-minute source\n");
            return;
        }

        struct Encoding { const char* name; juce::StringArray codec; };
        const Encoding encodings[] = {
            { "ten-minutes.mp3", { "-codec:a", "libmp3lame", "-b:a", "192k" } },
            { "ten-minutes.m4a", { "-codec:a", "aac", "-b:a", "192k" } },
            { "ten-minutes.opus", { "-codec:a", "libopus", "-b:a", "128k" } },
        };

        for (const auto& e : encodings)
        {
            const auto file = folder.child (e.name);
            juce::StringArray args { "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", source.getFullPathName() };
            args.addArray (e.codec);
            args.add (file.getFullPathName());
            // A format that ffmpeg cannot encode is reported and skipped, and the others are still
            // measured.
            if (quenwick::test::runCommand (args, 600000).exitCode != 0)
            {
                std::printf ("could not encode %s\n", e.name);
                continue;
            }

            std::vector<double> openTimes;
            for (int round = 0; round < 5; ++round)
                openTimes.push_back (seconds ([&] { quenwick::openAudioReader (file); }));

            // The late loop ends at 574 s, inside the 600 s file. A cost that grows with the
            // distance from the start shows as a gap between the two positions.
            for (const double at : { 10.0, 570.0 })
            {
                std::vector<double> times;
                size_t notes = 0;
                for (int round = 0; round < 5; ++round)
                    times.push_back (seconds ([&] { notes = quenwick::analyseLoopPitches (file, at, at + 4.0, quenwick::defaultEqBands()).heat.size(); }));

                std::printf ("pitch heat, 4 s loop at %3.0f s of a 10-minute %-5s median %6.1f ms (best %6.1f ms, %zu notes)\n",
                             at, file.getFileExtension().toRawUTF8(), 1000.0 * median (times),
                             1000.0 * *std::min_element (times.begin(), times.end()), notes);
            }

            std::printf ("  opening a reader alone: median %.1f ms\n", 1000.0 * median (openTimes));

            // As the model runs them: one reader kept for the track, the loop moved between analyses.
            quenwick::PitchHeatReaders readers;
            // An untimed first analysis, so that the first opening of the file is not charged to
            // the timed rounds below.
            readers.analyse (file, 10.0, 14.0, quenwick::defaultEqBands());
            for (const double at : { 10.0, 570.0 })
            {
                std::vector<double> times;
                for (int round = 0; round < 5; ++round)
                {
                    // Moves the loop away, untimed, before each measurement. Without it, rounds
                    // two to five would ask for the loop just analysed and would not measure a
                    // move.
                    readers.analyse (file, 300.0, 304.0, quenwick::defaultEqBands());
                    times.push_back (seconds ([&] { readers.analyse (file, at, at + 4.0, quenwick::defaultEqBands()); }));
                }

                std::printf ("  with the track's kept reader, loop at %3.0f s: median %6.1f ms\n", at, 1000.0 * median (times));
            }
        }
    }
}

int main()
{
    // Line buffering shows each progress line at once even when the output goes to a pipe or file.
    // It has to be set before anything is printed.
    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    quenwick::test::TempFolder folder;
    pyramidFigures (folder);
    heatFigures (folder);
    return 0;
}
