/*
 * Gives JUCE's stock widgets a flat, rounded look and gives text editors a caret that blinks while
 * its owner has the keyboard focus. Construction fills the colour table from the palette; the
 * table holds copies, so applyPalette must run again after a theme switch. Some drawing methods
 * read colours from a component or the table, others call Palette directly and follow the
 * dark-mode flag at once. Menu item sizes and tooltip bounds are measured with the same fonts and
 * margins that the drawing uses later, so both sides must change together. Menus are also placed
 * inside the window they were opened from, with a guard on the click that dismisses them.
 */
#include "ui/QuenwickLookAndFeel.h"

#include <cmath>

#include "ui/DismissalClickGuard.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/UiDrawing.h"

namespace quenwick
{
namespace
{
// Each of the framework's editors listens to every click on the desktop, only to tell whether a
// touch keyboard should close; while any such listener exists the desktop asks the X server for
// the pointer ten times a second, for as long as the editor lives. No touch keyboard here.
juce::MouseListener* desktopClickListenerOf (juce::TextEditor&);

// The friend defined in this template is the body of the function declared above. It comes into
// being when the template is instantiated with a pointer to the member; auto deduces that
// pointer's type, so the type need not be spelled out.
template <auto listener>
struct EditorMember
{
    // A C-style cast reaches the listener's private base.
    friend juce::MouseListener* desktopClickListenerOf (juce::TextEditor& editor) { return (juce::MouseListener*) &(editor.*listener); }
};

// An explicit instantiation may name a private member.
template struct EditorMember<&juce::TextEditor::globalMouseListener>;
} // namespace

// The owner is kept for the focus test in shown() and may be null. The cast leaves owners that are
// not text editors as they are.
FocusedCaret::FocusedCaret (juce::Component* keyFocusOwner) : juce::CaretComponent (keyFocusOwner), owner (keyFocusOwner)
{
    // Every editor makes its caret through the look and feel as it is made.
    if (auto* editor = dynamic_cast<juce::TextEditor*> (keyFocusOwner))
        juce::Desktop::getInstance().removeGlobalMouseListener (desktopClickListenerOf (*editor));
}

// Stands in for the base version without calling it, so the framework's own blink timer is not
// started from here. The editor's calls drive both the position and the start and stop of the
// blinking.
void FocusedCaret::setCaretPosition (const juce::Rectangle<int>& characterArea)
{
    // The height follows the character; the width is fixed at 2 pixels, whatever the character's
    // width.
    setBounds (characterArea.withWidth (2));
    const auto show = shown();
    setVisible (show);
    // Starting a timer that already runs begins its interval anew. The caret was just made
    // visible, so it stays solid while the user types or moves it faster than once in 380 ms.
    if (show)
        blink.startTimer (380);
    else
        blink.stopTimer();
}

// Without an owner the caret counts as shown. Otherwise the owner itself must have the focus, not
// one of its children, and no other modal component may block it: an editor behind an open dialog
// shows no caret.
bool FocusedCaret::shown() const
{
    return owner == nullptr || (owner->hasKeyboardFocus (false) && ! owner->isCurrentlyBlockedByAnotherModalComponent());
}

void FocusedCaret::Blink::timerCallback()
{
    // Asked again on each tick, because the focus or a modal block can change without a call to
    // setCaretPosition.
    const auto show = caret.shown();
    // Flips the visibility while the caret may show, so a full on and off cycle takes 760 ms. When
    // it may not show, the result is false whatever the current state, so the caret cannot stay
    // frozen on the screen.
    caret.setVisible (show && ! caret.isVisible());
    // Once stopped, the timer runs again only after setCaretPosition finds the caret shown.
    if (! show)
        stopTimer();
}

namespace
{

// The file choosers' parts, their fields like the sheets' fields.
void applyFileBrowserPalette (juce::LookAndFeel& lookAndFeel)
{
    using namespace juce;

    // The cast picks the 8-bit overload of withAlpha, where 0x80 is 128 of 255, about half opaque;
    // the other overload takes a float from 0 to 1. What lies under a field shines through it.
    const auto field = Palette::windowBackground().withAlpha ((uint8) 0x80);

    // The ComboBox, Label and ListBox entries are not tied to the file chooser: they set the
    // default for every such widget that uses this look and feel.
    const std::pair<int, Colour> table[] = {
        { FileChooserDialogBox::titleTextColourId, Palette::ink() },
        { FileBrowserComponent::currentPathBoxBackgroundColourId, field },
        { FileBrowserComponent::currentPathBoxTextColourId, Palette::ink() },
        { FileBrowserComponent::currentPathBoxArrowColourId, Palette::mutedInk() },
        { FileBrowserComponent::filenameBoxBackgroundColourId, field },
        { FileBrowserComponent::filenameBoxTextColourId, Palette::ink() },
        { DirectoryContentsDisplayComponent::textColourId, Palette::ink() },
        { DirectoryContentsDisplayComponent::highlightColourId, Palette::active() },
        { DirectoryContentsDisplayComponent::highlightedTextColourId, Palette::ink() },
        { ListBox::outlineColourId, Palette::border() },
        { ComboBox::backgroundColourId, field },
        { ComboBox::textColourId, Palette::ink() },
        { ComboBox::outlineColourId, Palette::border() },
        { ComboBox::focusedOutlineColourId, Palette::ink() },
        { ComboBox::arrowColourId, Palette::mutedInk() },
        { ComboBox::buttonColourId, Palette::surface() },
        { Label::textWhenEditingColourId, Palette::ink() },
        { Label::backgroundWhenEditingColourId, Palette::surface() },
        { Label::outlineWhenEditingColourId, Palette::border() },
    };

    for (const auto& [id, colour] : table)
        lookAndFeel.setColour (id, colour);
}

} // namespace

// The base class has already filled the table with its own scheme when this body runs, so the
// entries written here replace the framework's.
QuenwickLookAndFeel::QuenwickLookAndFeel()
{
    applyPalette();
}

// Can be called any number of times, since setting an id again replaces its colour. Until it is
// called after a theme switch, widgets that look colours up in the table keep the old theme while
// code that asks Palette directly already draws the new one.
void QuenwickLookAndFeel::applyPalette()
{
    using namespace juce;

    // AlertWindow::backgroundColourId has a second use: drawFileBrowserRow takes it as the ground
    // its text must read on. The transparent ListBox background belongs to the same arrangement,
    // as it lets that ground show through.
    const std::pair<int, Colour> table[] = {
        { ResizableWindow::backgroundColourId, Palette::windowBackground() },
        { TextEditor::backgroundColourId, Palette::surface() },
        { TextEditor::textColourId, Palette::ink() },
        { TextEditor::highlightColourId, Palette::active() },
        { TextEditor::highlightedTextColourId, Palette::ink() },
        { TextEditor::outlineColourId, Palette::border() },
        { TextEditor::focusedOutlineColourId, Palette::ink() },
        { TextEditor::shadowColourId, Palette::transparent() },
        { CaretComponent::caretColourId, Palette::ink() },
        { Label::textColourId, Palette::ink() },
        { Label::backgroundColourId, Palette::transparent() },
        { PopupMenu::backgroundColourId, Palette::surface() },
        { PopupMenu::textColourId, Palette::ink() },
        { PopupMenu::headerTextColourId, Palette::mutedInk() },
        { PopupMenu::highlightedBackgroundColourId, Palette::active() },
        { PopupMenu::highlightedTextColourId, Palette::ink() },
        { ScrollBar::thumbColourId, Palette::border() },
        { ScrollBar::trackColourId, Palette::transparent() },
        { ScrollBar::backgroundColourId, Palette::transparent() },
        { TextButton::buttonColourId, Palette::surface() },
        { TextButton::buttonOnColourId, Palette::active() },
        { TextButton::textColourOffId, Palette::ink() },
        { TextButton::textColourOnId, Palette::ink() },
        { AlertWindow::backgroundColourId, Palette::surface() },
        { AlertWindow::textColourId, Palette::ink() },
        { AlertWindow::outlineColourId, Palette::border() },
        { TooltipWindow::backgroundColourId, Palette::surface() },
        { TooltipWindow::textColourId, Palette::ink() },
        { TooltipWindow::outlineColourId, Palette::border() },
        { ToggleButton::textColourId, Palette::ink() },
        { ToggleButton::tickColourId, Palette::ink() },
        { ToggleButton::tickDisabledColourId, Palette::mutedInk() },
        { ListBox::backgroundColourId, Palette::transparent() },
        { ListBox::textColourId, Palette::ink() },
    };

    for (const auto& [id, colour] : table)
        setColour (id, colour);

    // The two tables have no id in common, so neither overwrites the other and their order does
    // not matter.
    applyFileBrowserPalette (*this);
}

//==============================================================================
bool QuenwickLookAndFeel::areScrollbarButtonsVisible()
{
    return false;
}

void QuenwickLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                         bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                         bool isMouseOver, bool isMouseDown)
{
    // Stronger as the mouse gets closer to using it: 60% at rest, 85% under the pointer, full
    // while dragged.
    const auto alpha = isMouseDown ? 1.0f : (isMouseOver ? 0.85f : 0.6f);

    // The thumb is inset by 2 pixels on both long sides; in the default 8-pixel bar it is 4 pixels
    // thick. The limit at 0 keeps a bar thinner than 4 pixels from giving a negative size.
    const auto thumb = isScrollbarVertical
                         ? juce::Rectangle<int> (x + 2, thumbStartPosition, juce::jmax (0, width - 4), thumbSize)
                         : juce::Rectangle<int> (thumbStartPosition, y + 2, thumbSize, juce::jmax (0, height - 4));

    g.setColour (Palette::border().withAlpha (alpha));
    // Half of the shorter side as radius makes the ends semicircles: 2 pixels for a thumb 4 pixels
    // thick.
    g.fillRoundedRectangle (thumb.toFloat(), (float) juce::jmin (thumb.getWidth(), thumb.getHeight()) / 2.0f);
}

