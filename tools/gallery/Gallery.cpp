// Renders every piece of the UI kit to PNG files in both themes, for a person to look at:
//     quenwick_gallery [output folder]     (default: ./gallery)
// The popup menu and the alert box are real windows, so they need an X display (run it
// under xvfb-run where there is none); everything else is painted into images.

#include <functional>
#include <iostream>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/DropOverlay.h"
#include "ui/FlatWidgets.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Menus.h"
#include "ui/Palette.h"
#include "ui/QuenwickLookAndFeel.h"
#include "ui/UiDrawing.h"

namespace quenwick
{
namespace
{

// Captions indexed by icon id, so the order must follow IconId. A name too many does not compile,
// but a name too few leaves a null pointer at the end.
const char* const iconNames[IconId::count] = {
    "play", "pause", "stop", "back", "forward", "reset", "notes", "keyboard", "eye", "eyeFilled",
    "warning", "search", "zoomIn", "zoomOut", "clear", "remove", "addFiles", "sort", "chevronRight",
    "chevronDown", "newGroup", "loop", "volumeLow", "volumeHigh", "slow", "fast", "video", "link"
};

// Part of every file name, so that the images of one theme do not replace those of the other. It
// reads the current mode, which must be set before anything is rendered.
juce::String themeName()
{
    return isDarkMode() ? "dark" : "light";
}

// A sheet of labelled cells laid out in rows, painted on the window background.
class Sheet
{
public:
    // The graphics context draws into the image, so image has to be constructed first. The order
    // of the member declarations decides this, not the order written here.
    Sheet (int widthToUse, int heightToUse) : image (juce::Image::ARGB, widthToUse, heightToUse, true), g (image)
    {
        g.fillAll (Palette::windowBackground());
    }

    // Closes the row in progress and puts the text on a line of its own: 20 px of text and 6 px of
    // space give the 26 px step. The next cell starts at the left margin.
    void heading (const juce::String& text)
    {
        newRow();
        g.setColour (Palette::ink());
        g.setFont (getUiFont (13.0f, FontStyle::bold));
        g.drawText (text, 16, y, image.getWidth() - 32, 20, juce::Justification::centredLeft);
        y += 26;
    }

    // Paints one cell of the given size with a caption under it.
    void cell (int w, int h, const juce::String& caption, const std::function<void (juce::Graphics&)>& paint)
    {
        // Starts a new row when the cell would reach into the 16 px right margin. On a 900 px
        // sheet 80 px cells start at 16, 120, 224 and so on; the eighth ends at 824, while a ninth
        // would end at 928, past the limit of 884, and wraps.
        if (x + w > image.getWidth() - 16)
            newRow();

        {
            // Restores origin and clip at the end of the block. Without it the caption and all
            // later cells would be shifted and cut off.
            juce::Graphics::ScopedSaveState state (g);
            // Lets paint draw from 0, 0. The clip below is given relative to this new origin, so
            // the two lines cannot change places.
            g.setOrigin (x, y);
            g.reduceClipRegion (0, 0, w, h);
            paint (g);
        }

        g.setColour (Palette::mutedInk());
        g.setFont (getUiFont (9.0f));
        // The caption may be 8 px wider than the cell on each side. As cells lie 24 px apart,
        // neighbouring captions still keep 8 px between them.
        g.drawText (caption, x - 8, y + h + 2, w + 16, 12, juce::Justification::centredTop, true);
        x += w + 24;
        // The tallest cell decides the height of the row. The extra 18 px hold the 2 px gap, the
        // 12 px caption and 4 px to spare.
        rowHeight = juce::jmax (rowHeight, h + 18);
    }

    // Paints a component straight into the sheet, without a window or a parent. Its size must be
    // set before the call, because the cell takes its dimensions from it.
    void component (juce::Component& c, const juce::String& caption)
    {
        cell (c.getWidth(), c.getHeight(), caption, [&] (juce::Graphics& cg) { c.paintEntireComponent (cg, true); });
    }

    void newRow()
    {
        // A row without cells has height 0 and adds no space, so a heading directly after another
        // call of newRow leaves no gap. A row of 32 px cells has height 50 and moves y down by 60.
        if (rowHeight > 0)
            y += rowHeight + 10;
        x = 16;
        rowHeight = 0;
    }

