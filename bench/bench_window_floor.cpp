// The floor other benchmarks compare the program's window with: a bare JUCE window of the
// program's size with a native title bar and nothing but an opaque background. With --playhead
// it also moves a 1.5-pixel playhead across a strip the size of the program's waveform, on a
// 16 ms tick as the program's, a whole pixel at a time: when it has moved by a pixel, it repaints
// the two columns it leaves and the two it enters, nothing otherwise. It runs until it is sent
// SIGTERM. Needs a display. With --tooltips it also has the framework's tooltip window, as the
// program has, which polls the pointer while it exists. With --text-field it holds a text field
// where the program's sidebar has its search field, styled as that one. With --search-list TRACKS
// it also has, below that field where the program has its track list, a list box of the tracks of
// the benchmarks' library of that size (BenchLibrary.h), each row a title and a player, which
// every key filters anew, as plainly as a program can: each row's searchable text is lower-cased
// once, and a key scans every row's for the query.
//
//   bench_window_floor [--playhead] [--tooltips] [--text-field] [--search-list TRACKS] [--size W H]
//                      [--strip X Y W H] [--pixels-per-frame P]

#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "BenchLibrary.h"

namespace
{

int quitPipe[2] = { -1, -1 };

extern "C" void onQuitSignal (int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (quitPipe[1], &byte, 1);
}

struct Options
{
    bool playhead = false;
    bool textField = false;
    int listTracks = 0;
    int width = 1180, height = 760;
    juce::Rectangle<int> strip { 298, 84, 854, 538 }; // the program's waveform in a 1180 x 760 window
    double pixelsPerFrame = 0.5;
};

// The rows of the library, and those the field's text finds.
class SearchRows : public juce::ListBoxModel
{
public:
    explicit SearchRows (int tracks)
    {
        const auto document = quenwick::bench::makeLibrary (tracks, tracks * 10);
        for (const auto& track : document.tracks)
        {
            Row row { track.title, track.soloist, {}, {} };
            for (const auto* text : { &track.title, &track.soloist, &track.instrument })
                row.text += text->toLowerCase().toStdString() + '\n';
            for (const auto& lick : track.licks)
            {
                row.text += lick.name.toLowerCase().toStdString() + '\n';
                for (const auto& tag : lick.tags)
                    row.tags += tag.toLowerCase().toStdString() + '\n';
            }
            rows.push_back (std::move (row));
        }
        filter ({});
    }

    void filter (const juce::String& text)
    {
        const auto query = text.trim().toLowerCase().toStdString();
        auto tag = query;
        tag.erase (0, tag.find_first_not_of ('#') == std::string::npos ? tag.size() : tag.find_first_not_of ('#'));
        shown.clear();
        for (size_t i = 0; i < rows.size(); ++i)
            if (query.empty() || rows[i].text.find (query) != std::string::npos
                || (! tag.empty() && rows[i].tags.find (tag) != std::string::npos))
                shown.push_back (i);
    }

    int getNumRows() override { return (int) shown.size(); }

    void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool) override
    {
        if (! juce::isPositiveAndBelow (rowNumber, (int) shown.size()))
            return;
        const auto& row = rows[shown[(size_t) rowNumber]];
        g.setColour (juce::Colour (0xffe6edf3));
        g.setFont (juce::Font (12.0f));
        g.drawText (row.title, 10, 3, width - 20, height / 2 - 3, juce::Justification::centredLeft, true);
        g.setColour (juce::Colour (0xff9fb0c0));
        g.setFont (juce::Font (10.0f));
        g.drawText (row.soloist, 10, height / 2, width - 20, height / 2 - 3, juce::Justification::centredLeft, true);
    }

private:
    struct Row
    {
        juce::String title, soloist;
        std::string text, tags;
    };

    std::vector<Row> rows;
    std::vector<size_t> shown;
};

