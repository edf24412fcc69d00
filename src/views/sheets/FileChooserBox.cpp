#include "views/sheets/FileChooserBox.h"

#include <cmath>

#include <dirent.h>

#include "base/DarkMode.h"

namespace quenwick
{
namespace
{

juce::File startingPoint (const juce::File& start)
{
    if (start.isDirectory())
        return start;

    if (start != juce::File() && start.getParentDirectory().isDirectory())
        return start;

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

int browserFlags (const FileChooserBox::Options& options)
{
    // Never canSelectMultipleItems: JUCE makes the name field read-only with it, and a path could
    // no longer be typed. The list takes several items by itself (see the constructor).
    return juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
           | (options.folders ? juce::FileBrowserComponent::canSelectDirectories : 0);
}

// Whether the folder's entries can be listed (a folder without read permission shows as empty).
bool canList (const juce::File& folder)
{
    auto* entries = ::opendir (folder.getFullPathName().toRawUTF8());
    if (entries == nullptr)
        return false;
    ::closedir (entries);
    return true;
}

int buttonWidth (juce::TextButton& button)
{
    const auto font = button.getLookAndFeel().getTextButtonFont (button, 26);
    return juce::jmax (80, (int) std::ceil (font.getStringWidthFloat (button.getButtonText())) + 28);
}

} // namespace

FileChooserBox::FileChooserBox (Options o, Callback callback)
    : options (std::move (o)),
      onClose (std::move (callback)),
      filter (options.patterns.isEmpty() ? juce::String ("*") : options.patterns, options.folders ? "*" : "", options.title),
      browser (browserFlags (options), startingPoint (options.start), &filter, nullptr)
{
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    setOpaque (false);

    addAndMakeVisible (browser);
    browser.addListener (this);
    browser.setFilenameBoxLabel ("Name");

    if (options.several)
        if (auto* list = dynamic_cast<juce::ListBox*> (browser.getDisplayComponent()))
            list->setMultipleSelectionEnabled (true);

    // The browser keeps its name field to itself; it is its only text editor.
    for (auto* child : browser.getChildren())
        if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
            nameField = editor;

    jassert (nameField != nullptr);
    nameField->setFont (getLookAndFeel().getAlertWindowMessageFont());
    nameField->applyFontToAllText (getLookAndFeel().getAlertWindowMessageFont());
    nameField->setIndents (6, 0);
    nameField->setJustification (juce::Justification::centredLeft);
    // The editor keeps Escape to itself; here it closes the box.
    nameField->onEscapeKey = [safe = juce::Component::SafePointer<FileChooserBox> (this)]
    {
        if (safe != nullptr)
            safe->cancel();
    };
    // The browser's own Return only shows the folder of a file path typed, and takes nothing
    // when the field is empty but the folder shown.
    nameField->onReturnKey = [safe = juce::Component::SafePointer<FileChooserBox> (this)]
    {
        if (safe != nullptr)
            safe->returnPressed();
    };

    for (auto* button : { &cancelButton, &openButton })
    {
        addAndMakeVisible (*button);
        // A click leaves the focus, and what was typed, in the name field.
        button->setWantsKeyboardFocus (false);
        button->setMouseClickGrabsKeyboardFocus (false);
    }

    openButton.onClick = [this] { choose(); };
    cancelButton.onClick = [this] { cancel(); };

    checkFolderShown();
    updateOpenButton();
}

FileChooserBox::~FileChooserBox()
{
    if (open)
    {
        open = false;
        exitModalState (0);
    }

    if (host != nullptr)
        host->removeComponentListener (this);

    browser.removeListener (this);
}

void FileChooserBox::show (juce::Component& newHost)
{
    host = &newHost;
    // A plain child even of a window (Component's own call): the box follows the window's size
    // itself and is none of the window's managed parts.
    newHost.addAndMakeVisible (this);
    newHost.addComponentListener (this);
    setBounds (newHost.getLocalBounds());

    focusBefore = juce::Component::getCurrentlyFocusedComponent();
    open = true;

    enterModalState (false,
                     juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<FileChooserBox> (this)] (int)
                     {
                         // Ended from outside (every modal component cancelled): a cancel.
                         if (safe != nullptr && safe->open)
                             safe->cancel();
                     }),
                     false);
    toFront (false);

    if (nameField->isShowing())
        nameField->grabKeyboardFocus();

    updateOpenButton();
}

bool FileChooserBox::isSuitable (const juce::File& file, bool typed) const
{
    if (file.isDirectory())
        return options.folders;

    // A file named by hand is taken whatever its type; the caller says what it cannot use.
    return file.existsAsFile() && (typed || filter.isFileSuitable (file));
}

juce::Array<juce::File> FileChooserBox::pickedFiles() const
{
    const auto root = browser.getRoot();
    juce::Array<juce::File> picked;
    juce::StringArray names;

    if (auto* list = browser.getDisplayComponent())
    {
        for (int i = 0; i < list->getNumSelectedFiles(); ++i)
        {
            const auto file = list->getSelectedFile (i);

            if (isSuitable (file, false))
            {
                picked.add (file);
                names.add (file.getRelativePathFrom (root));
            }
        }
    }

    // The browser writes the picked names into the field; text of one's own replaces them.
    if (picked.isEmpty() || nameField->getText() != names.joinIntoString (", "))
        return {};
    return picked;
}

juce::Array<juce::File> FileChooserBox::chosenFiles() const
{
    if (const auto picked = pickedFiles(); ! picked.isEmpty())
        return picked;

    const auto typed = nameField->getText().trim();
    if (typed.isEmpty())
        return {};

    const auto named = browser.getRoot().getChildFile (typed);
    return isSuitable (named, true) ? juce::Array<juce::File> { named } : juce::Array<juce::File>();
}