    // Must be declared before g, which is constructed on it. The size is fixed, so anything
    // painted past an edge is lost.
    juce::Image image;

private:
    juce::Graphics g;
    // The top left corner of the next cell and the height of the current row so far.
    int x = 16, y = 16, rowHeight = 0;
};

// Renders the sheets for the current theme and writes all images, including those from
// OnScreenShots. It also keeps the tally from which the application takes its summary and exit
// code.
class Gallery
{
public:
    explicit Gallery (juce::File folder) : output (std::move (folder)) {}

    bool writeImage (const juce::Image& image, const juce::String& name)
    {
        const auto file = output.getChildFile (name + ".png");
        // FileOutputStream appends to a file that exists, so without this a second run would put
        // the new PNG data behind the old.
        file.deleteFile();
        juce::FileOutputStream stream (file);

        // The open check comes first, so nothing is written to a stream that failed to open. A
        // failure is remembered in failed and the remaining images are still tried.
        if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
        {
            std::cerr << "Could not write " << file.getFullPathName() << std::endl;
            failed = true;
            return false;
        }

        std::cout << file.getFullPathName() << std::endl;
        ++written;
        return true;
    }

    // Set the dark mode flag and apply the palette before calling this. A second call in the same
    // mode overwrites the images of the first.
    void renderStill (QuenwickLookAndFeel& lookAndFeel)
    {
        renderPalette();
        renderIcons();
        renderWidgets (lookAndFeel);
        renderMenus (lookAndFeel);
        renderDropOverlay();
    }

    juce::File output;
    bool failed = false;
    int written = 0;

private:
    void renderPalette()
    {
        Sheet sheet (900, 700);

        sheet.heading ("Colour roles (" + themeName() + ")");
        // The colours are read when the table is built, so it holds those of the theme in force at
        // this moment.
        const std::pair<const char*, juce::Colour> roles[] = {
            { "windowBackground", Palette::windowBackground() }, { "surface", Palette::surface() },
            { "hover", Palette::hover() }, { "pressed", Palette::pressed() }, { "active", Palette::active() },
            { "border", Palette::border() }, { "ink", Palette::ink() }, { "mutedInk", Palette::mutedInk() },
            { "strongFill", Palette::strongFill() }, { "noLabel", Palette::noLabel() },
            { "noLabelInk", Palette::noLabelInk() }, { "heat", Palette::heat() }, { "lightInk", Palette::lightInk() },
        };

        for (const auto& [name, colour] : roles)
            sheet.cell (80, 32, name, [c = colour] (juce::Graphics& g) { drawPanelBackground (g, { 0, 0, 80, 32 }, c, 6.0f); });

        sheet.heading ("Colour labels: fill, text tint, tag, contrasting ink and muted text on the fill");
        // Label 0 is the case without a label, so the loop includes numColourLabels and draws one
        // cell more than there are colours.
        for (int label = 0; label <= numColourLabels; ++label)
        {
            // The upper 22 px show ink and muted text on the label's fill. Below them the tag icon
            // and the tinted text stand on the window background, where they have to be readable
            // as well.
            sheet.cell (80, 44, label == 0 ? juce::String ("none") : labelName (label), [label] (juce::Graphics& g)
            {
                const auto fill = labelFillColour (label);
                g.setColour (fill);
                g.fillRoundedRectangle (0, 0, 80, 22, 4.0f);
                g.setFont (getUiFont (10.0f, FontStyle::medium));
                g.setColour (contrastingInk (fill));
                g.drawText ("Ink", 4, 0, 36, 22, juce::Justification::centredLeft);
                g.setColour (mutedTextColourOn (fill));
                g.drawText ("Muted", 36, 0, 42, 22, juce::Justification::centredRight);
                drawTintedLabelIcon (g, 2.0f, 27.0f, label);
                g.setColour (labelTextColour (label));
                g.drawText ("Tinted", 18, 24, 60, 16, juce::Justification::centredLeft);
            });
        }

        sheet.heading ("Equaliser bands and heat");
        for (int band = 1; band <= 5; ++band)
            sheet.cell (48, 24, "band " + juce::String (band), [band] (juce::Graphics& g) { g.fillAll (eqBandColour (band)); });
        // The upper half of each cell shows heatFill and the lower half heatColour for the same
        // value, so the two scales can be compared.
        for (double s : { 0.0, 0.25, 0.5, 0.75, 1.0 })
            sheet.cell (48, 24, "heat " + juce::String (s), [s] (juce::Graphics& g)
            {
                g.setColour (heatFill (s));
                g.fillRect (0, 0, 48, 12);
                g.setColour (heatColour (s));
                g.fillRect (0, 12, 48, 12);
            });

        sheet.heading ("Logo");
        sheet.cell (200, 159, "makeLogoDrawable", [] (juce::Graphics& g)
        {
            // If no logo can be made the cell stays empty above its caption, and the sheet is
            // still written.
            if (auto logo = makeLogoDrawable())
                logo->drawWithin (g, { 0, 0, 200, 159 }, juce::RectanglePlacement::centred, 1.0f);
        });

        writeImage (sheet.image, "palette-" + themeName());
    }

