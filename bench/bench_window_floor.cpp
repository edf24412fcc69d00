// The floor other benchmarks compare the program's window with: a bare JUCE window of the
// program's size with a native title bar and nothing but an opaque background. With --playhead
// it also moves a 1.5-pixel playhead across a strip the size of the program's waveform, on a
// 16 ms tick as the program's, a whole pixel at a time: when it has moved by a pixel, it repaints
// the two columns it leaves and the two it enters, nothing otherwise. It runs until it is sent
// SIGTERM. Needs a display. With --tooltips it also has the framework's tooltip window, as the
// program has, which polls the pointer while it exists. With --text-field it holds a text field
// where the program's sidebar has its search field, styled as that one.
//
//   bench_window_floor [--playhead] [--tooltips] [--text-field] [--size W H] [--strip X Y W H] [--pixels-per-frame P]

#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include <juce_gui_basics/juce_gui_basics.h>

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
    int width = 1180, height = 760;
    juce::Rectangle<int> strip { 298, 84, 854, 538 }; // the program's waveform in a 1180 x 760 window
    double pixelsPerFrame = 0.5;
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