void FileChooserBox::choose()
{
    const auto chosen = chosenFiles();

    if (! chosen.isEmpty())
        close (chosen);
}

void FileChooserBox::returnPressed()
{
    if (const auto picked = pickedFiles(); ! picked.isEmpty())
    {
        if (picked.size() == 1 && picked[0].isDirectory())
            showFolder (picked[0]);
        else
            close (picked);
        return;
    }

    const auto typed = nameField->getText().trim();
    if (typed.isEmpty())
        return;

    const auto named = browser.getRoot().getChildFile (typed);
    if (named.isDirectory())
        showFolder (named);
    else if (named.existsAsFile())
        close ({ named });
    else
    {
        missing = Missing { nameField->getText(), browser.getRoot() };
        repaint();
    }
}

void FileChooserBox::showFolder (const juce::File& folder)
{
    nameField->clear();
    browser.setRoot (folder);
    checkFolderShown();
}

void FileChooserBox::checkFolderShown()
{
    const auto root = browser.getRoot();
    unreadableFolder = canList (root) ? juce::File() : root;
    repaint();
}

juce::String FileChooserBox::getProblem() const
{
    if (unreadableFolder != juce::File() && unreadableFolder == browser.getRoot())
        return "The folder " + unreadableFolder.getFullPathName() + " can't be read.";

    if (missing.has_value() && missing->typed == nameField->getText() && missing->root == browser.getRoot())
        return "There's no file or folder at " + missing->root.getChildFile (missing->typed.trim()).getFullPathName() + ".";

    return {};
}

void FileChooserBox::cancel()
{
    close ({});
}

void FileChooserBox::close (const juce::Array<juce::File>& chosen)
{
    if (! open)
        return;

    open = false;
    exitModalState (0);

    if (host != nullptr)
        host->removeComponentListener (this);

    if (focusBefore != nullptr && focusBefore->isShowing() && ! isParentOf (focusBefore))
        focusBefore->grabKeyboardFocus();

    setVisible (false);

    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    // The owner may let the box go in its callback.
    const auto callback = onClose;
    if (callback)
        callback (chosen);
}

void FileChooserBox::updateOpenButton()
{
    openButton.setEnabled (! chosenFiles().isEmpty());
}

void FileChooserBox::selectionChanged()
{
    updateOpenButton();
    // A problem named goes with the text it was about.
    repaint (problemArea);
}

void FileChooserBox::fileDoubleClicked (const juce::File&)
{
    // A file double-clicked in the list, or Return in the name field: what it names is chosen.
    choose();
}

void FileChooserBox::browserRootChanged (const juce::File&)
{
    checkFolderShown();
    updateOpenButton();
}

void FileChooserBox::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (wasResized && &component == host.getComponent())
        setBounds (component.getLocalBounds());
}

void FileChooserBox::componentBeingDeleted (juce::Component& component)
{
    component.removeComponentListener (this);

    if (open)
    {
        open = false;
        exitModalState (0);
    }

    host = nullptr;
}

bool FileChooserBox::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        cancel();
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        returnPressed();
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::tabKey))
        return false;

    // Typing anywhere in the box types into the name field.
    const auto character = key.getTextCharacter();
    const auto mods = key.getModifiers();

    if (character >= ' ' && ! mods.isCommandDown() && ! mods.isAltDown() && ! nameField->hasKeyboardFocus (false))
    {
        if (nameField->isShowing())
            nameField->grabKeyboardFocus();

        nameField->insertTextAtCaret (juce::String::charToString (character));
    }

    // The window's own keys wait until the box has gone.
    return true;
}

void FileChooserBox::paint (juce::Graphics& g)
{
    const auto ink = findColour (juce::AlertWindow::textColourId);
    g.fillAll (ink.withAlpha (isDarkMode() ? (juce::uint8) 115 : (juce::uint8) 64));

    const auto area = card.toFloat();
    g.setColour (findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (area.reduced (0.5f), 6.0f, 1.0f);

    g.setColour (ink);
    g.setFont (getLookAndFeel().getAlertWindowTitleFont());
    g.drawText (options.title, titleArea, juce::Justification::centredLeft, true);

    if (const auto problem = getProblem(); problem.isNotEmpty())
    {
        g.setFont (getLookAndFeel().getAlertWindowMessageFont());
        g.drawFittedText (problem, problemArea, juce::Justification::centredLeft, 2, 0.9f);
    }
}

void FileChooserBox::resized()
{
    const auto limited = [] (int available, int wanted) { return juce::jmin (wanted, juce::jmax (0, available)); };

    card = getLocalBounds().withSizeKeepingCentre (limited (getWidth() - 40, 640), limited (getHeight() - 40, 480));

    auto inner = card.reduced (juce::jmin (18, card.getWidth() / 2, card.getHeight() / 2));
    titleArea = inner.removeFromTop (limited (inner.getHeight(), 20));
    inner.removeFromTop (limited (inner.getHeight(), 10));
    auto buttons = inner.removeFromBottom (limited (inner.getHeight(), 26));
    inner.removeFromBottom (limited (inner.getHeight(), 12));
    browser.setBounds (inner);

    openButton.setBounds (buttons.removeFromRight (limited (buttons.getWidth(), buttonWidth (openButton))));
    buttons.removeFromRight (limited (buttons.getWidth(), 8));
    cancelButton.setBounds (buttons.removeFromRight (limited (buttons.getWidth(), buttonWidth (cancelButton))));
    buttons.removeFromRight (limited (buttons.getWidth(), 12));
    problemArea = buttons;
}

} // namespace quenwick
