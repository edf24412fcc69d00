// Pitch heat analysis of a 30-second loop (target under 100 ms), and the sound of a generated
// 5-minute MP4 written to a 24-bit WAV beside its floor: FFmpeg's own libraries doing what the
// ffmpeg program does for it (decode, convert, encode as 24-bit PCM, write WAV) in this process,
// so that the program's start-up, which extractVideoAudio never pays, is not counted.
// Interleaved rounds, medians.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "FfmpegFloor.h"
#include "audio/PitchHeat.h"
#include "audio/VideoAudio.h"
#include "support/AudioFixtures.h"
#include "support/TempFolder.h"

namespace
{
    using quenwick::bench::chordSample;
    using quenwick::bench::median;
    using quenwick::bench::seconds;
}

int main()
{
    quenwick::test::TempFolder folder;

    // Pitch heat.
    const auto loop = folder.child ("loop.wav");
    quenwick::test::FixtureAudio audio;
    audio.frames = 60 * 44100;
    audio.sample = chordSample;
    if (! quenwick::test::writeAudioFixture (loop, audio))
    {
        std::printf ("could not write the loop fixture\n");
        return 1;
    }

    std::vector<double> heatTimes;
    size_t notes = 0;
    for (int round = 0; round < 7; ++round)
        heatTimes.push_back (seconds ([&] { notes = quenwick::analyseLoopPitches (loop, 15.0, 45.0, quenwick::defaultEqBands()).heat.size(); }));

    std::printf ("pitch heat, 30 s stereo 44.1 kHz WAV loop: median %.1f ms, best %.1f ms over %zu runs (%zu notes; target < 100 ms)\n",
                 1000.0 * median (heatTimes), 1000.0 * *std::min_element (heatTimes.begin(), heatTimes.end()), heatTimes.size(), notes);

    // Video sound.
    const auto video = folder.child ("five-minutes.mp4");
    std::printf ("writing 5-minute MP4 (320x240 H.264, stereo 48 kHz AAC)...\n");
    const auto made = quenwick::test::runCommand ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error",
        "-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=300",
        "-f", "lavfi", "-i", "aevalsrc=0.3*sin(2*PI*220*t)+0.2*sin(2*PI*277.2*t)*sin(2*PI*0.5*t)|0.3*sin(2*PI*330*t):s=48000:d=300",
        "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-b:a", "192k", video.getFullPathName() }, 600000);
    if (made.exitCode != 0)
    {
        std::printf ("could not write the video fixture: %s\n", made.output.toRawUTF8());
        return 1;
    }

    const auto ours = folder.child ("ours");
    const auto theirs = folder.child ("floor.wav");
    std::vector<double> oursTimes, floorTimes;
    bool floorWrote = true;
    for (int round = 0; round < 5; ++round)
    {
        ours.deleteRecursively();
        juce::String outPath;
        oursTimes.push_back (seconds ([&]
        {
            const auto message = quenwick::extractVideoAudio (video.getFullPathName(), ours, outPath);
            if (message.isNotEmpty())
                std::printf ("extraction failed: %s\n", message.toRawUTF8());
        }));

        theirs.deleteFile();
        floorTimes.push_back (seconds ([&] { floorWrote = quenwick::bench::transcodeToWav24WithFfmpeg (video, theirs) && floorWrote; }));
    }
    if (! floorWrote)
    {
        std::printf ("the floor could not write its WAV\n");
        return 1;
    }

    const auto o = median (oursTimes), f = median (floorTimes);
    std::printf ("video sound to 24-bit WAV, medians of 5 interleaved rounds:\n");
    std::printf ("  extractVideoAudio:                       %.3f s\n", o);
    std::printf ("  floor, FFmpeg's libraries in-process:    %.3f s (%lld bytes; ours %lld)\n", f,
                 (long long) theirs.getSize(), (long long) ours.findChildFiles (juce::File::findFiles, false).getFirst().getSize());
    std::printf ("  ratio: %.2fx\n", o / f);
    return 0;
}