    void renderIcons()
    {
        Sheet sheet (900, 420);

        for (float size : { 24.0f, 48.0f })
        {
            sheet.heading ("Icons at " + juce::String ((int) size) + " px");
            // Runs over all ids, so a new icon shows up here by itself as long as iconNames has an
            // entry for it.
            for (int icon = 0; icon < IconId::count; ++icon)
                sheet.cell ((int) size, (int) size, iconNames[icon], [icon, size] (juce::Graphics& g)
                {
                    drawIcon (g, icon, { 0, 0, size, size }, Palette::ink());
                });
        }

        sheet.heading ("Stroke scale 1.25 (transport) and 1.4 (drop overlay)");
        for (int icon : { IconId::back, IconId::forward, IconId::reset, IconId::loop, IconId::addFiles })
        {
            sheet.cell (32, 32, juce::String (iconNames[icon]) + " 1.25", [icon] (juce::Graphics& g) { drawIcon (g, icon, { 0, 0, 32, 32 }, Palette::ink(), 1.25f); });
            sheet.cell (32, 32, juce::String (iconNames[icon]) + " 1.4", [icon] (juce::Graphics& g) { drawIcon (g, icon, { 0, 0, 32, 32 }, Palette::ink(), 1.4f); });
        }

        writeImage (sheet.image, "icons-" + themeName());
    }

