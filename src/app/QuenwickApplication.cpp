#include "app/QuenwickApplication.h"

#include <cerrno>
#include <csignal>
#include <iostream>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "app/AboutWindow.h"
#include "app/CommandLine.h"
#include "app/InstanceHandoff.h"
#include "app/MainComponent.h"
#include "app/Updater.h"
#include "audio/AudioOutput.h"
#include "ui/Fonts.h"

namespace quenwick
{
namespace
{

InstanceHandoff* servedHandoff = nullptr;
std::vector<juce::String> startPaths;
int quitPipe[2] = { -1, -1 };

extern "C" void noteQuitSignal (int)
{
    // All a signal handler may do: a write, which wakes the message loop.
    const auto saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (quitPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

// The system asks a program to close with SIGTERM (and SIGHUP when its session ends): that is
// a quit request like any other, so the library and the window state are saved. The handler
// writes to a pipe that the message loop watches, so nothing polls for the signal.
class QuenwickApplication::QuitSignalWatcher
{
public:
    explicit QuitSignalWatcher (QuenwickApplication& a) : app (a)
    {
        if (quitPipe[0] < 0 && ::pipe2 (quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;

        juce::LinuxEventLoop::registerFdCallback (quitPipe[0], [this] (int fd)
        {
            char bytes[16];
            while (::read (fd, bytes, sizeof (bytes)) > 0) {}
            app.systemRequestedQuit();
        });
        watching = true;

        struct sigaction action {};
        action.sa_handler = noteQuitSignal;
        sigemptyset (&action.sa_mask);
        for (auto sig : { SIGTERM, SIGHUP })
            sigaction (sig, &action, nullptr);
    }

    ~QuitSignalWatcher()
    {
        if (watching)
            juce::LinuxEventLoop::unregisterFdCallback (quitPipe[0]);
    }

private:
    QuenwickApplication& app;
    bool watching = false;
};

void QuenwickApplication::setStartPaths (std::vector<juce::String> paths)
{
    startPaths = std::move (paths);
}

void QuenwickApplication::setInstanceHandoff (InstanceHandoff* handoff)
{
    servedHandoff = handoff;
}

QuenwickApplication::QuenwickApplication() = default;
QuenwickApplication::~QuenwickApplication() = default;

void QuenwickApplication::initialise (const juce::String&)
{
    // Without a display the framework knows no screen to place a window on.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cerr << "Quenwick needs a graphical display, and none could be opened (is DISPLAY set?)." << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }

    quitSignalWatcher = std::make_unique<QuitSignalWatcher> (*this);
    loadEmbeddedTypefaces();

    lookAndFeel = std::make_unique<QuenwickLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    tooltips = std::make_unique<HoverTooltips> (700);

    mainWindow = std::make_unique<MainWindow>();
    tooltips->watch (*mainWindow);

    // The theme of the library is known now.
    lookAndFeel->applyPalette();
    mainWindow->sendLookAndFeelChange();

    initUpdater();

    importPaths (std::exchange (startPaths, {}));

    if (servedHandoff != nullptr)
        servedHandoff->startServing ([this] (const std::vector<juce::String>& handedPaths)
        {
            if (! importPaths (existingPathsOf (juce::StringArray (handedPaths.data(), (int) handedPaths.size()), {})))
                return false;
            // Started again, the program is wanted in front.
            mainWindow->toFront (true);
            return true;
        });
}

void QuenwickApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    importPaths (existingPathsOf (splitCommandLine (commandLine), juce::File::getCurrentWorkingDirectory()));
}

bool QuenwickApplication::importPaths (const std::vector<juce::String>& paths)
{
    auto* content = mainWindow != nullptr ? mainWindow->getMainComponent() : nullptr;
    if (content == nullptr)
        return false;

    if (! paths.empty())
        content->getModel().importFiles (paths, {}, {});
    return true;
}

void QuenwickApplication::shutdown()
{
    // No more hand-offs: nothing could take them from here on.
    if (servedHandoff != nullptr)
        servedHandoff->stop();

    if (mainWindow != nullptr)
        if (auto* content = mainWindow->getMainComponent())
            content->getModel().saveNow();

    mainWindow.reset();
    tooltips.reset();
    cleanupUpdater();
    getAudioOutput().close();
    closeAboutWindow();
    releaseEmbeddedTypefaces();

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel.reset();
    quitSignalWatcher.reset();
}

} // namespace quenwick
