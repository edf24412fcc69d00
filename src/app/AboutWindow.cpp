/*
 * Shows the About window with the version, the update setting and a row for each library used, and
 * opens a library's licence text in a modal dialog. One slot owns the window and another watches
 * the dialog, so the show, close and get functions work without the caller keeping a pointer.
 * AboutView builds its rows from buildAcknowledgements(), and each row loads its text from the
 * embedded resources when it is made. A click on a row leads to showLicenceText(), a click on the
 * update row to toggleAutoUpdateCheck(). AboutView's paint() and resized() work out their
 * positions separately, so their numbers and those of getPreferredHeight() must change together.
 * closeAboutWindow() has to run before the message loop is gone for good, and it deletes the
 * dialog before the window.
 */
#include "app/AboutWindow.h"

#include <QuenwickLicences.h>

#include "app/HoverTooltips.h"
#include "app/NativeWindow.h"
#include "app/Updater.h"
#include "base/Version.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/UiDrawing.h"

namespace quenwick
{
namespace
{

// Owns the window. As a static inside a function it is made on first use, whatever the order in
// which other files' statics start.
std::unique_ptr<AboutWindow>& aboutWindowSlot()
{
    static std::unique_ptr<AboutWindow> window;
    return window;
}

// Does not own the dialog: the pointer turns null by itself when the dialog is deleted, so a
// dialog the user has closed leaves nothing dangling.
juce::Component::SafePointer<juce::DialogWindow>& licenceDialogSlot()
{
    static juce::Component::SafePointer<juce::DialogWindow> dialog;
    return dialog;
}

// The content of the licence dialog: a title and a Done button above a 46-pixel line, the
// scrolling text below it.
class LicenceSheet : public juce::Component
{
public:
    LicenceSheet (juce::String titleText, const juce::String& licence) : title (std::move (titleText))
    {
        addAndMakeVisible (doneButton);
        doneButton.onClick = [this]
        {
            // Ends the modal state instead of deleting the dialog, which would destroy this button
            // inside its own click. The dialog is looked up at the click because the sheet has no
            // parent yet when it is built.
            if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
                dialog->exitModalState (0);
        };

        addAndMakeVisible (text);
        text.setMultiLine (true, true);
        text.setReadOnly (true);
        text.setScrollbarsShown (true);
        // Set before the text: a TextEditor applies its font to text inserted afterwards, not to
        // what it already holds.
        text.setFont (getUiFont (10.0f));
        text.setText (licence, false);
        text.setColour (juce::TextEditor::backgroundColourId, Palette::surface());
        text.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        text.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        // Last, as it triggers resized(), which lays out the button and the text. The dialog then
        // takes its own size from this one.
        setSize (560, 460);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (Palette::surface());
        g.setColour (Palette::ink());
        g.setFont (getUiFont (11.0f, FontStyle::bold));
        g.drawText (title, 12, 12, juce::jmax (getWidth() - 24, 0), 22, juce::Justification::centredLeft, true);
        g.setColour (Palette::border());
        g.fillRect (0, 46, getWidth(), 1);
    }

    void resized() override
    {
        // The button keeps its right edge 12 pixels from the sheet's: at 560 wide, room is 536 and
        // a 50-pixel button starts at 498. In a narrow sheet it shrinks to room.
        const int room = juce::jmax (getWidth() - 24, 0);
        const int bw = juce::jmin (doneButton.getIdealWidth(), room);
        doneButton.setBounds (12 + room - bw, 12, bw, 22);
        text.setBounds (14, 61, juce::jmax (getWidth() - 28, 0), juce::jmax (getHeight() - 75, 0));
    }

