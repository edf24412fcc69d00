/*
 * Draws the rows of the sidebar list and turns mouse input on them into model calls and drags. A
 * shared base tracks hover and the press, tells a click from a drag and hands drags to the list,
 * while track rows and group headers supply the click action, the menu and the painting. Menu
 * entries and the delayed group toggle run later, so they hold weak or safe pointers and test them
 * first. A track row keeps its finished picture and redraws it only when its look changes, whereas
 * a group header paints directly.
 */
#include "views/sidebar/SidebarRows.h"

#include <cmath>

#include "library/LibraryStore.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Menus.h"
#include "ui/Palette.h"
#include "ui/UiDrawing.h"
#include "views/sidebar/SidebarReveal.h"

namespace quenwick
{
namespace
{

// Compared with the rounded distance from the press in any direction: 3.4 pixels is still a click,
// 3.6 starts a drag.
constexpr int dragThreshold = 4;

// Rounds down, so callers add 2 to leave room for the fraction: text 40.7 wide gets a 42 pixel
// box.
int textWidth (const juce::Font& font, const juce::String& text)
{
    return (int) std::floor (font.getStringWidthFloat (text));
}

void drawLabelStripe (juce::Graphics& g, int label, int height)
{
    if (const auto colour = labelColour (label))
    {
        g.setColour (*colour);
        g.fillRect (0, 0, 6, height);
    }
}

} // namespace

//==============================================================================
SidebarListRow::SidebarListRow (PlayerModel* m, SidebarList* l, SidebarList::DragKind k) : model (m), list (l), kind (k)
{
    // Every row fills its bounds, so the list and the sidebar are not painted under it.
    setOpaque (true);
}
SidebarListRow::~SidebarListRow() = default;

void SidebarListRow::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void SidebarListRow::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void SidebarListRow::mouseDown (const juce::MouseEvent& e)
{
    // The press is not recorded for the right button, so the drag and release that follow do not
    // act as a click.
    if (e.mods.isRightButtonDown())
    {
        showContextMenu();
        return;
    }

    press = { true, false, e.position.x, e.position.y };
}

void SidebarListRow::mouseDrag (const juce::MouseEvent& e)
{
    if (! press.pressed || e.mods.isRightButtonDown())
        return;

    const auto pointerInList = e.getEventRelativeTo (list).position.y;

    if (! press.dragging)
    {
        const auto distance = e.position.getDistanceFrom ({ press.x, press.y });

        if (juce::roundToInt (distance) < dragThreshold)
            return;

        press.dragging = true;
        const auto moved = (float) juce::roundToInt (e.position.y - press.y);
        // Passes the list y where the press happened, not where the threshold was crossed. With
        // the row's top at 100, a press at 10 and the pointer now at 16, the drag starts from 116
        // - 6 = 110, and the dragTo below brings it to 116 in the same event.
        list->startDrag ({ kind, rowId() }, pointerInList - moved);
    }

    list->dragTo (pointerInList);
}

void SidebarListRow::mouseUp (const juce::MouseEvent& e)
{
    if (! press.pressed)
        return;

    const bool wasDragging = press.dragging;
    // Copied and cleared before either branch, because no member may be touched once endDrag has
    // run.
    press = {};

    if (wasDragging)
    {
        list->endDrag(); // its rebuild may delete this row
        return;
    }

    // The second release of a double-click stops here. Otherwise a Command-click would toggle the
    // selection back, and a group header would queue a second toggle.
    if (e.mods.isRightButtonDown() || e.getNumberOfClicks() > 1)
        return;

    clicked (e);
}

void SidebarListRow::showContextMenu()
{
    // Returns before anything is chosen, so the entries must cope with this row or the model being
    // gone by then.
    buildContextMenu().showMenuAsync (Menus::menuOptionsAtMouse());
}

//==============================================================================
SidebarRow::SidebarRow (PlayerModel* m, SidebarList* l, const TrackRowFields& t, bool grouped)
    : SidebarListRow (m, l, SidebarList::DragKind::track), track (t), inGroup (grouped)
{
}

SidebarRow::~SidebarRow() = default;

// Joins the fields that are not empty with a middle dot: no soloist, "Violin" and 1962 give
// "Violin · 1962". With nothing to join it returns a dash, so the second line is not blank.
juce::String SidebarRow::subtitle() const
{
    juce::StringArray parts;

    for (const auto& part : { track.soloist, track.instrument })
        if (part.isNotEmpty())
            parts.add (part);

    if (track.year.has_value())
        parts.add (juce::String (*track.year));

    return parts.isEmpty() ? juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"))
                           : parts.joinIntoString (juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")));
}

// Shift is tested first, so Shift together with Command extends the selection.
void SidebarRow::clicked (const juce::MouseEvent& e)
{
    if (e.mods.isShiftDown())
        model->extendTrackSelection (track.id);
    else if (! e.mods.isCommandDown())
        model->selectOnlyTrack (track.id);
    else
        model->toggleTrackSelection (track.id);
}

// Modified double-clicks are selection gestures and must not start playback.
void SidebarRow::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || e.mods.isShiftDown() || e.mods.isCommandDown())
        return;

