#pragma once

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "audio/AudioFormats.h"
#include "library/LibraryStore.h"
#include "model/PlayerModel.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/TempFolder.h"

namespace quenwick::test
{

inline constexpr double fixtureRate = 44100.0;

// A library root with a store that the test fills before handing it to a model.
inline std::unique_ptr<LibraryStore> openStore (const juce::File& root, double saveDelaySeconds = 1.0)
{
    LibraryStore::Options options;
    options.root = root;
    options.saveDelaySeconds = saveDelaySeconds;
    options.probe = probeAudioFile;
    return std::make_unique<LibraryStore> (std::move (options));
}

inline std::function<float (int, juce::int64)> toneOf (double hz, float amplitude = 0.5f)
{
    return [hz, amplitude] (int, juce::int64 n)
    {
        return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) n / fixtureRate);
    };
}

// Silence, then a tone from `from` seconds to `to` seconds, then silence again.
inline std::function<float (int, juce::int64)> toneBetween (double from, double to, double hz = 440.0)
{
    auto tone = toneOf (hz);
    return [=] (int ch, juce::int64 n)
    {
        const auto t = (double) n / fixtureRate;
        return t >= from && t < to ? tone (ch, n) : 0.0f;
    };
}

// Writes Media/<title>.wav (unless withFile is false) and appends its track to the document.
inline Track addTrack (LibraryStore& store, const juce::String& title, double seconds,
                       std::function<float (int, juce::int64)> sample = toneOf (440.0), bool withFile = true)
{
    Track track;
    track.title = title;
    track.fileName = title + ".wav";
    track.duration = seconds;

    if (withFile)
        writeFloatWav (store.mediaFileFor (track), 1, (juce::int64) std::llround (seconds * fixtureRate), std::move (sample));

    store.updateDocument ([track] (LibraryDocument& d) { d.tracks.push_back (track); });
    return track;
}

// Saves a library root holding tracks "<prefix> 1", "<prefix> 2", ... of the given lengths, the
// first one selected, after `change` has been applied to the document.
inline std::vector<Track> writeLibrary (const juce::File& root, const juce::String& titlePrefix,
                                        std::initializer_list<double> seconds,
                                        const std::function<void (LibraryDocument&)>& change = {})
{
    auto store = openStore (root, 0.0);
    std::vector<Track> tracks;
    for (auto s : seconds)
        tracks.push_back (addTrack (*store, titlePrefix + " " + juce::String ((int) tracks.size() + 1), s));
    store->updateDocument ([&] (LibraryDocument& d)
    {
        if (! tracks.empty())
            d.selectedTrackID = tracks.front().id;
        if (change)
            change (d);
    });
    store->save();
    return tracks;
}

inline void editTrack (LibraryStore& store, const juce::Uuid& id, const std::function<void (Track&)>& change)
{
    store.updateTrack (id, change);
}

// Counts the model's asynchronous change messages.
class ChangeCounter : private juce::ChangeListener
{
public:
    explicit ChangeCounter (juce::ChangeBroadcaster& source) : broadcaster (source) { broadcaster.addChangeListener (this); }
    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }

    // Delivers what is pending, then returns the count since the last call.
    int take()
    {
        pumpMessagesFor (30);
        return std::exchange (count, 0);
    }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};

// Records the frame-rate listener calls.
class ListenerLog : public PlayerModel::Listener
{
public:
    explicit ListenerLog (PlayerModel& m) : model (m) { model.addListener (this); }
    ~ListenerLog() override { model.removeListener (this); }

    void positionChanged (double seconds) override { positions.push_back (seconds); }
    void timelineChanged() override { ++timelineCalls; }

    std::vector<double> positions;
    int timelineCalls = 0;

private:
    PlayerModel& model;
};

// Occupies every thread of a pool, so that jobs added afterwards wait until release().
class PoolLatch
{
public:
    explicit PoolLatch (juce::ThreadPool& pool)
    {
        const auto threads = pool.getNumThreads();

        for (int i = 0; i < threads; ++i)
            pool.addJob (new LatchJob (state), true);

        while (state->running.load() < threads)
            juce::Thread::sleep (1);
    }

    ~PoolLatch() { release(); }

    void release() { state->released = true; }

private:
    struct State
    {
        std::atomic<int> running { 0 };
        std::atomic<bool> released { false };
    };

    class LatchJob : public juce::ThreadPoolJob
    {
    public:
        explicit LatchJob (std::shared_ptr<State> s) : juce::ThreadPoolJob ("latch"), state (std::move (s)) {}

        JobStatus runJob() override
        {
            ++state->running;

            while (! state->released.load() && ! shouldExit())
                juce::Thread::sleep (1);

            return jobHasFinished;
        }

    private:
        std::shared_ptr<State> state;
    };

    std::shared_ptr<State> state = std::make_shared<State>();
};

} // namespace quenwick::test
