/*
 * Draws a note group's header and turns mouse input into model calls. The release of a first click
 * queues a delayed toggle, and a double-click sets a flag that makes the queued toggle drop out
 * and asks the model for a rename instead. The row works on its own copy of the group, while the
 * note count is taken from the model's current track at each paint. Menu and timer callbacks hold
 * copies and the raw model pointer, so the model has to outlive them.
 */
#include "views/notes/NoteGroupHeaderRow.h"

#include <algorithm>

#include "library/LibraryStore.h"
#include "model/PlayerModel.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Menus.h"
#include "ui/Palette.h"
#include "ui/UiDrawing.h"

namespace quenwick
{

NoteGroupHeaderRow::NoteGroupHeaderRow (PlayerModel* m, const ItemGroup& g) : group (g), model (m) {}

NoteGroupHeaderRow::~NoteGroupHeaderRow() = default;

void NoteGroupHeaderRow::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void NoteGroupHeaderRow::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void NoteGroupHeaderRow::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        showContextMenu();
        return;
    }

    // A new click: a rename that was cancelled must not keep every later click from toggling.
    if (e.getNumberOfClicks() == 1)
        doubleClicked = false;
}

// The first release of a double-click also passes these checks. Released at 0 ms it queues a
// toggle for 420 ms; a double-click at 200 ms sets doubleClicked, and the callback then returns
// without toggling.
void NoteGroupHeaderRow::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || e.getNumberOfClicks() > 1 || e.mouseWasDraggedSinceMouseDown())
        return;

    // The row can be destroyed during the wait, so the callback tests the safe pointer before it
    // reads the flag and takes the group id by value.
    juce::Component::SafePointer<NoteGroupHeaderRow> safe (this);
    const auto groupId = group.id;
    auto* m = model;

    m->runAfterDelay (toggleDelayMs, [safe, groupId, m]
    {
        if (safe == nullptr || safe->doubleClicked || ! m->getCurrentTrackId().has_value())
            return;

        m->toggleNoteGroupCollapsed (groupId);
    });
}

void NoteGroupHeaderRow::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    doubleClicked = true;
    model->requestNoteGroupRename (group);
}

juce::PopupMenu NoteGroupHeaderRow::buildContextMenu()
{
    juce::PopupMenu menu;
    auto* m = model;
    // The menu opens asynchronously and its actions run later, so they capture copies rather than
    // the row or its members.
    const auto g = group;

    Menus::addSwatchRow (menu, g.colorLabel, std::nullopt, [m, id = g.id] (int label) { m->setNoteGroupColorLabel (label, id); });
    menu.addSeparator();
    menu.addItem ("Rename Group" + juce::String::fromUTF8 ("\xe2\x80\xa6"), [m, g] { m->requestNoteGroupRename (g); });
    menu.addItem ("Select Notes", [m, members = g.trackIDs]
                  { m->selectLicks (std::set<juce::Uuid> (members.begin(), members.end())); });
    menu.addSeparator();
    menu.addItem ("Ungroup", [m, id = g.id] { m->deleteNoteGroup (id); });
    return menu;
}

void NoteGroupHeaderRow::showContextMenu()
{
    buildContextMenu().showMenuAsync (Menus::menuOptionsAtMouse());
}

void NoteGroupHeaderRow::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    const auto ground = hovered ? Palette::hover() : Palette::windowBackground();
    g.fillAll (ground);

    if (const auto stripe = labelColour (group.colorLabel))
    {
        g.setColour (*stripe);
        g.fillRect (0, 0, 5, h);
    }

    // At a width of 200 the content spans 10 to 190: the chevron slot takes 9 pixels and a gap 5,
    // the count takes the last 20 with a gap of 4 before it, and the name gets 24 to 166. Each cut
    // is capped at what is left, so a narrow row runs down to zero width instead of going
    // negative.
    auto content = juce::Rectangle<int> (10, 0, juce::jmax (w - 20, 0), h);

    const int slot = juce::jmin (9, content.getWidth());
    drawIcon (g, group.collapsed ? IconId::chevronRight : IconId::chevronDown,
              { (float) (slot - 8) / 2.0f + 10.0f, (float) (h - 8) / 2.0f, 8.0f, 8.0f }, Palette::mutedInk(), 1.5f);
    content.removeFromLeft (slot);
    content.removeFromLeft (juce::jmin (5, content.getWidth()));

    // Counts the track's notes whose ids are in the group, so an id without a note in the current
    // track adds nothing. Without a current track the count is 0.
    int count = 0;
    if (model->getCurrentTrackId().has_value())
        if (const auto* track = model->findTrack (*model->getCurrentTrackId()))
            count = (int) std::count_if (track->licks.begin(), track->licks.end(),
                                         [this] (const Lick& lick)
                                         { return std::find (group.trackIDs.begin(), group.trackIDs.end(), lick.id) != group.trackIDs.end(); });

    g.setColour (legibleTextColour (Palette::mutedInk(), ground, 9.0f, FontStyle::regular));
    g.setFont (getUiFont (9.0f));
    g.drawText (juce::String (count), content.removeFromRight (juce::jmin (20, content.getWidth())),
                juce::Justification::centredRight, false);
    content.removeFromRight (juce::jmin (4, content.getWidth()));

    const auto nameFont = getUiFont (10.0f, FontStyle::bold);
    g.setColour (legibleTextColour (Palette::ink(), ground, 10.0f, FontStyle::bold));
    g.setFont (nameFont);
    g.drawText (textThatCanShow (group.name, nameFont, (float) content.getWidth()), content, juce::Justification::centredLeft, true);

    drawRowBottomLine (g, w, h);
}

} // namespace quenwick