    // Shows each widget in its states by setting the public state fields directly, so no mouse or
    // focus events are needed. The widgets are local objects that live only until they are
    // painted.
    void renderWidgets (QuenwickLookAndFeel& lookAndFeel)
    {
        Sheet sheet (900, 760);

        sheet.heading ("SmallButton: idle, hovered, active, pressed, rotated");
        for (int state = 0; state < 5; ++state)
        {
            SmallButton b ("Reset view");
            // The rotated button swaps its proportions: 28 px wide and 90 px high, to hold text
            // turned by -90 degrees. The other states use the ideal width at a height of 26.
            b.setSize (state == 4 ? 28 : b.getIdealWidth(), state == 4 ? 90 : 26);
            b.isHovered = state == 1;
            b.isActive = state == 2;
            b.isPressed = state == 3;
            b.textAngleDegrees = state == 4 ? -90.0f : 0.0f;
            // The captions are picked by state, so their order must match the comparisons above.
            sheet.component (b, juce::StringArray ({ "idle", "hovered", "active", "pressed", "-90 degrees" })[state]);
        }

        sheet.heading ("PillButton: idle, active, muted, hovered");
        for (int state = 0; state < 4; ++state)
        {
            PillButton b ("MONO");
            b.setSize (b.getIdealWidth(), 22);
            b.isActive = state == 1;
            b.isMuted = state == 2;
            b.isHovered = state == 3;
            sheet.component (b, juce::StringArray ({ "idle", "active", "muted", "hovered" })[state]);
        }

        sheet.heading ("Transport: letter circles, icon circles, caption, custom fill, pressed");
        {
            TransportLetterCircle a ("A"), b ("B");
            b.isActive = true;
            sheet.component (a, "A");
            sheet.component (b, "B active");

            TransportCircle play (IconId::play, 44, 20.0f), pause (IconId::pause, 44, 20.0f), slow (IconId::slow, 44, 18.0f);
            TransportCircle custom (IconId::play, 44, 20.0f), pressed (IconId::stop, 44, 20.0f);
            slow.caption = "50%";
            custom.customFill = labelFillColour (6);
            // The icon colour is derived from the same label colour as the fill, so it keeps its
            // contrast if the label is changed.
            custom.customIconColour = contrastingInk (labelFillColour (6));
            pressed.isPressed = true;
            sheet.component (play, "play");
            sheet.component (pause, "pause");
            sheet.component (slow, "caption");
            sheet.component (custom, "custom fill");
            sheet.component (pressed, "pressed");
        }

        sheet.heading ("IconButton: idle, hovered, pressed, custom colour");
        for (int state = 0; state < 4; ++state)
        {
            IconButton b (IconId::search, 18.0f);
            b.setSize (26, 26);
            b.isHovered = state == 1;
            b.isPressed = state == 2;
            // The other states leave customColour alone and so show the default.
            if (state == 3)
                b.customColour = labelTextColour (1);
            sheet.component (b, juce::StringArray ({ "idle", "hovered", "pressed", "custom" })[state]);
        }

        sheet.heading ("LineSlider at 0, 0.35, 1, custom colours; InkLabel");
        for (double v : { 0.0, 0.35, 1.0 })
        {
            LineSlider s (0.0, 1.0);
            s.setSize (140, 20);
            s.setValue (v, false);
            sheet.component (s, juce::String (v));
        }
        {
            LineSlider s (0.25, 2.0);
            s.setSize (140, 20);
            s.setValue (1.0, false);
            s.customFill = heatColour (1.0);
            s.customThumb = Palette::noLabel();
            sheet.component (s, "custom");

            InkLabel plain ("Track title", 13.0f, FontStyle::bold), muted ("Soloist - Instrument", 10.0f, FontStyle::regular);
            InkLabel tinted ("Tinted label", 11.0f, FontStyle::medium), cut ("A very long line that does not fit", 11.0f, FontStyle::regular);
            muted.isMuted = true;
            tinted.customColour = labelTextColour (4);
            // Each label gets the width of its text plus 2 px, but at most 160. Text wider than
            // 158 px is therefore cut short, which the last label is there to show.
            for (auto* l : { &plain, &muted, &tinted, &cut })
                l->setSize (juce::jmin (160, l->getTextWidth() + 2), 20);
            sheet.component (plain, "bold 13");
            sheet.component (muted, "muted");
            sheet.component (tinted, "custom colour");
            sheet.component (cut, "ellipsis");
        }

        sheet.heading ("Progress bars at 0, 0.35 and 1; text heights");
        for (double p : { 0.0, 0.35, 1.0 })
            sheet.cell (200, 6, juce::String (p), [p] (juce::Graphics& g) { drawProgressBar (g, { 0, 0, 200, 6 }, p, 3.0f); });

        sheet.heading ("Stock widgets with the look and feel");
        {
            juce::TextButton normal ("Cancel"), on ("Save"), disabled ("Disabled");
            // Switches the button to its on look without telling any listeners.
            on.setToggleState (true, juce::dontSendNotification);
            disabled.setEnabled (false);
            juce::TextEditor editor;
            editor.setText ("Some text in an editor");
            juce::Label label ({}, "A label in the UI font");
            juce::ToggleButton toggle ("A toggle");
            toggle.setToggleState (true, juce::dontSendNotification);
            juce::ScrollBar bar (true);
            bar.setRangeLimits (0.0, 100.0);
            // The arguments are a start and a length, so the thumb covers 20 to 50 of the range 0
            // to 100.
            bar.setCurrentRange (20.0, 30.0);

            // Holds plain pointers to the widgets above, which stay alive until the end of this
            // block.
            std::vector<std::pair<juce::Component*, juce::String>> items {
                { &normal, "TextButton" }, { &on, "on" }, { &disabled, "disabled" }, { &editor, "TextEditor" },
                { &label, "Label" }, { &toggle, "ToggleButton" }, { &bar, "ScrollBar" }
            };

            for (auto& [c, caption] : items)
            {
                c->setLookAndFeel (&lookAndFeel);
                // The editor is 180 px wide, the label 170 and the others 96, all 26 high. The
                // scroll bar is upright, at 8 by 80.
                c->setSize (c == &editor ? 180 : c == &label ? 170 : c == &bar ? 8 : 96, c == &bar ? 80 : 26);
                sheet.component (*c, caption);
                // Detaches the widget again, so that none refers to the look and feel once it is
                // destroyed.
                c->setLookAndFeel (nullptr);
            }

            // Calls the drawing method directly, so no tooltip window has to be opened.
            sheet.cell (130, 22, "tooltip", [&] (juce::Graphics& g) { lookAndFeel.drawTooltip (g, "Loop the selection", 130, 22); });
        }

        writeImage (sheet.image, "widgets-" + themeName());
    }

