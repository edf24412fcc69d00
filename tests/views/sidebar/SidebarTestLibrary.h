#pragma once

#include <memory>

#include "model/TestLibrary.h"
#include "ui/UiTestUtils.h"
#include "views/sidebar/Sidebar.h"
#include "views/sidebar/SidebarRows.h"

// A sidebar over a real model and a library of 30 tracks in three groups, with mouse gestures
// on its rows.
namespace quenwick::test
{

// Tracks 1-8 in group 101 "Bebop Heads", 9-16 in 102 "Ballads" (collapsed when asked), 17-24
// in 103 "Blues", 25-30 in no group. Every track has a short media file, so none is missing.
inline void fillThirtyTracks (LibraryStore& store, bool balladsCollapsed = false)
{
    const char* const titles[] = { "Donna Lee", "Confirmation", "Anthropology", "Ornithology", "Scrapple",
                                   "Moose the Mooche", "Yardbird Suite", "Billie's Bounce", "Body and Soul",
                                   "In a Sentimental Mood", "Naima", "Round Midnight", "Lush Life", "Darn That Dream",
                                   "My Funny Valentine", "Skylark", "Blues for Alice", "Now's the Time",
                                   "Tenor Madness", "Straight No Chaser", "Au Privave", "Bessie's Blues",
                                   "Sonnymoon for Two", "Blue Monk", "Giant Steps", "So What", "Impressions",
                                   "Oleo", "Airegin", "Solar" };
    const char* const soloists[] = { "Charlie Parker", "John Coltrane", "Sonny Rollins", "", "Miles Davis", "Bill Evans" };
    const char* const instruments[] = { "Alto Sax", "Tenor Sax", "", "Trumpet", "Piano" };

    for (int i = 1; i <= 30; ++i)
    {
        auto track = makeTrack (i, juce::CharPointer_UTF8 (titles[i - 1]));
        track.soloist = soloists[i % 6];
        track.instrument = instruments[i % 5];
        track.duration = 95.0 + (double) ((i * 37) % 240);
        if (i % 4 == 0)
            track.year = 1945 + i;
        track.colorLabel = i % 7 == 0 ? 0 : (i % 9);
        if (i % 5 == 0)
            track.licks = { makeNote (500 + i, "head", 1.0, 2.0) };

        writeFloatWav (store.mediaFileFor (track), 1, 4410, toneOf (330.0));
        store.updateDocument ([&track] (LibraryDocument& d) { d.tracks.push_back (track); });
    }

    store.updateDocument ([balladsCollapsed] (LibraryDocument& d)
    {
        auto bebop = makeGroup (101, "Bebop Heads", { 1, 2, 3, 4, 5, 6, 7, 8 });
        bebop.colorLabel = 6;
        auto ballads = makeGroup (102, "Ballads", { 9, 10, 11, 12, 13, 14, 15, 16 }, balladsCollapsed);
        ballads.colorLabel = 8;
        auto blues = makeGroup (103, "Blues", { 17, 18, 19, 20, 21, 22, 23, 24 });
        d.groups = { bebop, ballads, blues };
    });
}

inline int numberOfId (const juce::Uuid& id)
{
    return 1000 - uuidToString (id).getLastCharacters (12).getIntValue();
}

// The rows written compactly: "G101", "T3/101", "T25".
inline std::vector<juce::String> describeRows (const std::vector<SidebarRowModel>& rows)
{
    std::vector<juce::String> out;
    for (const auto& r : rows)
    {
        if (r.kind == SidebarRowModel::Kind::groupHeader)
            out.push_back ("G" + juce::String (numberOfId (r.group.id)));
        else
            out.push_back ("T" + juce::String (numberOfId (r.track.id))
                           + (r.groupId.has_value() ? "/" + juce::String (numberOfId (*r.groupId)) : juce::String()));
    }
    return out;
}

inline std::vector<int> trackOrder (const LibraryDocument& document)
{
    std::vector<int> out;
    for (const auto& t : document.tracks)
        out.push_back (numberOfId (t.id));
    return out;
}

inline std::vector<int> membersOf (const LibraryDocument& document, int groupNumber)
{
    for (const auto& g : document.groups)
        if (g.id == idNumber (groupNumber))
        {
            std::vector<int> out;
            for (const auto& id : g.trackIDs)
                out.push_back (numberOfId (id));
            return out;
        }
    return {};
}

// The action of a menu entry by its text (searched in submenus too), or nothing.
inline std::function<void()> menuAction (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return it.getItem().action;
    return {};
}

inline juce::StringArray menuTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
        if (! it.getItem().isSeparator)
            texts.add (it.getItem().text);
    return texts;
}

class SidebarRig
{
public:
    explicit SidebarRig (bool balladsCollapsed = false)
    {
        fillThirtyTracks (lib.libraryStore(), balladsCollapsed);
        model = &lib.open();
        // The start-up check of media files reports later and would replace a set a test made.
        pumpMessagesUntil ([this] { return ! model->isCheckingMissingMedia(); }, 10000);
        sidebar = std::make_unique<Sidebar> (*model, true);
        sidebar->setSize (260, 740);
    }

    SidebarList& list() { return sidebar->getList(); }
    std::vector<juce::String> rows() { return describeRows (list().getRowModels()); }

    SidebarListRow& row (int number)
    {
        auto* r = list().findRow (idNumber (number));
        if (r == nullptr)
            throw std::out_of_range ("no row " + std::to_string (number));
        return *r;
    }

    // The model's change message reaches the sidebar as the main component would pass it.
    void settle()
    {
        pumpMessagesFor (20);
        sidebar->refresh();
    }

    void click (juce::Component& c, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
    {
        const juce::Point<float> p (40.0f, (float) c.getHeight() / 2.0f);
        c.mouseDown (mouseAt (c, p, mods, clicks));
        c.mouseUp (mouseAt (c, p, mods, clicks));
    }

    // Scrolls the row into view, presses it in its middle, drags the pointer to the list's y
    // in steps and releases.
    void dragRow (int number, float toListY)
    {
        auto& r = row (number);
        sidebar->getViewport().setViewPosition (0, juce::jmax (0, r.getY() - 100));
        const auto startY = (float) r.getHeight() / 2.0f;
        const auto top = (float) r.getY();
        r.mouseDown (mouseAt (r, { 40.0f, startY }));
        for (int step = 1; step <= 4; ++step)
        {
            const auto listY = top + startY + (toListY - top - startY) * (float) step / 4.0f;
            r.mouseDrag (mouseAt (r, { 40.0f, listY - top }));
        }
        r.mouseUp (mouseAt (r, { 40.0f, toListY - top }));
    }

    // The list's y just under the row's top, or just above its bottom.
    float topOf (int number) { return (float) row (number).getY() + 2.0f; }
    float bottomOf (int number) { return (float) row (number).getBottom() - 2.0f; }

    TestLibrary lib;
    PlayerModel* model = nullptr;
    std::unique_ptr<Sidebar> sidebar;
};

} // namespace quenwick::test
