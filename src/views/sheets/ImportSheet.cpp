/*
 * Turns the model's pending import naming prompt into a scrolled column of rows with three text
 * fields each, and gives the edited items back. Both commit and keepTypedText send the list built
 * by editedItems, while cancel sends none. The functions typingPlace and resumeTyping work as a
 * pair: one notes the focused field, its caret and the scroll offset, the other finds that field
 * again by its key and restores all three.
 */
#include "views/sheets/ImportSheet.h"

#include "model/PlayerModel.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace quenwick
{

ImportSheet::ImportSheet (PlayerModel& m)
    : SheetBase (m.getImportTitle().isNotEmpty() ? m.getImportTitle() : juce::String ("Name these files"), 560), model (m)
{
    saveButton.setText ("Add");

    addAndMakeVisible (viewport);
    // False leaves ownership here: content is a member, so the viewport must not delete it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setWantsKeyboardFocus (false);

    // With no prompt pending the sheet simply has no rows, and paint shows "0 to add".
    if (model.getImportNamingPrompt().has_value())
        for (const auto& item : *model.getImportNamingPrompt())
        {
            // Rows are held by pointer because content keeps their addresses, which must not
            // change as the vector grows.
            rows.push_back (std::make_unique<Row> (item, *this));
            content.addAndMakeVisible (*rows.back());
        }

    onSave = [this] { commit(); };
    onCancel = [this] { cancel(); };
}

ImportSheet::~ImportSheet()
{
    // Members go in reverse order of declaration, so rows and content are destroyed before
    // viewport; it lets go of content while that still exists.
    viewport.setViewedComponent (nullptr, false);
}

std::vector<ImportItem> ImportSheet::editedItems() const
{
    std::vector<ImportItem> items;
    for (const auto& row : rows)
        items.push_back (row->editedItem());
    return items;
}

void ImportSheet::commit()
{
    model.commitImportNaming (editedItems());
}

void ImportSheet::keepTypedText()
{
    model.keepImportNamingText (editedItems());
}

void ImportSheet::cancel()
{
    model.cancelImportNaming();
}

int ImportSheet::contentHeight() const
{
    // One row needs 74 pixels and gets the minimum of 120, three get their 222, and six would need
    // 444 but stop at 420, so the rest is reached by scrolling.
    return juce::jlimit (120, 420, (int) rows.size() * rowHeight);
}

void ImportSheet::layoutContent (juce::Rectangle<int> area)
{
    // The viewport takes its height from the area but nearly the sheet's full width, one pixel
    // short at each side; the rows keep their own margins of 18.
    viewport.setBounds (1, area.getY(), juce::jmax (0, getWidth() - 2), area.getHeight());

    const int total = (int) rows.size() * rowHeight;
    // Rows give up 8 pixels at the right only when they are taller than the area and the vertical
    // scroll bar is needed.
    const int contentWidth = viewport.getWidth() - (total > area.getHeight() ? 8 : 0);
    content.setSize (juce::jmax (0, contentWidth), juce::jmax (total, area.getHeight()));

    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, rowHeight * (int) i, content.getWidth(), rowHeight);
}

void ImportSheet::focusFirstField()
{
    if (! rows.empty() && rows.front()->titleField.editor.isShowing())
        rows.front()->titleField.editor.grabKeyboardFocus();
}

namespace
{
juce::String fieldKey (const ImportItem& item, size_t field)
{
    // The key is built from the item's id, not the row's position, so it still fits when rows are
    // built anew or in another order. The soloist field, index 1, gets the id followed by "/1".
    return item.id.toString() + "/" + juce::String ((int) field);
}
} // namespace

// Gives nothing when none of the row fields has the keyboard focus, so there is no place to come
// back to.
std::optional<SheetBase::TypingPlace> ImportSheet::typingPlace() const
{
    for (const auto& row : rows)
    {
        const auto fields = row->fields();

        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i]->editor.hasKeyboardFocus (false))
                return TypingPlace { fieldKey (row->item, i), fields[i]->editor.getCaretPosition(),
                                     viewport.getViewPositionY() };
    }

    return std::nullopt;
}

bool ImportSheet::resumeTyping (const TypingPlace& place)
{
    for (auto& row : rows)
    {
        const auto fields = row->fields();

        for (size_t i = 0; i < fields.size(); ++i)
        {
            if (place.field != fieldKey (row->item, i))
                continue;

            auto& editor = fields[i]->editor;
            // Set before the check below, so the scroll offset is restored even when the field
            // can't take the focus and the result is false.
            viewport.setViewPosition (0, place.scrollY);

            if (! editor.isShowing())
                return false;

            // Focusing selects the whole field; the caret goes back where it was instead.
            editor.grabKeyboardFocus();
            editor.setCaretPosition (place.caret);
            return true;
        }
    }

    // The noted item has no row here, so focus and scroll offset are left as they were.
    return false;
}