    model->playTrack (track.id);
}

juce::PopupMenu SidebarRow::buildContextMenu()
{
    // Taken once as the menu is built, so a later change of selection does not alter what the
    // entries act on. Edit Info and Show in File Manager use trackId alone, however many tracks
    // are selected.
    const auto ids = model->trackSelectionIncluding (track.id);
    const auto n = (int) ids.size();
    const juce::WeakReference<PlayerModel> weakModel (model);
    const auto trackId = track.id;

    juce::PopupMenu menu;
    // Several tracks may carry different labels, so 0 is passed instead of this row's own label.
    Menus::addSwatchRow (menu, n == 1 ? track.colorLabel : 0, std::nullopt, [weakModel, ids] (int label)
    {
        if (auto* m = weakModel.get())
            m->setTracksColorLabel (label, ids);
    });
    menu.addSeparator();

    menu.addItem (n < 2 ? juce::String ("New Group from Selection") : "New Group from Selection (" + juce::String (n) + ")",
                  [weakModel, ids]
                  {
                      if (auto* m = weakModel.get())
                      {
                          m->selectTracks (ids);
                          m->requestNewGroup (ids);
                      }
                  });

    // Whether the entry appears depends on this row's track alone, but choosing it passes all of
    // ids.
    if (const auto* group = model->findGroupOfTrack (track.id))
    {
        menu.addItem (juce::String (juce::CharPointer_UTF8 ("Remove from \xe2\x80\x9c")) + group->name
                          + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d")),
                      [weakModel, ids]
                      {
                          if (auto* m = weakModel.get())
                              m->removeTracksFromGroups (ids);
                      });
    }

    menu.addSeparator();
    // Looks the track up again when chosen, so the edit starts from the record as it is then, and
    // does nothing if the track has gone.
    menu.addItem (juce::String (juce::CharPointer_UTF8 ("Edit Info\xe2\x80\xa6")), [weakModel, trackId]
    {
        if (auto* m = weakModel.get())
            if (const auto* t = m->findTrack (trackId))
                m->requestTrackInfoEdit (*t);
    });
    // The model is asked for the media file here, before the job is queued; the job holds only the
    // file and never touches the model from the pool thread.
    menu.addItem ("Show in File Manager", [weakModel, trackId]
    {
        if (auto* m = weakModel.get())
            if (const auto* t = m->findTrack (trackId))
                m->runOnPool (revealInFileManagerJob (m->mediaFileFor (*t)));
    });
    menu.addSeparator();
    menu.addItem (n < 2 ? juce::String (juce::CharPointer_UTF8 ("Delete\xe2\x80\xa6"))
                        : "Delete " + juce::String (n) + juce::String (juce::CharPointer_UTF8 (" Tracks\xe2\x80\xa6")),
                  [weakModel, ids]
                  {
                      if (auto* m = weakModel.get())
                          m->requestTrackDelete (ids);
                  });
    return menu;
}

void SidebarRow::paint (juce::Graphics& g)
{
    // Holds every changing state the picture depends on apart from the track's fields. Anything
    // new that paintLook reads must be added here, or a stale picture stays on screen.
    const Look look { model->getCurrentTrackId() == track.id, model->getSelectedTracks().count (track.id) > 0,
                      model->getMissingMedia().count (track.id) > 0, hovered, isDarkMode(),
                      getWidth(), getHeight(), g.getInternalContext().getPhysicalPixelScaleFactor() };

    if (! drawn.isValid() || drawnLook != look)
    {
        paintPicture (drawn, look.width, look.height, look.scale, [this, &look] (juce::Graphics& picture) { paintLook (picture, look); });
        drawnLook = look;
    }

    drawPicture (g, drawn, look.scale);
}