    void renderMenus (QuenwickLookAndFeel& lookAndFeel)
    {
        Sheet sheet (900, 360);

        sheet.heading ("Swatch rows: no label, label 3 with the mouse over 5, a default colour");
        {
            // Passes the current label, an optional default colour and a callback. The callback
            // can be null here because the rows are only painted and never clicked.
            Menus::SwatchRow none (0, std::nullopt, nullptr), three (3, std::nullopt, nullptr), withDefault (0, noLabelColour(), nullptr);
            for (auto* row : { &none, &three, &withDefault })
                row->setSize (218, 26);
            // Stands in for the mouse, which never moves over a row that is only painted.
            three.hoverIndex = 5;
            sheet.component (none, "current 0");
            sheet.component (three, "current 3, hover 5");
            sheet.component (withDefault, "default colour");
        }

        sheet.heading ("A menu drawn item by item: normal, highlighted, ticked, inactive, submenu, shortcut");
        sheet.cell (240, 190, "menu items", [&] (juce::Graphics& g)
        {
            lookAndFeel.drawPopupMenuBackground (g, 240, 190);
            // The flags are in the order in which drawPopupMenuItem takes them.
            struct Row
            {
                const char* text;
                bool separator, active, highlighted, ticked, sub;
                const char* shortcut;
            };
            // The "Save Selection" row is inactive and highlighted at once, to show what a
            // disabled item looks like under the mouse.
            const Row rows[] = {
                { "Play", false, true, false, false, false, "Space" },
                { "Rename...", false, true, true, false, false, "" },
                { "Sort by title", false, true, false, true, false, "" },
                { "Save Selection as New Track...", false, false, true, false, false, "" },
                { "", true, true, false, false, false, "" },
                { "Move to Group", false, true, false, false, true, "" },
                { "Delete", false, true, false, false, false, "Del" },
            };
            int top = 4;
            for (const auto& r : rows)
            {
                // A separator takes 7 px and an item 22. From the start at 4, six items and one
                // separator bring top to 4 + 6 * 22 + 7 = 143.
                const auto h = r.separator ? 7 : 22;
                // The two null pointers mean no icon and no text colour of its own for the item.
                lookAndFeel.drawPopupMenuItem (g, { 0, top, 240, h }, r.separator, r.active, r.highlighted, r.ticked, r.sub,
                                               r.text, r.shortcut, nullptr, nullptr);
                top += h;
            }
            Menus::SwatchRow row (2, std::nullopt, nullptr);
            row.setSize (218, 26);
            juce::Graphics::ScopedSaveState state (g);
            // The 218 px row is centred in the 240 px menu by 11 px on each side. It starts at y =
            // 145 and ends at 171, inside the 190 px background.
            g.setOrigin (11, top + 2);
            row.paintEntireComponent (g, true);
        });

        writeImage (sheet.image, "menus-" + themeName());
    }

