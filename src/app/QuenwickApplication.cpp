#include "app/QuenwickApplication.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <mutex>
#include <thread>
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
std::shared_future<void> libraryRead;
int quitPipe[2] = { -1, -1 };

extern "C" void noteQuitSignal (int signalNumber)
{
    // All a signal handler may do: a write, which wakes the watching thread.
    const auto saved = errno;
    const auto byte = (char) signalNumber;
    [[maybe_unused]] const auto written = ::write (quitPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

// The system asks a program to close with SIGTERM (and SIGHUP when its session ends): that is
// a quit request like any other, so the library and the window state are saved. A thread of its
// own waits for the signal, so that it is heard whatever the message thread is doing: it asks
// the message thread to quit, and when the program has not ended within a bound, ends it
// itself. Nothing saved is lost then: every file the program keeps is replaced whole, so a write
// cut short leaves the one before it, and the library's save at the quit, once begun, is let
// finish.
class QuenwickApplication::QuitSignalWatcher
{
public:
    // How long the program has to end after the signal; a save of the library running then is
    // waited for up to the second bound.
    static constexpr auto toEnd = std::chrono::milliseconds (1500);
    static constexpr auto toSave = std::chrono::milliseconds (20000);

    QuitSignalWatcher()
    {
        if (::pipe2 (quitPipe, O_CLOEXEC) != 0)
            return;

        // The handler must never block; the thread does, on its end.
        ::fcntl (quitPipe[1], F_SETFL, ::fcntl (quitPipe[1], F_GETFL) | O_NONBLOCK);
        thread = std::thread ([this] { run(); });

        struct sigaction action {};
        action.sa_handler = noteQuitSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset (&action.sa_mask);
        for (auto sig : { SIGTERM, SIGHUP })
            sigaction (sig, &action, nullptr);
    }

    ~QuitSignalWatcher()
    {
        if (! thread.joinable())
            return;

        // From here on a signal ends the program at once: there is nothing left to save.
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset (&action.sa_mask);
        for (auto sig : { SIGTERM, SIGHUP })
            sigaction (sig, &action, nullptr);

        {
            const std::lock_guard lock (mutex);
            stage = Stage::done;
        }
        changed.notify_all();
        const char stop = 0;
        [[maybe_unused]] const auto written = ::write (quitPipe[1], &stop, 1);
        thread.join();

        for (auto& fd : quitPipe)
            ::close (std::exchange (fd, -1));
    }

    // The message thread's steps through shutdown, which the watcher waits for.
    void quitting() { advance (Stage::quitting); }
    void saved()    { advance (Stage::saved); }

private:
    enum class Stage { running, quitting, saved, done };

    void advance (Stage next)
    {
        {
            const std::lock_guard lock (mutex);
            stage = std::max (stage, next);
        }
        changed.notify_all();
    }

    Stage waitFor (std::chrono::milliseconds timeout, Stage atLeast)
    {
        std::unique_lock lock (mutex);
        changed.wait_for (lock, timeout, [&] { return stage >= atLeast; });
        return stage;
    }

    void run()
    {
        char signalNumber = 0;

        for (;;)
        {
            const auto got = ::read (quitPipe[0], &signalNumber, 1);
            if (got == 1)
                break;
            if (got < 0 && errno == EINTR)
                continue;
            return;
        }

        if (signalNumber == 0)
            return; // stopped by the destructor

        juce::MessageManager::callAsync ([]
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });

        auto reached = waitFor (toEnd, Stage::done);

        // Shutdown is saving the library: that save holds the latest edits, so it is let finish.
        // A save that ended late leaves only quick steps: they get their own short time, so a
        // program that saved on a busy machine still ends as it should rather than killed. A save
        // done within the bound gets none: the steps after it may be waiting on a display that
        // no longer answers, and the bound holds then too.
        if (reached == Stage::quitting)
        {
            reached = waitFor (toSave, Stage::saved);
            if (reached == Stage::saved)
                reached = waitFor (toEnd, Stage::done);
        }

        if (reached != Stage::done)
            ::_exit (128 + signalNumber);
    }

    std::mutex mutex;
    std::condition_variable changed;
    Stage stage = Stage::running;
    std::thread thread;
};

void QuenwickApplication::setStartPaths (std::vector<juce::String> paths)
{
    startPaths = std::move (paths);
}

void QuenwickApplication::setInstanceHandoff (InstanceHandoff* handoff)
{
    servedHandoff = handoff;
}

void QuenwickApplication::setLibraryRead (std::shared_future<void> read)
{
    libraryRead = std::move (read);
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

    quitSignalWatcher = std::make_unique<QuitSignalWatcher>();
    loadEmbeddedTypefaces();

    lookAndFeel = std::make_unique<QuenwickLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    tooltips = std::make_unique<HoverTooltips> (700);

    mainWindow = std::make_unique<MainWindow> (std::exchange (libraryRead, {}));
    mainWindow->onContentInstalled = [this] { importPaths (std::exchange (pathsAwaitingLibrary, {})); };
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
    if (mainWindow == nullptr)
        return false;

    auto* content = mainWindow->getMainComponent();
    if (content == nullptr)
    {
        pathsAwaitingLibrary.insert (pathsAwaitingLibrary.end(), paths.begin(), paths.end());
        return true;
    }

    if (! paths.empty())
        content->getModel().importFiles (paths, {}, {});
    return true;
}

void QuenwickApplication::shutdown()
{
    // No more hand-offs: nothing could take them from here on.
    if (servedHandoff != nullptr)
        servedHandoff->stop();

    if (quitSignalWatcher != nullptr)
        quitSignalWatcher->quitting();

    if (mainWindow != nullptr)
        if (auto* content = mainWindow->getMainComponent())
            content->getModel().saveNow();

    if (quitSignalWatcher != nullptr)
        quitSignalWatcher->saved();

    mainWindow.reset();
    tooltips.reset();
    cleanupUpdater();
    juce::SharedResourcePointer<AudioOutput>()->close();
    closeAboutWindow();
    releaseEmbeddedTypefaces();

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel.reset();
    quitSignalWatcher.reset();
}

} // namespace quenwick