int QuenwickLookAndFeel::getDefaultScrollbarWidth()
{
    return 8;
}

//==============================================================================
void QuenwickLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The background colour passed in is ignored, so a colour set on a single button does not
    // change its fill. The toggle state counts as active: a toggled button keeps that fill under
    // the pointer and changes only while pressed.
    drawPanelBackground (g, button.getLocalBounds().toFloat(),
                         buttonFillColour (button.getToggleState(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown),
                         6.0f);
}

juce::Font QuenwickLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // The same size for every button height, so tall buttons do not get larger text.
    return getUiFont (11.0f, FontStyle::medium);
}

// Takes the ink from the palette, not from the button's own text colour ids, and has no separate
// colour for the toggled state. The text is centred in the full bounds, without an ellipsis when
// it is too long.
void QuenwickLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // isEnabled() is false when an ancestor is disabled too.
    g.setColour (button.isEnabled() ? Palette::ink() : Palette::mutedInk());
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);
}

//==============================================================================
void QuenwickLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Asked of the editor, so an editor with a background colour of its own keeps it. The radius
    // of 6 must match the outline's, or the fill would show outside the corners.
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 6.0f);
}

void QuenwickLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Here the focus of a child counts too, unlike in the caret's test.
    const auto colour = editor.findColour (editor.hasKeyboardFocus (true) ? juce::TextEditor::focusedOutlineColourId
                                                                          : juce::TextEditor::outlineColourId);
    // An editor can do without an outline by setting the colour for that state to a transparent
    // one.
    if (colour.getAlpha() == 0)
        return;

    g.setColour (colour);
    // A 1-pixel line is centred on its path, so the path runs half a pixel inside the edge. At a
    // width of 100 it goes from 0.5 to 99.5 and the line fills whole pixels without being clipped.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 6.0f, 1.0f);
}