    void renderDropOverlay()
    {
        // One and several items, since the caption changes between singular and plural. The count
        // is also in the file name, so the two images do not replace each other.
        for (int count : { 1, 3 })
        {
            // Made to fit one cell: 608 px and two margins of 16 give 640. The cell ends at 404
            // and its caption at 418, just inside the 420.
            Sheet window (640, 420);
            window.cell (608, 388, "drop overlay, " + juce::String (count) + (count == 1 ? " item" : " items"), [count] (juce::Graphics& g)
            {
                // A stand-in for the window below, dimmed by the overlay.
                drawPanelBackground (g, { 0, 0, 200, 388 }, Palette::surface(), 0.0f);
                drawPanelBackground (g, { 210, 10, 390, 120 }, Palette::surface(), 6.0f);
                g.setColour (Palette::ink());
                g.setFont (getUiFont (14.0f, FontStyle::bold));
                g.drawText ("Library", 12, 8, 180, 20, juce::Justification::centredLeft);

                // Created while painting, over the shapes drawn before it, so the image shows how
                // it dims them. Size and count are set before it is painted.
                DropOverlay overlay;
                overlay.setSize (608, 388);
                overlay.show (count);
                overlay.paintEntireComponent (g, true);
            });
            writeImage (window.image, "drop-overlay-" + juce::String (count) + "-" + themeName());
        }
    }
};

// The real windows: a popup menu with a swatch row and an alert box, snapshotted once shown.
class OnScreenShots : private juce::Timer
{
public:
    // Opens a window of its own and starts the timer that does the rest. done is called from
    // inside that timer callback, so it must not destroy this object directly.
    OnScreenShots (Gallery& g, std::function<void()> done) : gallery (g), onDone (std::move (done))
    {
        window.setSize (480, 360);
        window.setWantsKeyboardFocus (true);
        // The component needs a desktop window before it can be shown or take the keyboard focus.
        // The focus may arrive later, which is why the timer waits for it.
        window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        window.setTopLeftPosition (40, 40);
        window.setVisible (true);
        window.toFront (true);
        window.grabKeyboardFocus();
        startTimer (50);
    }

private:
    // Runs every 50 ms and moves through three steps: 0 waits for the focus and opens the menu, 1
    // takes its picture, 2 takes that of the alert box. Returning between the steps lets the
    // message loop handle the window events that each step waits for.
    void timerCallback() override
    {
        ++ticks;

        if (step == 0)
        {
            // Waits for the focus for up to 100 ticks, about 5 seconds, and then carries on
            // without it, so a display that gives no focus cannot hang the run.
            if (! window.hasKeyboardFocus (true) && ticks < 100)
                return;
            openMenu();
            step = 1;
            // Each step counts its waiting time from 0.
            ticks = 0;
            return;
        }

        // Give the menu time to appear and to highlight the item under the pointer.
        if (step == 1 && ticks >= 8)
        {
            if (auto* menuWindow = findMenuWindow())
                gallery.writeImage (onBackground (menuWindow->createComponentSnapshot (menuWindow->getLocalBounds())), "menu-" + themeName());
            else
                fail ("the popup menu did not appear");

            // The menu goes away through the message loop, so step 2 lets two ticks pass before it
            // builds the alert box.
            juce::PopupMenu::dismissAllActiveMenus();
            step = 2;
            ticks = 0;
            return;
        }

        if (step == 2 && ticks >= 2)
        {
            // Used only for its snapshot and never run as a dialog, so nobody has to press a
            // button. It disappears at the end of this block.
            juce::AlertWindow alert ("Delete this note?", "The note and its tags are removed. This can be undone.",
                                     juce::MessageBoxIconType::WarningIcon);
            alert.addButton ("Cancel", 0);
            alert.addButton ("Delete", 1);
            // Set after the buttons, since adding them lays the box out again. The width becomes
            // 360 and the height stays as laid out.
            alert.setSize (360, alert.getHeight());
            gallery.writeImage (onBackground (alert.createComponentSnapshot (alert.getLocalBounds())), "alert-" + themeName());
            // Comes before onDone so that no further tick can repeat this step while this object
            // waits to be deleted.
            stopTimer();
            onDone();
        }
    }

    // Builds a menu with a ticked, a disabled and a submenu item. The ids are not 0, because JUCE
    // uses 0 for a menu closed without a choice.
    void openMenu()
    {
        juce::PopupMenu menu;
        menu.addItem (2, "Play");
        menu.addItem (3, "Rename...");
        menu.addItem (4, "Sort by title", true, true);
        menu.addItem (5, "Save Selection as New Track...", false);
        menu.addSeparator();
        juce::PopupMenu sub;
        sub.addItem (10, "New Group...");
        menu.addSubMenu ("Move to Group", sub);
        Menus::addSwatchRow (menu, 3, std::nullopt, [] (int) {});
        menu.addItem (6, "Delete");

        const juce::Point<int> at (window.getScreenX() + 60, window.getScreenY() + 40);
        // Returns at once, so the timer keeps running while the menu is open. The 1 by 1 target
        // area places the menu at a point inside the window.
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ at.x, at.y, 1, 1 }));
        // The pointer over "Rename..." highlights it.
        juce::Desktop::setMousePosition (at + juce::Point<int> (40, 36));
    }

    // Takes the last visible desktop component that is not our own window as the menu. This works
    // only while no other window of the program is showing.
    juce::Component* findMenuWindow() const
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* c = desktop.getComponent (i); c != &window && c->isShowing())
                return c;

        return nullptr;
    }

    // Puts the snapshot on the window background with a 16 px margin on each side, so transparent
    // edges show up as they would in the program. A 200 by 100 snapshot gives a 232 by 132 image.
    static juce::Image onBackground (const juce::Image& snapshot)
    {
        juce::Image image (juce::Image::ARGB, snapshot.getWidth() + 32, snapshot.getHeight() + 32, true);
        juce::Graphics g (image);
        g.fillAll (Palette::windowBackground());
        g.drawImageAt (snapshot, 16, 16);
        return image;
    }

    void fail (const juce::String& why)
    {
        std::cerr << why << std::endl;
        gallery.failed = true;
    }

    // Only referred to, so the Gallery must outlive this object.
    Gallery& gallery;
    std::function<void()> onDone;
    juce::Component window;
    int step = 0, ticks = 0;
};

