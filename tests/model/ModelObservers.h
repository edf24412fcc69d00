#pragma once

#include <utility>
#include <vector>

#include <juce_events/juce_events.h>

#include "model/PlayerModel.h"
#include "support/MessageLoop.h"

// What a player model tells its listeners, counted and recorded.
namespace quenwick::test
{

// Lets the current track's file open: a selection opens it off the message thread, and the
// engine takes it once it is open. True once it has (or could not).
inline bool waitForTrackLoad (const PlayerModel& model)
{
    return pumpMessagesUntil ([&model] { return ! model.isLoadingTrack(); }, 20000);
}

// Lets the current track's waveform jobs report, so that their change messages mix with nothing
// a test counts. True once the overview and the pyramid are both in.
inline bool waitForWaveform (const PlayerModel& model)
{
    return pumpMessagesUntil ([&model] { return model.getPeaks().has_value() && model.getPyramid() != nullptr; }, 10000);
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

// Every import status the model showed, in order, without repeats, and each progress it gave.
class StatusLog : private juce::ChangeListener
{
public:
    explicit StatusLog (PlayerModel& m) : model (m) { model.addChangeListener (this); }
    ~StatusLog() override { model.removeChangeListener (this); }

    juce::StringArray statuses;
    std::vector<double> progress;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        if (statuses.isEmpty() || statuses[statuses.size() - 1] != model.getImportStatus())
            statuses.add (model.getImportStatus());
        if (model.getImportProgress() >= 0)
            progress.push_back (model.getImportProgress());
    }

    PlayerModel& model;
};

} // namespace quenwick::test
