#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quenwick
{

// The framework's caret blinks on a timer from the moment its editor is laid out, focused or
// not, for as long as the editor lives; this one blinks only while its editor has the focus, and
// takes its editor off the desktop's click listeners, which keep the desktop polling the pointer.
class FocusedCaret : public juce::CaretComponent
{
public:
    explicit FocusedCaret (juce::Component* keyFocusOwner);

    // The editor calls this when it gains or loses the focus and whenever the caret moves.
    void setCaretPosition (const juce::Rectangle<int>& characterArea) override;
    bool isBlinking() const { return blink.isTimerRunning(); }

private:
    bool shown() const;

    struct Blink : juce::Timer
    {
        explicit Blink (FocusedCaret& c) : caret (c) {}
        void timerCallback() override;
        FocusedCaret& caret;
    };

    juce::Component* owner;
    Blink blink { *this };
};

// The default look of the framework's stock widgets: the palette, the UI font and the flat,
// rounded, 1-pixel-outlined shapes of the program's own widgets. Message thread.
class QuenwickLookAndFeel : public juce::LookAndFeel_V4
{
public:
    QuenwickLookAndFeel();

    // Writes the current theme into the colour table. The caller then sends a look-and-feel
    // change through its components so that they repaint.
    void applyPalette();

    // Scroll bar
    bool areScrollbarButtonsVisible() override;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;

    // Button
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    // Text editor
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;

    // Alert window
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    // Popup menu
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    // A menu's window is opaque and filled white first: its rounded card's corners get the
    // window's background instead, which is what lies around them.
    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height, const juce::PopupMenu::Options&) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    // Inside the window it was opened from (see the .cpp).
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options&) override;
    // The click that closes the menu does nothing else.
    void preparePopupMenuWindow (juce::Component&) override;

    // Label
    juce::Font getLabelFont (juce::Label&) override;

    // File browser (the file choosers) and its combo box
    void layoutFileBrowserComponent (juce::FileBrowserComponent&, juce::DirectoryContentsDisplayComponent*,
                                     juce::FilePreviewComponent*, juce::ComboBox* currentPathBox,
                                     juce::TextEditor* filenameBox, juce::Button* goUpButton) override;
    void drawFileBrowserRow (juce::Graphics&, int width, int height, const juce::File&, const juce::String& filename,
                             juce::Image* icon, const juce::String& fileSizeDescription,
                             const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                             int itemIndex, juce::DirectoryContentsDisplayComponent&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    // Resizable window
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    // Tooltip window
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    // Call-out box
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;
    int getCallOutBoxBorderSize (const juce::CallOutBox&) override;
    float getCallOutBoxCornerSize (const juce::CallOutBox&) override;
};

} // namespace quenwick