juce::CaretComponent* QuenwickLookAndFeel::createCaretComponent (juce::Component* keyFocusOwner)
{
    // The caller owns the returned caret.
    return new FocusedCaret (keyFocusOwner);
}

//==============================================================================
void QuenwickLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                        const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    drawPanelBackground (g, alert.getLocalBounds().toFloat(), Palette::surface(), 6.0f);
    g.setColour (Palette::ink());
    textLayout.draw (g, textArea.toFloat());
}

int QuenwickLookAndFeel::getAlertWindowButtonHeight()  { return 26; }
juce::Font QuenwickLookAndFeel::getAlertWindowTitleFont()   { return getUiFont (12.0f, FontStyle::bold); }
juce::Font QuenwickLookAndFeel::getAlertWindowMessageFont() { return getUiFont (11.0f, FontStyle::regular); }
juce::Font QuenwickLookAndFeel::getAlertWindowFont()        { return getUiFont (11.0f, FontStyle::regular); }

//==============================================================================
void QuenwickLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    drawPanelBackground (g, { (float) width, (float) height }, Palette::surface(), 6.0f);
}

void QuenwickLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height, const juce::PopupMenu::Options&)
{
    g.fillAll (Palette::windowBackground());
    drawPopupMenuBackground (g, width, height);
}

void QuenwickLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                             bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                             const juce::String& text, const juce::String& shortcutKeyText,
                                             const juce::Drawable* icon, const juce::Colour* textColourToUse)
{
    if (isSeparator)
    {
        g.setColour (Palette::border());
        // With the separator height of 7 from getIdealPopupMenuItemSize, the line falls on row 3,
        // with three rows free above and below.
        g.fillRect (area.getX() + 8, area.getY() + area.getHeight() / 2, juce::jmax (0, area.getWidth() - 16), 1);
        return;
    }

    const juce::Rectangle<int> row (area.getX() + 4, area.getY(), juce::jmax (0, area.getWidth() - 8), juce::jmax (0, area.getHeight()));

    // A disabled item gets no highlight. The shortcut's colour below repeats this condition to
    // know its ground, so the two must stay the same.
    if (isHighlighted && isActive)
    {
        g.setColour (Palette::active());
        g.fillRoundedRectangle (row.toFloat(), 4.0f);
    }

    // For an item 200 wide the row is 192 and inner is 176. The tick column takes 20 from x + 12,
    // and the text gets 156 from x + 32, which leaves 12 at the right. In a very narrow item the
    // widths fall to 0 but never below.
    const auto inner = juce::jmax (0, row.getWidth() - 16);
    const auto tickWidth = juce::jmin (inner, 20);
    const juce::Rectangle<int> tickColumn (area.getX() + 12, row.getY(), tickWidth, row.getHeight());
    auto textArea = juce::Rectangle<int> (row.getX() + tickWidth + 8, row.getY(), inner - tickWidth, row.getHeight());
    const auto middle = (float) row.getCentreY();

    // Icon and tick share one column and the icon wins: a ticked item with an icon shows no tick.
    if (icon != nullptr)
    {
        const auto iconArea = tickColumn.reduced (2);
        const juce::Rectangle<float> fitted ((float) iconArea.getX(), (float) iconArea.getY(),
                                             (float) juce::jmax (0, iconArea.getWidth()), (float) juce::jmax (0, iconArea.getHeight()));
        icon->drawWithin (g, fitted, juce::RectanglePlacement::centred, 1.0f);
    }
    else if (isTicked)
    {
        const auto c = (float) tickColumn.getX();
        juce::Path tick;
        tick.startNewSubPath (c + 3.0f, middle);
        tick.lineTo (c + 7.0f, middle + 4.0f);
        tick.lineTo (c + 13.0f, middle - 4.0f);
        g.setColour (Palette::ink());
        g.strokePath (tick, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // A colour given by the caller applies to disabled items too, which then do not look muted.
    const auto colour = textColourToUse != nullptr ? *textColourToUse
                                                   : (isActive ? Palette::ink() : Palette::mutedInk());

    if (hasSubMenu)
    {
        const auto arrowWidth = juce::jmin (textArea.getWidth(), 12);
        const auto b = (float) (textArea.getRight() - arrowWidth);
        juce::Path arrow;
        arrow.startNewSubPath (b + 3.0f, middle - 4.0f);
        arrow.lineTo (b + 7.0f, middle);
        arrow.lineTo (b + 3.0f, middle + 4.0f);
        g.setColour (colour);
        g.strokePath (arrow, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        // Taking the arrow's strip off the text area keeps both the text and the right-aligned
        // shortcut clear of the arrow.
        textArea.removeFromRight (arrowWidth);
    }

    // Set again because the tick may have left another colour in the graphics context.
    g.setColour (colour);
    g.setFont (getPopupMenuFont());
    g.drawFittedText (textThatCanShow (text, getPopupMenuFont(), (float) textArea.getWidth()), textArea,
                      juce::Justification::centredLeft, 1, 1.0f);

    if (shortcutKeyText.isNotEmpty())
    {
        // The size and style given here describe the font set above for the item text. If
        // getPopupMenuFont changes, they must change with it, or the contrast is worked out for
        // the wrong font.
        g.setColour (legibleTextColour (Palette::mutedInk(), isHighlighted && isActive ? Palette::active() : Palette::surface(),
                                        11.0f, FontStyle::regular));
        g.drawText (shortcutKeyText, textArea, juce::Justification::centredRight, true);
    }
}

juce::Font QuenwickLookAndFeel::getPopupMenuFont()
{
    return getUiFont (11.0f, FontStyle::regular);
}

void QuenwickLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int,
                                                     int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 7;
        return;
    }

    // Drawing takes 44 pixels for margins and tick column, so 64 leaves 20 beyond the text: 12 for
    // a submenu arrow and 8 spare. A text 80.3 wide gives 81 + 64 = 145, of which 101 is text
    // area, or 89 beside an arrow. Rounding up keeps the last fraction of a pixel.
    idealWidth = (int) std::ceil (getPopupMenuFont().getStringWidthFloat (text)) + 64;
    idealHeight = 22;
}

//==============================================================================
juce::Font QuenwickLookAndFeel::getLabelFont (juce::Label&)
{
    return getUiFont (11.0f, FontStyle::regular);
}

//==============================================================================
void QuenwickLookAndFeel::layoutFileBrowserComponent (juce::FileBrowserComponent& browser,
                                                      juce::DirectoryContentsDisplayComponent* fileList,
                                                      juce::FilePreviewComponent* preview, juce::ComboBox* pathBox,
                                                      juce::TextEditor* nameBox, juce::Button* goUpButton)
{
    // Takes a strip off the given rectangle, which shrinks in place, and never more than the
    // height left. The order of the calls below therefore is the layout.
    const auto cut = [] (juce::Rectangle<int>& area, int amount, bool fromTop)
    {
        amount = juce::jmin (amount, area.getHeight());
        return fromTop ? area.removeFromTop (amount) : area.removeFromBottom (amount);
    };

    // The strips and gaps take 26 + 8 + 26 + 8 = 68 pixels, so a browser 300 high leaves 232 for
    // the list. In a low one the top row is served first: at a height of 50 the bottom row gets 16
    // and the list nothing.
    auto area = browser.getLocalBounds();

    auto top = cut (area, 26, true);
    if (goUpButton != nullptr)
        goUpButton->setBounds (top.removeFromRight (juce::jmin (34, top.getWidth())));
    // The gap is taken even when there is no button, so the path box then ends 6 pixels before the
    // edge.
    top.removeFromRight (juce::jmin (6, top.getWidth()));
    if (pathBox != nullptr)
        pathBox->setBounds (top);

    cut (area, 8, true);
    auto bottom = cut (area, 26, false);
    cut (area, 8, false);

    // Room on the left for the field's attached caption.
    bottom.removeFromLeft (juce::jmin (48, bottom.getWidth()));
    if (nameBox != nullptr)
        nameBox->setBounds (bottom);

    // Must come before the list is placed, as it takes a third of the width away from it: of 400
    // pixels the preview gets 133 and the list 267.
    if (preview != nullptr)
        preview->setBounds (area.removeFromRight (area.getWidth() / 3));

    // The display class is not itself a Component, so this casts across to the object's other
    // base. A null list also gives null here and is skipped.
    if (auto* list = dynamic_cast<juce::Component*> (fileList))
        list->setBounds (area);
}

void QuenwickLookAndFeel::drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File&,
                                              const juce::String& filename, juce::Image* icon,
                                              const juce::String& fileSizeDescription,
                                              const juce::String& fileTimeDescription, bool isDirectory,
                                              bool isItemSelected, int, juce::DirectoryContentsDisplayComponent& list)
{
    auto* listComponent = dynamic_cast<juce::Component*> (&list);
    // Colours set on the list itself come first; a list that is not a component falls back to this
    // look and feel's table.
    const auto colourOf = [&] (int id) { return listComponent != nullptr ? listComponent->findColour (id) : findColour (id); };

    if (isItemSelected)
    {
        g.setColour (colourOf (juce::DirectoryContentsDisplayComponent::highlightColourId));
        g.fillRoundedRectangle (juce::Rectangle<float> (2.0f, 1.0f, (float) juce::jmax (0, width - 4), (float) juce::jmax (0, height - 2)), 4.0f);
    }

    const int iconWidth = 28;
    const juce::Rectangle<float> iconArea (6.0f, 3.0f, (float) iconWidth - 8.0f, (float) juce::jmax (0, height - 6));

    // Without a usable icon the default folder or document image takes its place, and if there is
    // none the space stays empty. Small images are not enlarged. The icon spans x 6 to 26 and the
    // name starts at 32, so names line up with or without one.
    if (icon != nullptr && icon->isValid())
        g.drawImageWithin (*icon, (int) iconArea.getX(), (int) iconArea.getY(), (int) iconArea.getWidth(), (int) iconArea.getHeight(),
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, false);
    else if (auto* drawable = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage())
        drawable->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);

    // The list is clear over the chooser's box: a row's ground is the box, or the highlight on it.
    auto ground = colourOf (juce::AlertWindow::backgroundColourId);
    // Laid over the box rather than put in its place, so that a partly transparent highlight gives
    // the colour really seen behind the text.
    if (isItemSelected)
        ground = ground.overlaidWith (colourOf (juce::DirectoryContentsDisplayComponent::highlightColourId));

    g.setColour (legibleTextColour (colourOf (isItemSelected ? juce::DirectoryContentsDisplayComponent::highlightedTextColourId
                                                             : juce::DirectoryContentsDisplayComponent::textColourId),
                                    ground, 11.0f, FontStyle::regular));
    g.setFont (getUiFont (11.0f, FontStyle::regular));

    // A row 500 wide has the name from 32 to 310, the size right-aligned up to 372 and the date
    // from 380 to 492. Folders and rows of 450 pixels or less give the name the whole width up to
    // 6 pixels before the edge.
    const bool details = width > 450 && ! isDirectory;
    const int nameRight = details ? juce::roundToInt ((float) width * 0.62f) : width - 6;
    g.drawText (filename, iconWidth + 4, 0, juce::jmax (0, nameRight - iconWidth - 4), height, juce::Justification::centredLeft, true);

    if (details)
    {
        const int dateLeft = juce::roundToInt ((float) width * 0.76f);
        // Worked out anew for the 10-point text, since the contrast needed depends on the font;
        // the ground is the same as for the name.
        g.setColour (legibleTextColour (Palette::mutedInk(), ground, 10.0f, FontStyle::regular));
        g.setFont (getUiFont (10.0f, FontStyle::regular));
        g.drawText (fileSizeDescription, nameRight, 0, juce::jmax (0, dateLeft - nameRight - 8), height, juce::Justification::centredRight, true);
        g.drawText (fileTimeDescription, dateLeft, 0, juce::jmax (0, width - 8 - dateLeft), height, juce::Justification::centredRight, true);
    }
}