    juce::String title;
    SmallButton doneButton { "Done" };
    juce::TextEditor text;
};

} // namespace

// The rows appear in this order. The last field must match the file name of an embedded resource
// exactly, or the row's licence opens empty. Each entry adds 34 pixels to the view's height.
std::vector<Acknowledgement> buildAcknowledgements()
{
    return {
        { "Rubber Band", "Time-stretching and pitch-shifting", "GPL-2+", "licence-rubberband.txt" },
        { "JUCE", "Application framework, audio and graphics", "GPL-3", "licence-juce.txt" },
        { "TagLib", "Reads title and artist tags on import", "LGPL-2.1 / MPL-1.1", "licence-taglib.txt" },
        { "nlohmann/json", "The library file format", "MIT", "licence-nlohmann-json.txt" },
        { "FFmpeg", "Pictures and sound of video files", "LGPL-2.1+ / GPL-2+", "licence-ffmpeg.txt" },
        { "PulseAudio", "Records what the computer plays", "LGPL-2.1+", "licence-pulseaudio.txt" },
        { "ALSA", "Plays through the sound card", "LGPL-2.1+", "licence-alsa.txt" },
        { "FreeType", "Finds the characters of the typefaces", "FTL / GPL-2+", "licence-freetype.txt" },
        { "JetBrains Mono", "Typeface", "Apache-2.0", "licence-jetbrains-mono.txt" },
        { "FLAC, Ogg Vorbis, zlib, libpng, libjpeg, curl", "Audio files, pictures and downloads", "BSD-style", "licence-codecs.txt" },
    };
}

// The build number is written out here, apart from quenwickVersion, so the two change separately.
juce::String buildVersionLine()
{
    return juce::String ("Version ") + quenwickVersion + " (build 194)";
}

// Finds a resource by its original file name. The two name lists run in parallel, so the index
// found in one gives the resource's name in the other. An unknown name or an empty resource gives
// an empty string.
juce::String embeddedLicenceText (const juce::String& resourceName)
{
    for (int i = 0; i < QuenwickLicences::namedResourceListSize; ++i)
        if (resourceName == QuenwickLicences::originalFilenames[i])
        {
            int size = 0;
            const auto* data = QuenwickLicences::getNamedResource (QuenwickLicences::namedResourceList[i], size);
            if (data == nullptr || size <= 0)
                return {};
            return juce::String::fromUTF8 (data, size);
        }
    return {};
}

//==============================================================================
AboutView::AckRow::AckRow (const Acknowledgement& a)
    : name (a.name), purpose (a.purpose), licenceLabel (a.licenceLabel), licenceText (embeddedLicenceText (a.licenceResource))
{
    setTooltip ("Read the full licence");
    // The row owns this function, so the captured pointer lives as long as the click handler does.
    onClick = [this] { showLicenceText (*this); };
}

AboutView::AckRow::~AckRow() = default;

// The badge is placed first, at the right edge, and the name and purpose share what is left of the
// width.
void AboutView::AckRow::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (isHovered)
    {
        g.setColour (Palette::hover());
        g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 3.0f);
    }

    const auto badgeFont = getUiFont (9.0f, FontStyle::bold);
    const int bw = (int) badgeFont.getStringWidthFloat (licenceLabel) + 10;
    const int slot = juce::jmin (w, bw);
    // With room enough the last term is 0 and the badge ends at the right edge: w 332 and bw 60
    // give x 272. A badge wider than the row is centred on it and cut at both sides: w 40 and bw
    // 60 give x -10.
    const int x = w - slot + (slot - bw) / 2;
    const int y = (h - 14) / 2;
    g.setColour (Palette::border());
    // The half-pixel offset puts the 1-pixel outline on whole pixels instead of smearing it over
    // two.
    g.drawRoundedRectangle ((float) x + 0.5f, (float) y + 0.5f, (float) juce::jmax (bw - 1, 0), 13.0f, 3.0f, 1.0f);
    g.setColour (Palette::mutedInk());
    g.setFont (badgeFont);
    g.drawText (licenceLabel, x, y, bw, 14, juce::Justification::centred, false);

    int tw = w - slot;
    // An 8-pixel gap before the badge, less when there is less: the width ends at 0, never below.
    tw -= juce::jmin (tw, 8);
    g.setColour (Palette::ink());
    g.setFont (getUiFont (11.0f, FontStyle::medium));
    g.drawText (name, 0, 0, tw, juce::jmin (h, 13), juce::Justification::centredLeft, true);
    g.setColour (Palette::mutedInk());
    g.setFont (getUiFont (9.0f));
    g.drawText (purpose, 0, 13, tw, juce::jmax (0, h - 13), juce::Justification::centredLeft, true);
}

AboutView::AutoUpdateRow::AutoUpdateRow()
{
    setTooltip ("When on, QuenWick looks for a new version once a day and tells you if there is one");
    ticked = getAutomaticUpdateCheck();
    onClick = [this] { toggleAutoUpdateCheck (*this); };
}

AboutView::AutoUpdateRow::~AutoUpdateRow() = default;