class Content : public juce::Component, private juce::Timer
{
public:
    explicit Content (const Options& o) : options (o)
    {
        setOpaque (true);
        if (options.playhead)
            startTimer (16);

        if (options.textField)
        {
            field.setMultiLine (false);
            field.setBorder ({ 0, 0, 0, 0 });
            field.setIndents (2, 0);
            field.setJustification (juce::Justification::centredLeft);
            field.setFont (juce::Font (11.0f));
            field.setEscapeAndReturnKeysConsumed (true);
            field.setTextToShowWhenEmpty ("Search", juce::Colour (0xff9fb0c0));
            field.onEscapeKey = [this] { field.setText ({}, true); field.giveAwayKeyboardFocus(); };
            field.setBounds (42, 45, 226, 22); // under the program's menu bar
            addAndMakeVisible (field);
        }

        if (options.listTracks > 0)
        {
            rows = std::make_unique<SearchRows> (options.listTracks);
            list.setModel (rows.get());
            list.setRowHeight (36);
            list.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff3b4754));
            list.setBounds (11, 78, 258, 480); // where the program's list is
            addAndMakeVisible (list);
            field.onTextChange = [this]
            {
                rows->filter (field.getText());
                list.updateContent();
                list.repaint();
            };
        }
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff3b4754));
        if (! options.playhead)
            return;

        // Centred on a pixel edge, the 1.5-pixel line covers the column on either side.
        g.setColour (juce::Colour (0xff9fb0c0));
        const auto s = options.strip.toFloat();
        const auto at = s.getX() + (float) shown;
        g.drawLine (at, s.getY(), at, s.getBottom(), 1.5f);
    }

private:
    juce::Rectangle<int> columnsAround (int at) const
    {
        return { options.strip.getX() + at - 1, options.strip.getY(), 2, options.strip.getHeight() };
    }

    void timerCallback() override
    {
        x = std::fmod (x + options.pixelsPerFrame, (double) options.strip.getWidth());
        const auto now = (int) std::lround (x);
        if (now == shown)
            return;
        repaint (columnsAround (shown));
        repaint (columnsAround (now));
        shown = now;
    }

    Options options;
    double x = 0.0;
    int shown = 0;
    juce::TextEditor field;
    std::unique_ptr<SearchRows> rows;
    juce::ListBox list;
};

class Window : public juce::DocumentWindow
{
public:
    explicit Window (const Options& options)
        : juce::DocumentWindow ("Floor", juce::Colour (0xff2e3841), juce::DocumentWindow::allButtons, false)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (new Content (options), false);
        setBounds (0, 0, options.width, options.height);
        addToDesktop();
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplicationBase::quit(); }
};

class FloorApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "bench_window_floor"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        Options options;
        const auto args = getCommandLineParameterArray();
        for (int i = 0; i < args.size(); ++i)
        {
            if (args[i] == "--playhead")
                options.playhead = true;
            else if (args[i] == "--tooltips")
                withTooltips = true;
            else if (args[i] == "--text-field")
                options.textField = true;
            else if (args[i] == "--search-list" && i + 1 < args.size())
            {
                options.textField = true;
                options.listTracks = args[++i].getIntValue();
            }
            else if (args[i] == "--size" && i + 2 < args.size())
            {
                options.width = args[++i].getIntValue();
                options.height = args[++i].getIntValue();
            }
            else if (args[i] == "--strip" && i + 4 < args.size())
            {
                const int x = args[++i].getIntValue(), y = args[++i].getIntValue();
                const int w = args[++i].getIntValue(), h = args[++i].getIntValue();
                options.strip = { x, y, w, h };
            }
            else if (args[i] == "--pixels-per-frame" && i + 1 < args.size())
                options.pixelsPerFrame = args[++i].getDoubleValue();
        }

        // SIGTERM ends it as a quit request, through the message loop, as it ends the program.
        if (::pipe (quitPipe) == 0)
        {
            struct sigaction action {};
            action.sa_handler = onQuitSignal;
            sigaction (SIGTERM, &action, nullptr);
            juce::LinuxEventLoop::registerFdCallback (quitPipe[0], [this] (int fd)
            {
                char byte = 0;
                [[maybe_unused]] const auto got = ::read (fd, &byte, 1);
                systemRequestedQuit();
            });
        }

        window = std::make_unique<Window> (options);
        if (withTooltips)
            tips = std::make_unique<juce::TooltipWindow> (nullptr, 700);
    }

    void shutdown() override
    {
        tips.reset();
        window.reset();
        if (quitPipe[0] >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (quitPipe[0]);
    }

private:
    std::unique_ptr<Window> window;
    std::unique_ptr<juce::TooltipWindow> tips;
    bool withTooltips = false;
};

} // namespace

START_JUCE_APPLICATION (FloorApplication)
