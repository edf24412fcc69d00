/*
 * Takes a pasted link to the model's import and shows how the job that follows is getting on. An
 * empty or non-empty import status decides between two looks: idle, with the editor visible, and
 * busy, with the cancel button and painted status text in its place. Change messages from the
 * model reach refresh(), which swaps the looks; between messages the timer eases the bar and
 * repaints. The editor's visibility doubles as the stored busy flag, so hiding or showing it
 * elsewhere would make refresh() miss a change.
 */
#include "views/links/LinkField.h"

#include "base/DarkMode.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Menus.h"
#include "ui/Palette.h"

namespace quenwick
{
namespace
{

// The escaped bytes are one UTF-8 ellipsis; CharPointer_UTF8 tells JUCE to decode them as such
// instead of reading them as single characters.
const juce::String placeholder (juce::CharPointer_UTF8 ("Paste a link\xe2\x80\xa6"));

// False for an empty path and also for a folder, which existsAsFile() does not accept.
bool namesExistingFile (const juce::String& path)
{
    return path.isNotEmpty() && juce::File (path).existsAsFile();
}

} // namespace

LinkField::LinkField (PlayerModel* m) : model (m), cancelButton (IconId::clear, 12.0f)
{
    setTooltip ("Paste a link and press Return");

    editor.setTooltip (getTooltip());
    editor.setMultiLine (false);
    editor.setBorder (juce::BorderSize<int> (0));
    editor.setIndents (2, 0);
    editor.setJustification (juce::Justification::centredLeft);
    editor.setFont (getUiFont (11.0f, FontStyle::regular));
    editor.setSelectAllWhenFocused (true);
    // Keeps Return and Escape from travelling on to parent components once the two handlers below
    // have run.
    editor.setEscapeAndReturnKeysConsumed (true);
    for (const auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                           juce::TextEditor::focusedOutlineColourId })
        editor.setColour (id, juce::Colour (0x00000000));

    editor.addFieldItems = [this] (juce::PopupMenu& menu) { addMenuItems (menu); };
    editor.onReturnKey = [this] { submit(); };
    editor.onEscapeKey = [this]
    {
        editor.setText ({}, true);
        editor.giveAwayKeyboardFocus();
    };
    addAndMakeVisible (editor);

    cancelButton.setTooltip ("Cancel");
    cancelButton.strokeScale = 1.0f;
    cancelButton.customColour = Palette::mutedInk();
    cancelButton.onClick = [this] { model->cancelLinkImport(); };
    addChildComponent (cancelButton);

    // Paired with the removal in the destructor: the model outlives the field and would otherwise
    // call a deleted listener.
    model->addChangeListener (this);

    applyTheme();
    // Picks up a job that was already running when the field was created, since no change message
    // would announce it.
    refresh();
}

LinkField::~LinkField()
{
    model->removeChangeListener (this);
}

void LinkField::refresh()
{
    if (isDarkMode() != themeIsDark)
        applyTheme();

    // The model's wanted state, compared below with the state on screen. Messages that arrive
    // while both agree do not restart the timer or reset the bar.
    const bool busy = model->getImportStatus().isNotEmpty();

    if (busy != isBusy())
    {
        if (busy)
        {
            editor.giveAwayKeyboardFocus();
            editor.setVisible (false);
            cancelButton.setVisible (true);
            // Starts the easing afresh, so a new job's bar does not begin where the last one
            // ended. The -1 hides the bar until the first timer tick, as paint() draws it from 0
            // upwards.
            progressState = { 0.0, 0.0 };
            shownProgress = -1.0;
            startTimer (33);
        }
        else
        {
            stopTimer();
            cancelButton.setVisible (false);
            editor.setVisible (true);
        }
    }

    // Idle, the field shows nothing of the model; busy, its timer repaints it.
    const auto status = model->getImportStatus();
    // Nothing to redraw when status and theme colour are both unchanged. The button's colour
    // stands in for the theme here, and the first call gets past because statusShown is still
    // empty.
    if (statusShown.has_value() && *statusShown == status && cancelButton.customColour == Palette::mutedInk())
        return;
    statusShown = status;

    cancelButton.customColour = Palette::mutedInk();
    cancelButton.repaint();
    repaint();
}

void LinkField::applyTheme()
{
    themeIsDark = isDarkMode();
    editor.setColour (juce::TextEditor::textColourId, Palette::ink());
    editor.applyColourToAllText (Palette::ink(), true);
    editor.setTextToShowWhenEmpty (placeholder, Palette::mutedInk());
    repaint();
}

// The text is copied out before the field is cleared. " abc " reaches the model as "abc"; a field
// holding just spaces loses focus but imports nothing.
void LinkField::submit()
{
    const auto text = editor.getText().trim();

    if (text.isNotEmpty())
        editor.setText ({}, true);

    editor.giveAwayKeyboardFocus();

    if (text.isNotEmpty())
        model->importLink (text);
}