void AboutView::AutoUpdateRow::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (isHovered)
    {
        g.setColour (Palette::hover());
        g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 3.0f);
    }

    // The 13-pixel box is centred in a cell of 22, or of the row's width if smaller. Whole-number
    // division puts it 4 pixels in.
    const int b = juce::jmin (w, 22);
    const float x0 = (float) ((b - 13) / 2), y0 = (float) ((h - 13) / 2);
    g.setColour (Palette::border());
    g.drawRoundedRectangle (x0 + 0.5f, y0 + 0.5f, 12.0f, 12.0f, 2.0f, 1.0f);

    if (ticked)
    {
        juce::Path tick;
        tick.startNewSubPath (x0 + 3.0f, y0 + 6.5f);
        tick.lineTo (x0 + 6.0f, y0 + 10.0f);
        tick.lineTo (x0 + 10.0f, y0 + 3.0f);
        g.setColour (Palette::ink());
        g.strokePath (tick, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (Palette::ink());
    g.setFont (getUiFont (10.0f));
    g.drawText ("Check for updates automatically", b + 4, 0, w - b - 4, h, juce::Justification::centredLeft, true);
}

// The rows come before setSize(): the preferred height counts them, and the resized() it triggers
// places them. Without a configured updater there is no update row, and the other methods test for
// null.
AboutView::AboutView() : logo (makeLogoDrawable())
{
    for (const auto& acknowledgement : buildAcknowledgements())
    {
        rows.push_back (std::make_unique<AckRow> (acknowledgement));
        addAndMakeVisible (*rows.back());
    }

    if (updaterConfigured())
    {
        autoUpdateRow = std::make_unique<AutoUpdateRow>();
        addAndMakeVisible (*autoUpdateRow);
    }

    setSize (380, getPreferredHeight());
}

AboutView::~AboutView() = default;

int AboutView::getPreferredHeight() const
{
    // A row takes 26 pixels and a gap of 8. The 293 are 185 for the header and its line, 18 above
    // the body, 36 for the update row with its gap, 22 for the heading, 14 for the closing line
    // and 18 below. Ten rows give 633, or 597 without the update row.
    return 34 * (int) rows.size() + 293 - (autoUpdateRow == nullptr ? 36 : 0);
}

void AboutView::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (Palette::surface());

    const int headerBottom = juce::jmin (h, 184);
    int y = 0;
    // Hands out strips from the top down as a top and a height. Past headerBottom the height is
    // cut, then 0, so a short window clips the header instead of letting it run into the body.
    const auto take = [&] (int wanted)
    {
        const int top = y;
        y += juce::jmin (wanted, juce::jmax (0, headerBottom - y));
        return std::make_pair (top, y - top);
    };

    take (26);
    const auto [logoY, logoH] = take (46);
    if (logo != nullptr && logoH > 0)
        logo->drawWithin (g, juce::Rectangle<int> (0, logoY, w, logoH).toFloat(), juce::RectanglePlacement::centred, 1.0f);

    take (8);
    const auto [nameY, nameH] = take (24);
    g.setColour (Palette::ink());
    g.setFont (getUiFont (20.0f, FontStyle::bold));
    g.drawText ("QuenWick", 0, nameY, w, nameH, juce::Justification::centred, false);

    take (4);
    const auto [versionY, versionH] = take (13);
    g.setColour (Palette::mutedInk());
    g.setFont (getUiFont (10.0f));
    g.drawText (buildVersionLine(), 0, versionY, w, versionH, juce::Justification::centred, false);

    take (4);
    const auto [descriptionY, descriptionH] = take (24);
    g.drawFittedText ("A music transcription environment built by musicians for musicians.",
                      22, descriptionY, juce::jmax (w - 44, 0), descriptionH, juce::Justification::centred, 2);

    g.setColour (Palette::border());
    g.fillRect (0, headerBottom, w, 1);

    // Reaches 203 at full height, as resized() does with 185 + 18: the header's line takes the one
    // pixel between 184 and 185.
    int body = headerBottom + 19;
    if (autoUpdateRow != nullptr)
        body += 36;
    g.setColour (Palette::mutedInk());
    g.setFont (getUiFont (10.0f, FontStyle::bold));
    g.drawText ("Built With", 24, body, w - 48, 14, juce::Justification::centredLeft, false);
    // Skips the heading and the rows, which draw themselves. With the update row and ten rows the
    // closing line starts at 603 and ends at 615, 18 above the bottom.
    body += 14 + 34 * (int) rows.size() + 10;

    g.setFont (getUiFont (9.0f));
    g.drawText ("Rubber Band does the time-stretching and pitch-shifting.", 24, body, w - 48, 12,
                juce::Justification::centredLeft, true);
}

