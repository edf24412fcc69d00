/*
 * Shows one note as a row and passes clicks, menu choices and button presses on to the model.
 * Selection and loop state stay in the model and are read back at paint time, while the row keeps
 * a copy of the note and its own hover flag. Hover and the Update button's visibility feed into
 * paint, which narrows the text to keep clear of the buttons. The row does not subscribe to the
 * model, so its owner has to call refreshUpdateButton when the loop or the active note changes.
 */
#include "views/notes/NoteRow.h"

#include <cmath>

#include "library/LibraryStore.h"
#include "model/PlayerModel.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Menus.h"
#include "ui/Palette.h"
#include "ui/UiDrawing.h"

namespace quenwick
{

// Both button callbacks capture the note as it is now. Assigning a new value to lick later changes
// what is drawn but not what these buttons send to the model.
NoteRow::NoteRow (PlayerModel* m, const Lick& note, bool shownInGroup)
    : lick (note), inGroup (shownInGroup), model (m), deleteButton (IconId::remove, 11.0f)
{
    // Both buttons start hidden: hovering reveals the first, refreshUpdateButton decides on the
    // second.
    addChildComponent (deleteButton);
    addChildComponent (updateButton);

    deleteButton.strokeScale = 1.0f;
    deleteButton.customColour = Palette::mutedInk();
    deleteButton.setTooltip ("Delete this note");
    deleteButton.onClick = [m, note] { m->requestNoteDelete (note); };

    updateButton.setTooltip (juce::String::fromUTF8 ("Save the loop\xe2\x80\x99s new start and end to this note (Ctrl+Z undoes)"));
    updateButton.onClick = [m, note] { m->updateNoteLoop (note); };

    // The row hears the pointer enter and leave its buttons too, so hovering the delete icon
    // does not hide it.
    deleteButton.addMouseListener (this, false);
    updateButton.addMouseListener (this, false);

    refreshUpdateButton();
}

NoteRow::~NoteRow() = default;

void NoteRow::refreshUpdateButton()
{
    const bool show = model->getActiveLickId() == lick.id && loopDiffersFromNote (*model, lick);

    if (show != updateButton.isVisible())
    {
        updateButton.setVisible (show);
        resized();
    }
    // Repaints even when the button stays as it was, because the active tint and the bold name
    // depend on the same model state and may have changed.
    repaint();
}

// A row counts as active by id, even after the loop has moved off its range, or by an enabled loop
// with exactly its two ends. Two notes with the same range can therefore both look active, while
// the Update button goes by the id alone.
bool NoteRow::isActive() const
{
    return model->getActiveLickId() == lick.id
           || (model->currentLoop().a == lick.a && model->currentLoop().b == lick.b && model->currentLoop().enabled);
}

bool NoteRow::isSelected() const
{
    return model->getSelectedLicks().count (lick.id) > 0;
}

// At 240 by 36 the delete button covers x 221 to 235 and the Update button ends at 216. The text
// widths in paint depend on these offsets, so change both together.
void NoteRow::resized()
{
    const int w = getWidth(), h = getHeight();
    deleteButton.setBounds (w - 19, (h - 14) / 2, 14, 14);

    const int c = updateButton.getIdealWidth();
    updateButton.setBounds (w - 24 - c, (h - 22) / 2, c, 22);
}

void NoteRow::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    deleteButton.setVisible (true);
    repaint();
}

void NoteRow::mouseExit (const juce::MouseEvent& e)
{
    // Moving onto a button of the row leaves the row for the framework, not for the user. The
    // framework also tells the part under the pointer that it was left when a menu or sheet
    // opens over it, at a point still inside: what counts is what the pointer is over now.
    auto* under = e.source.getComponentUnderMouse();
    // The event component is the part being left. Going from the row to its delete button finds
    // the button under the pointer, a child of the row, so hover stays on; finding the same part
    // again, something outside the row or nothing turns it off.
    hovered = under != nullptr && under != e.eventComponent && (under == this || isParentOf (under));
    deleteButton.setVisible (hovered);
    repaint();
}

void NoteRow::mouseDown (const juce::MouseEvent& e)
{
    // As a mouse listener on its buttons the row receives their presses too; the component check
    // keeps those from opening the menu, and in mouseUp from changing the selection.
    if (e.eventComponent == this && e.mods.isRightButtonDown())
        showContextMenu();
}