// Runs the whole gallery: the painted sheets for light and dark at once in initialise, then the
// real windows for light and dark one after the other through the message loop, then the summary
// and exit code in finish.
class GalleryApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override    { return "Quenwick UI gallery"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override          { return true; }

    void initialise (const juce::String& commandLine) override
    {
        // The whole command line is one argument, so a folder name with spaces works with or
        // without quotes.
        const auto argument = commandLine.unquoted().trim();
        // A relative name is resolved against the working directory. For an absolute path
        // getChildFile returns that path itself.
        const auto folder = argument.isEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile ("gallery")
                                               : juce::File::getCurrentWorkingDirectory().getChildFile (argument);

        if (! folder.createDirectory())
        {
            std::cerr << "Could not create " << folder.getFullPathName() << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;
        }

        gallery = std::make_unique<Gallery> (folder);
        // The typefaces are loaded before the look and feel is built and before any text is drawn.
        // shutdown releases them last.
        loadEmbeddedTypefaces();
        lookAndFeel = std::make_unique<QuenwickLookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

        for (bool dark : { false, true })
        {
            setDarkModeFlag (dark);
            // The palette has to be applied again after each change of the flag, so that the look
            // and feel takes over the colours of the new theme.
            lookAndFeel->applyPalette();
            gallery->renderStill (*lookAndFeel);
        }

        // The painted sheets are already on disk here and stay there. The run still counts as
        // failed, since the images of the real windows are absent.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            std::cerr << "No display: the popup menu and the alert box need one (try xvfb-run)." << std::endl;
            gallery->failed = true;
            finish();
            return;
        }

        shootTheme (false);
    }

    // Takes things down in order of use: shots refers to the gallery, and the look and feel must
    // stop being the default before it is destroyed.
    void shutdown() override
    {
        shots.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        lookAndFeel.reset();
        gallery.reset();
        releaseEmbeddedTypefaces();
    }

    void systemRequestedQuit() override { quit(); }

private:
    // Starts the window pictures for one theme and returns at once. The light round starts the
    // dark one when it is done, and the dark one ends the program.
    void shootTheme (bool dark)
    {
        setDarkModeFlag (dark);
        lookAndFeel->applyPalette();
        shots = std::make_unique<OnScreenShots> (*gallery, [this, dark]
        {
            // onDone runs inside the timer callback of the object that shots owns. Deferring the
            // reset to the message loop keeps that object alive until its callback has returned.
            juce::MessageManager::callAsync ([this, dark]
            {
                // Closes the old window before the next round opens its own; otherwise
                // findMenuWindow could mistake it for the menu.
                shots.reset();
                if (dark)
                    finish();
                else
                    shootTheme (true);
            });
        });
    }

    // Needs the gallery to exist, which holds on both paths that lead here. The return value is
    // set before quit, and a single failed image is enough to make it 1.
    void finish()
    {
        std::cout << gallery->written << " images in " << gallery->output.getFullPathName() << std::endl;
        setApplicationReturnValue (gallery->failed ? 1 : 0);
        quit();
    }

    std::unique_ptr<Gallery> gallery;
    std::unique_ptr<QuenwickLookAndFeel> lookAndFeel;
    std::unique_ptr<OnScreenShots> shots;
};

} // namespace
} // namespace quenwick

// Creates the program's main function, so it has to stand outside the namespaces.
START_JUCE_APPLICATION (quenwick::GalleryApplication)
