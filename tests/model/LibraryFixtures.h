#pragma once

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <juce_core/juce_core.h>

#include "audio/AudioFormats.h"
#include "library/LibraryStore.h"
#include "support/AudioFixtures.h"
#include "support/TempFolder.h"

// Library roots on disk, filled with tracks whose media files are tones made at run time.
namespace quenwick::test
{

inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();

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

} // namespace quenwick::test