void NoteRow::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent != this || e.mods.isRightButtonDown() || e.mouseWasDraggedSinceMouseDown())
        return;

    // Shift is tested first, so Shift and Ctrl together extend the selection.
    if (e.mods.isShiftDown())
        model->extendLickSelection (lick.id);
    else if (e.mods.isCommandDown())
        model->toggleLickSelection (lick.id);
    else
        model->selectOnlyLick (lick);
}

juce::PopupMenu NoteRow::buildContextMenu()
{
    auto* m = model;
    const auto note = lick;
    // Colour and group actions apply to this whole set of ids; looping, updating, editing, saving
    // and deleting apply to the clicked note alone.
    const auto ids = m->lickSelectionIncluding (note.id);
    const auto track = m->currentTrack();

    juce::PopupMenu menu;
    Menus::addSwatchRow (menu, ids.size() == 1 ? note.colorLabel : 0, juce::Colour (0xffffe75c),
                         [m, ids] (int label) { m->setNotesColorLabel (label, ids); });
    menu.addSeparator();

    menu.addItem (ids.size() < 2 ? juce::String ("New Group from Selection")
                                 : "New Group from Selection (" + juce::String ((int) ids.size()) + ")",
                  [m, ids] { m->requestNewNoteGroup (ids); });

    // This points into the local track copy, which ends with this method, so menu actions may
    // capture ids but not the pointer.
    const ItemGroup* holder = track.has_value() ? findNoteGroupOfLick (*track, note.id) : nullptr;

    if (track.has_value())
    {
        juce::PopupMenu groups;
        for (const auto& group : track->noteGroups)
            if (holder == nullptr || group.id != holder->id)
                groups.addItem (group.name, [m, ids, id = group.id] { m->moveLicksToNoteGroup (ids, id); });

        // The group that already holds the clicked note is left out, so when it is the track's
        // sole group there is no submenu at all.
        if (groups.getNumItems() > 0)
            menu.addSubMenu ("Add to Group", groups);
    }

    if (holder != nullptr)
        menu.addItem (juce::String::fromUTF8 ("Remove from \xe2\x80\x9c") + holder->name + juce::String::fromUTF8 ("\xe2\x80\x9d"),
                      [m, ids] { m->ungroupLicks (ids); });

    menu.addSeparator();
    menu.addItem ("Loop", [m, note] { m->loopNote (note); });
    // Whether this item is enabled is settled while the menu is built; it does not follow the loop
    // while the menu is open.
    menu.addItem ("Update Note to This Loop", loopDiffersFromNote (*m, note), false, [m, note] { m->updateNoteLoop (note); });

    const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
    menu.addItem ("Edit Note" + ellipsis, [m, note] { m->requestNoteEdit (note); });

    if (track.has_value())
        menu.addItem ("Edit Track Info" + ellipsis, [m, t = *track] { m->requestTrackInfoEdit (t); });

    menu.addItem ("Save as New Track" + ellipsis, track.has_value() && m->canSaveSelectionAsTrack (note.a, note.b), false,
                  [m, note] { m->saveSelectionAsNewTrack (note.a, note.b); });
    menu.addSeparator();
    menu.addItem ("Delete", [m, note] { m->requestNoteDelete (note); });
    return menu;
}

void NoteRow::showContextMenu()
{
    buildContextMenu().showMenuAsync (Menus::menuOptionsAtMouse());
}

// Stops at the first tag that does not fit, even if a later one would, so chip i belongs to tag i,
// which paint relies on. With x 100, 60 pixels left and text widths of 20 and 30, the first chip
// is 28 wide at 105 and leaves 27; the second needs 38 plus 5 and is dropped.
std::vector<juce::Rectangle<float>> NoteRow::tagChipBounds (const std::vector<juce::String>& tags, int x, int avail)
{
    const auto font = getUiFont (9.0f, FontStyle::medium);
    std::vector<juce::Rectangle<float>> chips;

    for (const auto& tag : tags)
    {
        const int cw = (int) std::ceil (font.getStringWidthFloat (textThatCanShow (tag, font, (float) avail))) + 8;
        if (avail < cw + 5)
            break;

        x += 5;
        chips.emplace_back ((float) x, 20.5f, (float) cw, 11.0f);
        x += cw;
        avail -= 5 + cw;
    }
    return chips;
}

