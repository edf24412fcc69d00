#pragma once

#include <memory>

#include "model/PlayerModel.h"
#include "support/MessageLoop.h"

namespace quenwick
{

// The tests' one door into the model's state: for a starting state that no operation reaches at
// once (a prompt without the job that raises it, a heat map, a view range). Where an operation
// exists, a test uses it instead.
struct PlayerModelTestAccess
{
    static auto& playing (PlayerModel& m) { return m.playing; }
    static auto& speed (PlayerModel& m) { return m.speed; }
    static auto& monoSum (PlayerModel& m) { return m.monoSum; }
    static auto& channelBlend (PlayerModel& m) { return m.channelBlend; }
    static auto& peaks (PlayerModel& m) { return m.peaks; }
    static auto& deleteTracksPrompt (PlayerModel& m) { return m.deleteTracksPrompt; }
    static auto& notice (PlayerModel& m) { return m.notice; }
    static auto& importBusy (PlayerModel& m) { return m.importBusy; }
    static auto& importNamingPrompt (PlayerModel& m) { return m.importNamingPrompt; }
    static auto& trackInfoPrompt (PlayerModel& m) { return m.trackInfoPrompt; }
    static auto& groupNamePrompt (PlayerModel& m) { return m.groupNamePrompt; }
    static auto& noteGroupNamePrompt (PlayerModel& m) { return m.noteGroupNamePrompt; }
    static auto& notePrompt (PlayerModel& m) { return m.notePrompt; }
    static auto& noteDeletePrompt (PlayerModel& m) { return m.noteDeletePrompt; }
    static auto& transposedHeat (PlayerModel& m) { return m.transposedHeat; }
    static auto& trackAnchor (PlayerModel& m) { return m.trackAnchor; }
    static auto& selectedLicks (PlayerModel& m) { return m.selectedLicks; }
    static auto& lickAnchor (PlayerModel& m) { return m.lickAnchor; }
    static auto& activeLickId (PlayerModel& m) { return m.activeLickId; }
    static auto& storedViewStart (PlayerModel& m) { return m.storedViewStart; }
    static auto& viewLength (PlayerModel& m) { return m.viewLength; }
    static auto& linkToolPrompt (PlayerModel& m) { return m.linkToolPrompt; }
    static auto& recorder (PlayerModel& m) { return m.recorder; }
    static auto& pool (PlayerModel& m) { return m.pool; }
    static auto& videoFrame (PlayerModel& m) { return m.videoFrame; }
    static auto& notesViewerOpen (PlayerModel& m) { return m.notesViewerOpen; }
    static auto& restoringViewerSnapshot (PlayerModel& m) { return m.restoringViewerSnapshot; }
    static auto& heatMap (PlayerModel& m) { return m.heatMap; }
    static auto& tickCount (PlayerModel& m) { return m.tickCount; }
    static auto& jobState (PlayerModel& m) { return m.jobState; }
    static auto& statusJob (PlayerModel& m) { return m.statusJob; }
    static auto& failureSerial (PlayerModel& m) { return m.failureSerial; }

    // Until the pool is idle and what its jobs posted has been handled (messages run in order).
    static bool waitForPool (PlayerModel& m, int timeoutMs = 10000)
    {
        auto handled = std::make_shared<bool> (false);
        return test::pumpMessagesUntil ([&m] { return m.pool.getNumJobs() == 0; }, timeoutMs)
               && (juce::MessageManager::callAsync ([handled] { *handled = true; }),
                   test::pumpMessagesUntil ([handled] { return *handled; }, timeoutMs));
    }
};

} // namespace quenwick
