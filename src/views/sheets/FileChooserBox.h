#pragma once

#include <functional>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace quenwick
{

// JUCE's own file browser as a modal box laid over a window. It stays inside the window the
// user works in, so it has the keys from the moment it shows, whatever the window manager
// does: typing goes to its name field (a name, or a path to a folder or a file), Return opens
// what it names (or shows the folder), Escape cancels, and the focus goes back where it was when
// it closes. A path that leads nowhere, or a folder that cannot be read, is named in the box.
// Its colours are the look and feel's, read when it paints. Message thread.
class FileChooserBox : public juce::Component,
                       private juce::FileBrowserListener,
                       private juce::ComponentListener
{
public:
    struct Options
    {
        juce::String title;
        juce::File start;           // a folder, or a file beside which to start; else the home folder
        juce::String patterns;      // "*.wav;*.mp3"; empty: every file
        bool folders = false;       // folders can be chosen, when picked or typed
        bool several = false;       // several items at once (Ctrl and Shift in the list)
    };

    // Called once when the box closes: what was chosen, nothing when it was cancelled.
    using Callback = std::function<void (const juce::Array<juce::File>& chosen)>;

    FileChooserBox (Options options, Callback onClose);
    ~FileChooserBox() override;

    // Covers the host, enters the modal state and puts the caret in the name field.
    void show (juce::Component& host);
    bool isOpen() const noexcept { return open; }

    // What Open takes now: the files picked in the list while the name field shows them, else
    // the name or path typed (an existing file, or a folder when folders can be chosen); with
    // nothing picked or typed, nothing.
    juce::Array<juce::File> chosenFiles() const;

    void choose();
    void cancel();
    // Return: opens the file typed or picked, shows the folder typed or the one folder picked.
    void returnPressed();

    // What the box says is wrong with the path typed or the folder shown; empty when nothing is.
    juce::String getProblem() const;

    juce::FileBrowserComponent& getBrowser() noexcept { return browser; }
    juce::TextEditor& getNameField() noexcept { return *nameField; }
    juce::Rectangle<int> getCardBounds() const noexcept { return card; }
    juce::Rectangle<int> getTitleBounds() const noexcept { return titleArea; }
    juce::Rectangle<int> getProblemBounds() const noexcept { return problemArea; }
    const juce::String& getTitle() const noexcept { return options.title; }

    juce::TextButton openButton { "Open" };
    juce::TextButton cancelButton { "Cancel" };

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void inputAttemptWhenModal() override {}

private:
    void selectionChanged() override;
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File&) override;
    void browserRootChanged (const juce::File&) override;
    void componentMovedOrResized (juce::Component&, bool, bool) override;
    void componentBeingDeleted (juce::Component&) override;

    void close (const juce::Array<juce::File>& chosen);
    void updateOpenButton();
    bool isSuitable (const juce::File& file, bool typed) const;
    juce::Array<juce::File> pickedFiles() const;
    void showFolder (const juce::File& folder);
    void checkFolderShown();

    Options options;
    Callback onClose;
    juce::WildcardFileFilter filter;
    juce::FileBrowserComponent browser;
    juce::TextEditor* nameField = nullptr;
    juce::Component::SafePointer<juce::Component> host;
    juce::Component::SafePointer<juce::Component> focusBefore;
    juce::Rectangle<int> card, titleArea, problemArea;
    bool open = false;
    // A path typed that leads nowhere, named until the text or the folder shown changes.
    struct Missing
    {
        juce::String typed;
        juce::File root;
    };
    std::optional<Missing> missing;
    juce::File unreadableFolder;

    JUCE_DECLARE_NON_COPYABLE (FileChooserBox)
};

} // namespace quenwick