void NoteRow::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const bool active = isActive();

    // Active wins over selected, and selected over hovered. The tint is blended into an opaque
    // colour first, because the text colours below are chosen against the ground as it really
    // appears.
    const auto overlay = active         ? labelFillColour (lick.colorLabel).withAlpha ((juce::uint8) 0x80)
                         : isSelected() ? Palette::active().withAlpha ((juce::uint8) 0x73)
                         : hovered      ? Palette::hover()
                                        : Palette::surface();
    // A tint that leaves a mid-tone, on which no text reads, is darkened or lightened until it does.
    const auto composite = legibleGround (Palette::surface().overlaidWith (overlay).withAlpha (1.0f), 10.0f, FontStyle::regular);
    g.fillAll (composite);
    const auto text = contrastingInk (composite);
    const auto secondary = mutedTextColourOn (composite);

    if (active)
    {
        g.setColour (isDarkMode() ? juce::Colour (0xff4a6fa5) : juce::Colour (0xff2e3f8e));
        g.fillRect (0, 0, 3, h);
    }

    const int x0 = inGroup ? 20 : 10;
    int avail = juce::jmax (juce::jmax (w - x0, 0) - 10, 0);
    drawTintedLabelIcon (g, (float) x0, (float) ((h - 12) / 2), lick.colorLabel);

    const int iconStep = juce::jmin (18, avail);
    int x = x0 + iconStep;
    avail -= iconStep;

    if (hovered)
        avail -= juce::jmin (16, avail);
    // Hovering has already taken 16 pixels for the delete button, so 4 more suffice here, against
    // 18 otherwise. In an ungrouped row 240 wide with a 60-pixel button starting at 156, the text
    // ends at 150 when hovered and at 152 when not.
    if (updateButton.isVisible())
        avail -= juce::jmin (updateButton.getWidth() + (hovered ? 4 : 18), avail);

    const int nameHeight = juce::jmin (13, h - 12);
    const auto nameStyle = active ? FontStyle::bold : FontStyle::regular;
    const auto nameFont = getUiFont (11.0f, nameStyle);
    g.setColour (legibleTextColour (text, composite, 11.0f, nameStyle));
    g.setFont (nameFont);
    g.drawText (textThatCanShow (lick.name, nameFont, (float) avail), x, 6, avail, juce::jmax (0, nameHeight),
                juce::Justification::centredLeft, true);

    const int lineHeight = juce::jlimit (0, 12, h - 12 - 14);
    const auto range = formatTimeTenths (lick.a) + juce::String::fromUTF8 (" \xe2\x86\x92 ") + formatTimeTenths (lick.b);
    const auto rangeFont = getUiFont (10.0f);
    // Rounded up with a pixel to spare so the range is not cut short by a fraction, but capped at
    // the space left. If it uses all of that, no chips follow.
    const int rangeWidth = juce::jmin ((int) std::ceil (rangeFont.getStringWidthFloat (range)) + 1, avail);
    g.setColour (legibleTextColour (secondary, composite, 10.0f, FontStyle::regular));
    g.setFont (rangeFont);
    g.drawText (range, x, 20, rangeWidth, lineHeight, juce::Justification::centredLeft, true);
    x += rangeWidth;
    avail -= rangeWidth;

    const auto chips = tagChipBounds (lick.tags, x, avail);
    const auto chipFont = getUiFont (9.0f, FontStyle::medium);
    g.setFont (chipFont);
    // A chip on a mid-tone row is darkened or lightened until its tag reads.
    const auto tint = text.withAlpha ((juce::uint8) 0x14);
    const auto chipGround = legibleGround (composite.overlaidWith (tint), 9.0f, FontStyle::medium);
    // If the blended colour already reads well, the translucent tint is painted as it is,
    // otherwise the adjusted colour. Either way the chip ends up looking like chipGround, which is
    // why its ink is chosen against that.
    const auto chipFill = chipGround == composite.overlaidWith (tint) ? tint : chipGround;
    const auto chipInk = legibleTextColour (secondary, chipGround, 9.0f, FontStyle::medium);
    for (size_t i = 0; i < chips.size(); ++i)
    {
        g.setColour (chipFill);
        g.fillRoundedRectangle (chips[i], 3.0f);
        g.setColour (chipInk);
        g.drawText (textThatCanShow (lick.tags[i], chipFont, chips[i].getWidth()), chips[i], juce::Justification::centred, false);
    }

    drawRowBottomLine (g, w, h);
}

} // namespace quenwick