juce::Font QuenwickLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return getUiFont (11.0f, FontStyle::regular);
}

// Draws nothing, so the corner handle is invisible; the dragging is the resizer component's own
// work and does not depend on this.
void QuenwickLookAndFeel::drawCornerResizer (juce::Graphics&, int, int, bool, bool)
{
}

// A menu in a window of its own takes the X focus when clicked, and the window it came from
// cannot take it back (the server refuses a focus request older than the menu's), so a sheet
// the menu opens gets no keys; a window manager's configure event also closes such a menu. So
// a menu opens inside the window it was asked for from: its target's, else the one under the
// pointer.
juce::Component* QuenwickLookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    // A parent named in the options is taken as it is, without the window test below.
    if (auto* parent = options.getParentComponent())
        return parent;

    auto* from = options.getTargetComponent();
    if (from == nullptr)
        from = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    // No target and no component of this program under the pointer: with null the menu opens as a
    // desktop window of its own.
    if (from == nullptr)
        return nullptr;

    // Only a window that is a window of its own: a call-out or a tooltip is too small to hold it.
    auto* top = from->getTopLevelComponent();
    return dynamic_cast<juce::ResizableWindow*> (top) != nullptr ? top : nullptr;
}

void QuenwickLookAndFeel::preparePopupMenuWindow (juce::Component& menu)
{
    // A menu on the desktop has no parent component and gets no guard. The parent can be a
    // component deep inside a window when the options named it, hence the step up to its top
    // level.
    if (auto* window = menu.getParentComponent())
        DismissalClickGuard::guard (menu, *window->getTopLevelComponent());
}

