// Selecting a track: how long the message thread is held, for a generated 60-minute MP3 and a
// WebM of 765,000 Opus packets of 2.5 ms. Before: the engine's reader opened and taken in one
// call on the message thread (AudioEngine::loadFile, what a selection did, on one engine that,
// like the model's, has loaded each file in the rounds before). Now: the selection itself, and
// the longest the message thread then goes without handling a message (a 1 ms timer's longest
// gap) until the engine holds the file. Beside them, the same for a 4 s WAV.
//
//   bench_select [--rounds R]

#include <algorithm>
#include <cstdio>
#include <vector>

#include "support/PlayerModelTestAccess.h"
#include "BenchSupport.h"
#include "BusyLoad.h"
#include "audio/AudioEngine.h"
#include "model/LibraryFixtures.h"
#include "model/PlayerModel.h"
#include "support/MessageLoop.h"
#include "support/AudioFixtures.h"
#include "support/TempFolder.h"

namespace
{
using namespace quenwick;

// The longest time between two of its callbacks while it runs.
class Heartbeat : private juce::Timer
{
public:
    void start()
    {
        last = juce::Time::getMillisecondCounterHiRes();
        longest = 0.0;
        startTimer (1);
    }

    double stop()
    {
        stopTimer();
        return longest;
    }

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        longest = std::max (longest, now - last);
        last = now;
    }

    double last = 0.0, longest = 0.0;
};

bool encode (const juce::File& target, const juce::StringArray& input)
{
    juce::StringArray args { "ffmpeg", "-nostdin", "-y", "-loglevel", "error" };
    args.addArray (input);
    args.add (target.getFullPathName());
    return test::runCommand (args, 3600 * 1000).exitCode == 0;
}

} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);
    const int rounds = std::max (1, bench::argumentAfter (args, "--rounds", "5").getIntValue());

    juce::ScopedJuceInitialiser_GUI juce;
    test::TempFolder folder;
    auto store = test::openStore (folder.path());

    struct Entry { const char* name; Track track; };
    std::vector<Entry> entries;
    entries.push_back ({ "4 s WAV", test::addTrack (*store, "short", 4.0) });

    const auto addEncoded = [&] (const char* name, const juce::String& fileName, const juce::StringArray& input)
    {
        Track track;
        track.title = name;
        track.fileName = fileName;
        std::printf ("writing %s...\n", name);
        std::fflush (stdout);
        if (! encode (store->mediaFileFor (track), input))
            return false;
        store->updateDocument ([track] (LibraryDocument& d) { d.tracks.push_back (track); });
        entries.push_back ({ name, track });
        return true;
    };

    if (! addEncoded ("60-minute MP3", "hour.mp3", { "-f", "lavfi", "-i", "sine=f=330:r=44100:d=3600", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k" })
        || ! addEncoded ("765,000-packet WebM", "packets.webm", { "-f", "lavfi", "-i", "anoisesrc=c=pink:r=48000:a=0.0005:d=1912.5", "-ac", "1",
                                                                  "-c:a", "libopus", "-frame_duration", "2.5", "-b:a", "6k" }))
    {
        std::printf ("ffmpeg could not write the files\n");
        return 1;
    }

    PlayerModel model (std::move (store));
    test::pumpMessagesUntil ([&] { return ! model.isLoadingTrack() && quenwick::PlayerModelTestAccess::pool (model).getNumJobs() == 0; }, 600000);
    Heartbeat heartbeat;

    std::printf ("\n%d rounds, medians; machine load %s\n", rounds,
                 juce::File ("/proc/loadavg").loadFileAsString().upToFirstOccurrenceOf (" ", false, false).toRawUTF8());
    std::printf ("%-22s | before: loadFile on the message thread | now: the selection, longest gap until open\n", "file");

    AudioEngine former;
    for (const auto& e : entries)
    {
        std::vector<double> before, select, gap;
        for (int round = 0; round < rounds; ++round)
        {
            // Before: what the selection did on the message thread.
            former.loadReader (nullptr, 0.0);
            before.push_back (bench::seconds ([&] { former.loadFile (model.mediaFileFor (e.track), 0.0); }) * 1000.0);

            // Now: the selection, then the window's longest wait for a message to be handled.
            model.unloadCurrentTrack();
            test::pumpMessagesUntil ([&] { return quenwick::PlayerModelTestAccess::pool (model).getNumJobs() == 0; }, 600000);
            heartbeat.start();
            select.push_back (bench::seconds ([&] { model.selectTrack (e.track.id, false); }) * 1000.0);
            test::pumpMessagesUntil ([&] { return ! model.isLoadingTrack(); }, 600000);
            gap.push_back (std::max (select.back(), heartbeat.stop()));
            if (! model.isFileLoaded())
                std::printf ("  (%s did not load)\n", e.name);
            test::pumpMessagesUntil ([&] { return quenwick::PlayerModelTestAccess::pool (model).getNumJobs() == 0; }, 600000);
        }

        std::printf ("%-22s | %8.1f ms | %6.1f ms, %6.1f ms (ratio to before %.2fx)\n", e.name, bench::median (before),
                     bench::median (select), bench::median (gap), bench::median (gap) / bench::median (before));
        std::fflush (stdout);
    }
    std::printf ("target: the window never waits for a file to open (longest gap near the 4 s WAV's)\n");
    return 0;
}