void LinkField::addMenuItems (juce::PopupMenu& menu)
{
    // Away from the editor's own item numbers.
    enum { toolItem = 0x2001, pasteAndGoItem };

    if (namesExistingFile (model->ytDlpPath()))
    {
        juce::PopupMenu::Item update (juce::String::fromUTF8 ("Update yt-dlp\xe2\x80\xa6"));
        update.itemID = toolItem;
        // The menu is shown asynchronously, so the field may be deleted before an entry is chosen;
        // the SafePointer is null by then.
        update.action = [safe = juce::Component::SafePointer<LinkField> (this)]
        {
            if (safe != nullptr)
                safe->updateYtDlp();
        };
        menu.addItem (std::move (update));
    }
    else
    {
        menu.addItem (toolItem, "yt-dlp not found", false);
    }

    juce::PopupMenu::Item pasteAndGo ("Paste and Go");
    pasteAndGo.itemID = pasteAndGoItem;
    pasteAndGo.action = [safe = juce::Component::SafePointer<LinkField> (this)]
    {
        if (safe == nullptr)
            return;

        // Goes through the editor so that submit() trims and clears exactly as it does after
        // Return.
        safe->editor.setText (juce::SystemClipboard::getTextFromClipboard(), true);
        safe->submit();
    };
    menu.addItem (std::move (pasteAndGo));
}

void LinkField::updateYtDlp()
{
    // The notice stays until another replaces it: the user asked for this answer.
    model->beginYtDlpUpdate ([owner = juce::WeakReference<PlayerModel> (model)] (const juce::String& outcome)
    {
        // Holds the model weakly rather than the field: the answer can come after the field has
        // gone, and the notice needs just the model. An empty outcome means success.
        if (auto* m = owner.get())
            m->showNotice (outcome.isNotEmpty() ? outcome : juce::String ("yt-dlp is up to date."), true);
    });
}

void LinkField::LinkEditor::addPopupMenuItems (juce::PopupMenu& menu, const juce::MouseEvent* e)
{
    juce::TextEditor::addPopupMenuItems (menu, e);

    if (addFieldItems)
    {
        menu.addSeparator();
        addFieldItems (menu);
    }
}

void LinkField::LinkEditor::mouseDown (const juce::MouseEvent& e)
{
    // The click that focuses a select-all field only selects, so the first right-click on the
    // unfocused field would show no menu: the menu comes first.
    if (e.mods.isPopupMenu())
    {
        setSelectAllWhenFocused (false);
        juce::TextEditor::mouseDown (e);
        // Back on straight away, so a later left click into the unfocused field still selects its
        // text.
        setSelectAllWhenFocused (true);
        return;
    }
    juce::TextEditor::mouseDown (e);
}

void LinkField::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        juce::PopupMenu menu;
        addMenuItems (menu);
        menu.showMenuAsync (Menus::menuOptionsAtMouse());
        return;
    }

    if (editor.isVisible())
        editor.grabKeyboardFocus();
}

void LinkField::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // At 200 by 28 the editor spans x 34 to 188 at y 4, and the button x 175 to 191 at y 6. They
    // may overlap because refresh() shows one at a time.
    editor.setBounds (34, (h - 20) / 2, juce::jmax (0, w - 46), 20);
    cancelButton.setBounds (w - 25, (h - 16) / 2, 16, 16);
}

void LinkField::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const bool busy = model->getImportStatus().isNotEmpty();

    g.setColour (Palette::surface());
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 8.0f);

    if (busy && shownProgress >= 0.0)
        drawProgressBar (g, { 6.0f, h - 5.5f, juce::jmax (w - 12.0f, 0.0f), 4.0f }, shownProgress, 2.0f);

    // Passing true counts focus held by a child, which is where it sits: in the editor, not the
    // field itself.
    const bool focused = ! busy && editor.hasKeyboardFocus (true);
    g.setColour (focused ? Palette::mutedInk() : Palette::border());
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 8.0f, 1.0f);

    const juce::Rectangle<float> iconColumn (12.0f, 0.0f, juce::jmin (14.0f, juce::jmax (w - 24.0f, 0.0f)), h);
    drawIcon (g, IconId::link, juce::Rectangle<float> (13.0f, 13.0f).withCentre (iconColumn.getCentre()),
              Palette::mutedInk(), 0.8f);

    if (busy)
    {
        g.setColour (Palette::ink());
        g.setFont (getUiFont (11.0f, FontStyle::regular));
        g.drawText (model->importStatusText(),
                    juce::Rectangle<float> (34.0f, 0.0f, juce::jmax (w - 68.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f)),
                    juce::Justification::centredLeft, true);
    }
}

void LinkField::focusOfChildComponentChanged (FocusChangeType)
{
    // The border colour depends on the editor's focus, which changes without the field being
    // repainted.
    repaint();
}

void LinkField::timerCallback()
{
    // progressState carries the easing from one tick to the next; paint() reads the result from
    // shownProgress.
    shownProgress = easeProgress (progressState, model->getImportProgress());
    repaint();
}

void LinkField::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

} // namespace quenwick