//==============================================================================
// A tip's lines, one row each: a note's range, its tags, what a click does.
static juce::StringArray tooltipLines (const juce::String& text)
{
    // Empty text gives no lines at all, so both users of this have to cope with a count of 0.
    return juce::StringArray::fromLines (text);
}

// Shared by getTooltipBounds and drawTooltip: with different values the block of lines would no
// longer fit the tip's height.
static constexpr int tooltipLineHeight = 13;

juce::Rectangle<int> QuenwickLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> p,
                                                            juce::Rectangle<int> parentArea)
{
    const auto font = getUiFont (10.0f, FontStyle::regular);
    const auto lines = tooltipLines (tipText);
    float widest = 0.0f;
    for (const auto& line : lines)
        widest = juce::jmax (widest, font.getStringWidthFloat (textThatCanShow (line, font, (float) parentArea.getWidth())));

    // The 16 pixels are the margins of 8 that drawTooltip leaves at either side. One line, or
    // none, gives a height of 22; three lines give 22 + 26 = 48.
    const auto w = (int) widest + 16;
    const auto h = 22 + tooltipLineHeight * juce::jmax (0, lines.size() - 1);
    // The tip goes to the side of the pointer with more room. In a parent area 1000 wide, a tip
    // 100 wide for a pointer at 800 starts at 688 and ends 12 pixels before it; for a pointer at
    // 200 it starts at 216.
    const auto x = p.x > parentArea.getCentreX() ? p.x - w - 12 : p.x + 16;
    const auto y = p.y > parentArea.getCentreY() ? p.y - h - 6 : p.y + 10;
    // Near an edge the tip is moved back inside, which may bring it under the pointer.
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void QuenwickLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    // A tooltip is a window of its own: beside a rounded card its corners would show whatever the
    // window held (black), unless a compositor blends the window with what lies below.
    const auto radius = juce::Desktop::canUseSemiTransparentWindows() ? 4.0f : 0.0f;
    drawPanelBackground (g, { (float) width, (float) height }, Palette::surface(), radius);
    const auto font = getUiFont (10.0f, FontStyle::regular);
    g.setColour (Palette::ink());
    g.setFont (font);

    const auto lines = tooltipLines (text);
    // A single line is centred over the full width, unlike the left-aligned rows of a longer tip.
    // Empty text ends here too.
    if (lines.size() <= 1)
    {
        g.drawText (textThatCanShow (text, font, (float) width), 0, 0, width, height, juce::Justification::centred, false);
        return;
    }

    // The block of lines centred in the tip, each line from the left.
    int y = (height - tooltipLineHeight * lines.size()) / 2;
    for (const auto& line : lines)
    {
        // The first row of a three-line tip 48 high starts at (48 - 39) / 2 = 4, and the next ones
        // follow at 17 and 30.
        g.drawText (textThatCanShow (line, font, (float) (width - 16)), 8, y, juce::jmax (0, width - 16), tooltipLineHeight,
                    juce::Justification::centredLeft, false);
        y += tooltipLineHeight;
    }
}

//==============================================================================
void QuenwickLookAndFeel::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics& g, const juce::Path& path, juce::Image&)
{
    // The path already holds the box and its arrow, so one fill and one stroke cover both. The
    // image offered for caching is not used; the shape is drawn afresh on every paint.
    g.setColour (Palette::surface());
    g.fillPath (path);
    g.setColour (Palette::border());
    g.strokePath (path, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

int QuenwickLookAndFeel::getCallOutBoxBorderSize (const juce::CallOutBox&)
{
    return 12;
}

float QuenwickLookAndFeel::getCallOutBoxCornerSize (const juce::CallOutBox&)
{
    // The radius used for the path that drawCallOutBoxBackground receives; it equals that of the
    // buttons, editors and menus here.
    return 6.0f;
}

} // namespace quenwick