void SidebarRow::paintLook (juce::Graphics& g, const Look& look) const
{
    const int w = look.width;
    const int h = look.height;
    const bool current = look.current;
    const bool selected = look.selected;
    const bool missing = look.missing;

    g.fillAll (Palette::surface());

    // Current wins over selected, and selected over hovered. The ground colour below repeats this
    // order and these colours, so both must change together or texts are tuned for a background
    // that is not there.
    if (current)
        g.fillAll (Palette::active());
    else if (selected)
        g.fillAll (Palette::active().withAlpha ((juce::uint8) 0x73));
    else if (look.hovered)
        g.fillAll (Palette::hover());

    // What the texts are drawn on, for their colours to read there.
    const auto ground = current        ? Palette::active()
                        : selected     ? Palette::surface().overlaidWith (Palette::active().withAlpha ((juce::uint8) 0x73))
                        : look.hovered ? Palette::hover()
                                       : Palette::surface();
    // Height and style must match the font the text is drawn with.
    const auto on = [&ground] (juce::Colour preferred, float height, int style) { return legibleTextColour (preferred, ground, height, style); };

    drawLabelStripe (g, track.colorLabel, h);

    const int x = inGroup ? 22 : 10;
    int width = juce::jmax (w - x - 10, 0);
    const int contentHeight = juce::jmax (h - 10, 0);

    // Duration at the right end.
    const auto durationFont = getUiFont (10.0f, FontStyle::regular);
    const auto duration = formatTimeMinSec (track.duration);
    // In an ungrouped row 200 wide, x is 10 and width 180. A duration measuring 30 takes 32, from
    // 158 to 190, and after the gap of 4 the title line keeps 144. The minimums stop width from
    // going below zero in a narrow row.
    const int durationWidth = juce::jmin (textWidth (durationFont, duration) + 2, width);
    g.setFont (durationFont);
    g.setColour (on (current ? Palette::ink() : Palette::mutedInk(), 10.0f, FontStyle::regular));
    g.drawText (duration, x + width - durationWidth, 5, durationWidth, contentHeight, juce::Justification::centredRight, false);
    width -= durationWidth;
    width -= juce::jmin (4, width);

    // Title, then the notes and missing-file marks right after it.
    const bool hasNotes = track.noteCount > 0;
    const auto titleFont = getUiFont (11.0f, current ? FontStyle::bold : FontStyle::regular);
    // Each mark needs its gap of 5 plus its own width, 12 for notes and 8 for the missing mark.
    // With both, a line of 144 leaves the title at most 114, so a long title gives way to the
    // marks.
    const int reserve = (hasNotes ? 17 : 0) + (missing ? 13 : 0);
    const auto title = textThatCanShow (track.title, titleFont, (float) juce::jmax (0, width - reserve));
    // Shrinks the box to the text so that the marks follow it directly: a title measuring 60 gets
    // 62, and from x 10 the first mark stands at 77.
    const int titleWidth = juce::jlimit (0, juce::jmax (0, width - reserve), textWidth (titleFont, title) + 2);
    g.setFont (titleFont);
    g.setColour (on (missing ? Palette::mutedInk() : Palette::ink(), 11.0f, current ? FontStyle::bold : FontStyle::regular));
    g.drawText (title, x, 5, titleWidth, 13, juce::Justification::centredLeft, true);

    int markX = x + titleWidth;
    int left = width - titleWidth;

    if (hasNotes)
    {
        const int gap = juce::jmin (5, left);
        markX += gap;
        left -= gap;
        drawTintedLabelIcon (g, (float) markX, 5.0f, 0);
        markX += 12;
        // The icon takes its 12 even when less is left, so left can fall below zero here. The
        // limits in the next block then give a gap and a text width of 0.
        left -= 12;
    }

    if (missing)
    {
        const int gap = juce::jmax (0, juce::jmin (5, left));
        markX += gap;
        left -= gap;
        g.setColour (on (Palette::strongFill(), 10.0f, FontStyle::bold));
        g.setFont (getUiFont (10.0f, FontStyle::bold));
        g.drawText ("!", markX, 5, juce::jlimit (0, 8, left), 13, juce::Justification::centredLeft, false);
    }

    // Second line.
    const auto subtitleFont = getUiFont (10.0f, FontStyle::regular);
    g.setFont (subtitleFont);
    // On the current row, ink at about three quarters strength is mixed into the ground first, so
    // legibility is judged on the colour that will be seen.
    g.setColour (on (current ? ground.overlaidWith (Palette::ink().withAlpha ((juce::uint8) 0xbf)) : Palette::mutedInk(), 10.0f, FontStyle::regular));
    // A 36 pixel row has a contentHeight of 26, which leaves the full 12 for this line; a 30 pixel
    // row leaves 6.
    g.drawText (textThatCanShow (subtitle(), subtitleFont, (float) width), x, 19, width,
                juce::jmin (12, juce::jmax (0, contentHeight - 14)), juce::Justification::centredLeft, true);

    drawRowBottomLine (g, w, h);
}

