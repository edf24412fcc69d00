#pragma once

#include <optional>
#include <stdexcept>

#include <juce_core/juce_core.h>

#include "library/LibraryJson.h"
#include "library/LibraryStore.h"
#include "model/PlayerModel.h"
#include "support/MessageLoop.h"

// What a model has stored, what its engine plays, and what its library holds on disk: the
// questions the model tests ask, answered in one place.
namespace quenwick::test
{

inline const LibraryDocument& storedDocument (const LibraryStore& store) { return store.getDocument(); }
inline const LibraryDocument& storedDocument (const PlayerModel& model) { return model.getDocument(); }

// An unknown id throws, which fails the test instead of reading through a null pointer.
inline const Track& storedTrack (const Track* track, const juce::Uuid& id)
{
    if (track != nullptr)
        return *track;
    throw std::out_of_range (("no stored track " + id.toDashedString()).toStdString());
}

inline const Track& storedTrack (const LibraryStore& store, const juce::Uuid& id) { return storedTrack (store.findTrack (id), id); }
inline const Track& storedTrack (const PlayerModel& model, const juce::Uuid& id) { return storedTrack (model.findTrack (id), id); }

// The missing-media set once the pool's check of it has reported.
inline const std::set<juce::Uuid>& checkedMissingMedia (PlayerModel& model)
{
    if (! pumpMessagesUntil ([&] { return ! model.isCheckingMissingMedia(); }, 10000))
        throw std::runtime_error ("the missing-media check did not report");
    return model.getMissingMedia();
}

inline juce::File mediaFileOf (const PlayerModel& model, const Track& track) { return model.mediaFileFor (track); }
inline juce::File peaksFileOf (const LibraryStore& store, const Track& track) { return store.peaksFileFor (track); }
inline juce::File libraryRootOf (const PlayerModel& model) { return model.getLibraryRoot(); }
inline bool lastSaveFailed (const LibraryStore& store) { return store.didLastSaveFail(); }

// Puts the loop's edges where a test needs them, its switch as it was; the engine is not told.
inline void placeLoop (PlayerModel& model, std::optional<double> a, std::optional<double> b, bool enabled)
{
    model.setLoopEdges ({ a, b, enabled });
}

inline void placeLoop (PlayerModel& model, std::optional<double> a, std::optional<double> b)
{
    placeLoop (model, a, b, model.currentLoop().enabled);
}

// Out of line, so that the tests which ask nothing of the engine do not include its header.
double enginePosition (const PlayerModel& model);
double engineSpeed (const PlayerModel& model);
double enginePitchCents (const PlayerModel& model);
bool enginePlaying (const PlayerModel& model);
bool engineHasLoop (const PlayerModel& model);

// What library.json under the root holds now; nothing when it is missing or unreadable.
inline std::optional<LibraryDocument> documentOnDisk (const juce::File& root)
{
    return parseLibraryText (root.getChildFile ("library.json").loadFileAsString());
}

} // namespace quenwick::test
