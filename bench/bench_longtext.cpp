// Painting texts longer than their boxes: the sidebar over 40 tracks whose titles, soloists and
// group names are of a usual length (the floor), as long as library.json may give them (4 KiB),
// and as long as a paste into the info sheet may make them (1 MB, never cut). A paint must lay
// out only what a box can show, so the long texts cost about what the short ones do.
//
//   target: the whole sidebar painted with 4 KiB or 1 MB texts in at most twice the floor's time

#include <cstdio>
#include <functional>
#include <vector>

#include "BenchSupport.h"
#include "library/LibraryStore.h"
#include "model/PlayerModel.h"
#include "support/TempFolder.h"
#include "ui/Fonts.h"
#include "views/sidebar/Sidebar.h"

namespace
{

using namespace quenwick;

constexpr int trackCount = 40;
constexpr int repetitions = 9;

juce::String textOfLength (const juce::String& start, size_t bytes)
{
    std::string text = start.toStdString();
    while (text.size() < bytes)
        text += " la di da";
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// The median time of a paint of the whole sidebar, in milliseconds.
double paintMilliseconds (size_t textBytes)
{
    test::TempFolder folder;
    LibraryStore::Options options;
    options.root = folder.path();
    options.saveDelaySeconds = 3600.0;
    auto store = std::make_unique<LibraryStore> (std::move (options));

    store->updateDocument ([&] (LibraryDocument& d)
    {
        std::vector<juce::Uuid> members;
        for (int t = 0; t < trackCount; ++t)
        {
            Track track;
            track.id = juce::Uuid();
            track.title = textOfLength ("Blue Train " + juce::String (t), textBytes);
            track.soloist = textOfLength ("John Coltrane", textBytes);
            track.fileName = "take " + juce::String (t) + ".wav";
            track.duration = 300.0;
            if (t < trackCount / 2)
                members.push_back (track.id);
            d.tracks.push_back (std::move (track));
        }
        d.groups.emplace_back (juce::Uuid(), textOfLength ("Standards", textBytes), std::move (members));
    });

    auto model = std::make_unique<PlayerModel> (std::move (store));
    auto sidebar = std::make_unique<Sidebar> (*model, true);
    sidebar->setSize (260, 740);
    juce::Image frame (juce::Image::RGB, sidebar->getWidth(), sidebar->getHeight(), true);

    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i)
        times.push_back (1000.0 * bench::seconds ([&]
        {
            juce::Graphics g (frame);
            sidebar->paintEntireComponent (g, true);
        }));

    sidebar.reset();
    model.reset();
    return bench::median (times);
}

} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    loadEmbeddedTypefaces();

    const auto floor = paintMilliseconds (20);
    std::printf ("the sidebar painted, %d tracks, texts of about 20 bytes (floor): median %.2f ms\n", trackCount, floor);

    for (const auto bytes : { (size_t) maxShownTextBytes, (size_t) 1 << 20 })
    {
        const auto ms = paintMilliseconds (bytes);
        const auto ratio = ms / std::max (floor, 1e-3);
        std::printf ("texts of %zu bytes: median %.2f ms, %.1f times the floor (target at most 2: %s)\n", bytes, ms, ratio,
                     ratio <= 2.0 ? "met" : "NOT met");
    }

    releaseEmbeddedTypefaces();
    return 0;
}