//==============================================================================
GroupHeaderRow::GroupHeaderRow (PlayerModel* m, SidebarList* l, const ItemGroup& g, int count)
    : SidebarListRow (m, l, SidebarList::DragKind::group), group (g), memberCount (count)
{
    // Set once at construction; the text does not follow a later change of the count.
    setTooltip (juce::String (memberCount) + (memberCount == 1 ? " track" : " tracks")
                + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 double-click to rename")));
}

GroupHeaderRow::~GroupHeaderRow() = default;

void GroupHeaderRow::mouseDown (const juce::MouseEvent& e)
{
    // A new click starts afresh: a rename cancelled earlier must not swallow this toggle.
    if (e.getNumberOfClicks() == 1)
        doubleClicked = false;

    SidebarListRow::mouseDown (e);
}

// The toggle waits so that a double-click can set doubleClicked first; without the delay, renaming
// a group would also collapse or expand it.
void GroupHeaderRow::clicked (const juce::MouseEvent&)
{
    // Through the model's delayed call, which ends with the model, and a safe pointer, which
    // ends with this header when the rows change meanwhile.
    model->runAfterDelay (collapseDelayMs, [header = juce::Component::SafePointer<GroupHeaderRow> (this)]
    {
        if (header == nullptr || header->doubleClicked)
            return;

        header->model->toggleGroupCollapsed (header->group.id);
    });
}

void GroupHeaderRow::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    // Stays set until the next first press, so the toggle queued by the first click finds it
    // whenever its delay ends.
    doubleClicked = true;
    model->requestGroupRename (group);
}

juce::PopupMenu GroupHeaderRow::buildContextMenu()
{
    const juce::WeakReference<PlayerModel> weakModel (model);
    // Rename, Select Tracks and Ungroup work on the group as it stood when the menu was built. No
    // entry captures this header, which may be deleted while the menu is open.
    const auto copy = group;

    juce::PopupMenu menu;
    Menus::addSwatchRow (menu, group.colorLabel, std::nullopt, [weakModel, id = group.id] (int label)
    {
        if (auto* m = weakModel.get())
            m->setGroupColorLabel (label, id);
    });
    menu.addSeparator();
    menu.addItem (juce::String (juce::CharPointer_UTF8 ("Rename Group\xe2\x80\xa6")), [weakModel, copy]
    {
        if (auto* m = weakModel.get())
            m->requestGroupRename (copy);
    });
    menu.addItem ("Select Tracks", [weakModel, copy]
    {
        if (auto* m = weakModel.get())
            m->selectTracks (std::set<juce::Uuid> (copy.trackIDs.begin(), copy.trackIDs.end()));
    });
    menu.addSeparator();
    menu.addItem ("Ungroup", [weakModel, copy]
    {
        if (auto* m = weakModel.get())
            m->deleteGroup (copy);
    });
    return menu;
}

void GroupHeaderRow::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    const auto ground = hovered ? Palette::hover() : Palette::windowBackground();
    g.fillAll (ground);
    drawLabelStripe (g, group.colorLabel, h);

    // In a header 200 wide and 24 high, the arrow sits at 10.5, 7.5 in its slot of 10. The text
    // starts at 26, which is margin 10, slot 10 and gap 6. The count then takes 166 to 190, and
    // the name keeps 136 after its gap of 4.
    int width = juce::jmax (w - 20, 0);
    const int slot = juce::jmin (10, width);
    drawIcon (g, group.collapsed ? IconId::chevronRight : IconId::chevronDown,
              { (float) (slot - 9) / 2.0f + 10.0f, (float) (h - 9) / 2.0f, 9.0f, 9.0f }, Palette::mutedInk(), 1.5f);
    width -= slot;
    width -= juce::jmin (6, width);

    const int countWidth = juce::jmin (24, width);
    g.setColour (legibleTextColour (Palette::mutedInk(), ground, 9.0f, FontStyle::regular));
    g.setFont (getUiFont (9.0f, FontStyle::regular));
    g.drawText (juce::String (memberCount), 26 + width - countWidth, 0, countWidth, h, juce::Justification::centredRight, false);
    width -= countWidth;
    width -= juce::jmin (4, width);

    const auto nameFont = getUiFont (10.0f, FontStyle::bold);
    g.setColour (legibleTextColour (Palette::ink(), ground, 10.0f, FontStyle::bold));
    g.setFont (nameFont);
    g.drawText (textThatCanShow (group.name, nameFont, (float) width), 26, 0, width, h, juce::Justification::centredLeft, true);

    drawRowBottomLine (g, w, h);
}

} // namespace quenwick