void AboutView::resized()
{
    const int w = getWidth(), h = getHeight();
    int y = juce::jmin (h, 185) + 18;
    // What is left after the header and a margin of 18 above and below.
    int rest = juce::jmax (h - juce::jmin (h, 185) - 36, 0);
    const int width = juce::jmax (w - 48, 0);

    // Gives each item its height while there is room, then what remains, then 0. At a height of
    // 300 rest is 79: the update row and its gap leave 43, the heading 21, so the first library
    // row gets 21 of its 26 and the others none.
    const auto place = [&] (juce::Component* c, int height, int gap)
    {
        const int used = juce::jmin (height, rest);
        if (c != nullptr)
            c->setBounds (24, y, width, used);
        y += used;
        rest -= used;
        const int g = juce::jmin (gap, rest);
        y += g;
        rest -= g;
    };

    if (autoUpdateRow != nullptr)
        place (autoUpdateRow.get(), 22, 14);
    // No component here: it keeps the space where paint() draws the "Built With" heading.
    place (nullptr, 22, 0);
    for (auto& row : rows)
        place (row.get(), 26, 8);
}

//==============================================================================
AboutWindow::AboutWindow()
    : juce::DocumentWindow ("About QuenWick", Palette::surface(), juce::DocumentWindow::closeButton, false)
{
    // Put on the desktop once: making the native window again also shows it.
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    addToDesktop();
    nativeWindow::setTitle (*this, getName());
    // The window owns the view and, with true, takes its size from it. That must come before
    // centring, which uses the window's width and height, and both before it is shown, so that it
    // doesn't jump.
    setContentOwned (new AboutView(), true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    watchForTooltips (*this);
}

AboutWindow::~AboutWindow() = default;

// Destroys the window whose method is running, so nothing here may touch a member after the call.
void AboutWindow::closeButtonPressed()
{
    closeAboutWindow();
}

bool AboutWindow::keyPressed (const juce::KeyPress& key)
{
    // Typed into the main window, clicked while the About window was still opening.
    return nativeWindow::handKeyToWindowWithFocus (*this, key) || juce::DocumentWindow::keyPressed (key);
}

// Keeps to one window: a second call brings the open one to the front.
void showAboutWindow()
{
    auto& window = aboutWindowSlot();
    if (window != nullptr)
    {
        window->toFront (true);
        return;
    }
    window = std::make_unique<AboutWindow>();
}

// May be called with nothing open: deleting a null dialog and resetting an empty pointer both do
// nothing.
void closeAboutWindow()
{
    // Modal and deleted only by its own message otherwise; nothing is dispatched after shutdown.
    auto& dialog = licenceDialogSlot();
    delete dialog.getComponent();
    dialog = nullptr;

    // Moved out first, so that a close button pressed meanwhile finds no window.
    auto window = std::move (aboutWindowSlot());
    window.reset();
}

// Null while no window is open, and also during its destruction, since the slot is emptied first.
AboutWindow* getAboutWindow()
{
    return aboutWindowSlot().get();
}

juce::DialogWindow* getLicenceDialog()
{
    return licenceDialogSlot().getComponent();
}

// Returns at once, with the dialog still open: what follows its closing is done in the modal
// callback.
void showLicenceText (AboutView::AckRow& row)
{
    // Not DialogWindow::LaunchOptions: it sizes the window for the framework's own title bar
    // and then switches to the native one, which stretches the sheet.
    class LicenceDialog : public juce::DialogWindow
    {
    public:
        LicenceDialog (const juce::String& name, const juce::String& text)
            : juce::DialogWindow (name, Palette::surface(), true, false)
        {
            setUsingNativeTitleBar (true);
            setResizable (false, false);
            addToDesktop();
            nativeWindow::setTitle (*this, name);
            // The window takes the sheet's 560 by 460, so it has to be centred after this.
            setContentOwned (new LicenceSheet (name, text), true);
            centreWithSize (getWidth(), getHeight());
            setVisible (true);
        }

        // The same way out as the Done button, so the callback and the deletion follow however the
        // dialog is closed.
        void closeButtonPressed() override { exitModalState (0); }
    };

    // No owner is needed here: the last argument of enterModalState() has the dialog deleted when
    // its modal state ends.
    auto* dialog = new LicenceDialog (row.name, row.licenceText);
    // Closed, it hands the focus back to the About window: a window manager would pick the
    // window focused before it, and Alt+F4 would then close the program.
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([] (int)
    {
        // The About window may be gone by the time this runs, so it is looked up again rather than
        // captured.
        if (auto* about = getAboutWindow())
            about->toFront (true);
    }), true);
    // Remembered for closeAboutWindow(), which must delete a dialog that is still open.
    licenceDialogSlot() = dialog;
}

void toggleAutoUpdateCheck (AboutView::AutoUpdateRow& row)
{
    row.ticked = ! row.ticked;
    setAutomaticUpdateCheck (row.ticked);
    // Read back, so that the tick shows the setting as it now stands, even if the new value was
    // not kept.
    row.ticked = getAutomaticUpdateCheck();
    row.repaint();
}

} // namespace quenwick