void ImportSheet::paint (juce::Graphics& g)
{
    SheetBase::paint (g);

    const int w = getWidth(), h = getHeight();
    g.setColour (legibleTextColour (Palette::mutedInk(), Palette::surface(), 10.0f, FontStyle::regular));
    g.setFont (getUiFont (10.0f));
    g.drawText (juce::String ((int) rows.size()) + " to add",
                juce::Rectangle<int> (18, 18, juce::jmax (0, w - 36), juce::jmin (juce::jmax (0, h - 36), 14)),
                juce::Justification::centredRight, false);

    g.setColour (Palette::border());
    const auto vp = viewport.getBounds();
    // Both lines lie just outside the viewport, one above and one below it; child components paint
    // over their parent, so inside its bounds they could be covered.
    g.fillRect (1, vp.getY() - 1, juce::jmax (0, w - 2), 1);
    g.fillRect (1, vp.getBottom(), juce::jmax (0, w - 2), 1);
}

ImportSheet::Row::Row (const ImportItem& itemToShow, ImportSheet& sheet)
    : item (itemToShow),
      shownName (item.videoFile != juce::File() && item.videoFile.existsAsFile()
                     ? item.videoFile.getFileName() + juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  audio + video"))
                     : item.sourceFile.getFileName())
{
    for (auto* field : { &titleField, &soloistField, &instrumentField })
    {
        addAndMakeVisible (*field);
        bindSheetKeys (field->editor, sheet);
    }
    // False sends no change message for the starting text.
    titleField.editor.setText (item.title, false);
    soloistField.editor.setText (item.soloist, false);
    instrumentField.editor.setText (item.instrument, false);
    // A long title shows its start, not its end, until typed in.
    for (auto* field : { &titleField, &soloistField, &instrumentField })
        field->editor.setCaretPosition (0);
}

ImportSheet::Row::~Row() = default;

// Starts from a copy of the item, so the id, files and duration go back unchanged and only the
// three texts are replaced, exactly as typed.
ImportItem ImportSheet::Row::editedItem() const
{
    auto edited = item;
    edited.title = titleField.editor.getText();
    edited.soloist = soloistField.editor.getText();
    edited.instrument = instrumentField.editor.getText();
    return edited;
}

void ImportSheet::Row::resized()
{
    const int iw = juce::jmax (0, getWidth() - 36);
    // Widths are taken from the right and the title gets the rest: a row 558 wide has 522 inside
    // its margins, and 522 - 110 - 8 - 150 - 8 leaves 246. In a narrow row the title shrinks
    // first, then the soloist, and the instrument last.
    juce::Rectangle<int> fields (18, 28, iw, juce::jmin (36, juce::jmax (0, getHeight() - 28)));

    instrumentField.setBounds (fields.removeFromRight (juce::jmin (fields.getWidth(), 110)));
    fields.removeFromRight (juce::jmin (fields.getWidth(), 8));
    soloistField.setBounds (fields.removeFromRight (juce::jmin (fields.getWidth(), 150)));
    fields.removeFromRight (juce::jmin (fields.getWidth(), 8));
    titleField.setBounds (fields);
}

void ImportSheet::Row::paint (juce::Graphics& g)
{
    const int rw = getWidth(), rh = getHeight();
    const int iw = juce::jmax (0, rw - 36);
    const int lineHeight = juce::jmin (13, juce::jmax (0, rh - 9));
    const int durationWidth = juce::jmin (iw, 40);

    g.setColour (legibleTextColour (Palette::mutedInk(), Palette::surface(), 10.0f, FontStyle::regular));
    g.setFont (getUiFont (10.0f));
    g.drawText (formatTimeMinSec (item.durationSeconds), juce::Rectangle<int> (18 + iw - durationWidth, 9, durationWidth, lineHeight),
                juce::Justification::centredRight, false);

    // The name ends where the duration's column begins, so the two can't overlap; a longer name is
    // cut with an ellipsis.
    g.drawText (shownName, juce::Rectangle<int> (18, 9, iw - durationWidth, lineHeight), juce::Justification::centredLeft, true);

    g.setColour (Palette::ink().withAlpha ((juce::uint8) 38));
    g.fillRect (0, rh - 1, rw, 1);
}

} // namespace quenwick
