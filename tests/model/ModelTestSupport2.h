#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "library/LibraryJson.h"
#include "model/ModelTestSupport.h"
#include "support/Collect.h"
#include "support/PulseServer.h"

// Helpers of the organising and annotating tests: fixed ids, records made in one line, and a
// model over a library that a test describes.
namespace quenwick::test
{

// Ids that sort in the reverse of their numbers, so that a result in document or row order
// never comes about by accident from a std::set's order.
inline juce::Uuid idNumber (int n)
{
    return uuidFromString (juce::String::formatted ("00000000-0000-0000-0000-%012d", 1000 - n));
}

inline Lick makeNote (int id, const juce::String& name, double a, double b, std::vector<juce::String> tags = {})
{
    Lick lick;
    lick.id = idNumber (id);
    lick.name = name;
    lick.a = a;
    lick.b = b;
    lick.tags = std::move (tags);
    return lick;
}

inline Track makeTrack (int id, const juce::String& title, std::vector<Lick> notes = {}, double seconds = 4.0)
{
    Track track;
    track.id = idNumber (id);
    track.title = title;
    track.fileName = title + ".wav";
    track.duration = seconds;
    track.licks = std::move (notes);
    return track;
}

inline ItemGroup makeGroup (int id, const juce::String& name, std::vector<int> members, bool collapsed = false)
{
    std::vector<juce::Uuid> ids;
    for (auto m : members)
        ids.push_back (idNumber (m));

    ItemGroup group (idNumber (id), name, std::move (ids));
    group.collapsed = collapsed;
    return group;
}

inline std::vector<juce::Uuid> idList (std::initializer_list<int> numbers)
{
    std::vector<juce::Uuid> ids;
    for (auto n : numbers)
        ids.push_back (idNumber (n));
    return ids;
}

inline std::set<juce::Uuid> idSet (std::initializer_list<int> numbers)
{
    const auto ids = idList (numbers);
    return { ids.begin(), ids.end() };
}

// A library on a temporary root. Tracks get media files (silence-free tones) only when asked,
// because most edits need no audio. The model is made by open(), after the test has filled
// the document.
class TestLibrary
{
public:
    explicit TestLibrary (double saveDelaySeconds = 60.0) : store (openStore (folder.path(), saveDelaySeconds)) {}

    // Appends the track; with audio it gets a media file of its duration (a steady tone).
    void add (Track track, bool withAudio = false)
    {
        if (withAudio)
            writeFloatWav (store->mediaFileFor (track), 1, (juce::int64) (track.duration * fixtureRate), toneOf (330.0));

        store->updateDocument ([&] (LibraryDocument& d) { d.tracks.push_back (track); });
    }

    void edit (const std::function<void (LibraryDocument&)>& change) { store->updateDocument (change); }

    PlayerModel& open (std::optional<int> selectedTrack = std::nullopt)
    {
        if (selectedTrack.has_value())
            edit ([&] (LibraryDocument& d) { d.selectedTrackID = idNumber (*selectedTrack); });

        model = std::make_unique<PlayerModel> (std::move (store));

        // The waveform jobs of the selected track report first, so that they mix with nothing
        // a test counts.
        if (model->isFileLoaded())
            pumpMessagesUntil ([this] { return model->peaks.has_value() && model->pyramid != nullptr; }, 10000);

        return *model;
    }

    const LibraryDocument& document() const { return (model != nullptr ? model->store : store)->getDocument(); }

    const Track& track (int id) const
    {
        const auto* t = (model != nullptr ? model->store : store)->findTrack (idNumber (id));
        jassert (t != nullptr);
        return *t;
    }

    // What library.json holds on disk now, after saving at once.
    std::optional<LibraryDocument> savedDocument() const
    {
        model->store->save();
        return parseLibraryText (model->store->getRoot().getChildFile ("library.json").loadFileAsString());
    }

    TempFolder folder;
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<PlayerModel> model;

};

inline std::vector<juce::String> namesOf (const std::vector<Lick>& licks)
{
    return collect (licks, [] (const Lick& l) { return l.name; });
}

} // namespace quenwick::test
