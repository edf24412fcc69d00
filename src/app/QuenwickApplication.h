#pragma once

#include <future>
#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/HoverTooltips.h"
#include "app/MainWindow.h"
#include "base/Version.h"
#include "ui/QuenwickLookAndFeel.h"

namespace quenwick
{

class InstanceHandoff;

// The application object: fixes the order of start-up and shutdown, owns the look and feel,
// the tooltips and the main window, and turns command lines into imports.
class QuenwickApplication : public juce::JUCEApplication
{
public:
    QuenwickApplication();
    ~QuenwickApplication() override;

    const juce::String getApplicationName() override { return "Quenwick"; }
    const juce::String getApplicationVersion() override { return quenwickVersion; }
    // One instance per library is kept by our own hand-off (the framework's does not deliver a
    // second start's command line on this platform).
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void memoryWarningReceived() override {}
    bool backButtonPressed() override { return false; }

    // Imports existing paths as a drop would; while the library is still being read, once it is.
    // False when there is no window to take them.
    bool importPaths (const std::vector<juce::String>& paths);

    MainWindow* getMainWindow() const { return mainWindow.get(); }

    // The hand-off that this process serves while it runs; set by the entry point.
    static void setInstanceHandoff (InstanceHandoff* handoff);
    // The files of its own command line, made absolute and checked by the entry point: the
    // framework would read the raw arguments with a conversion that overruns on bad UTF-8.
    static void setStartPaths (std::vector<juce::String> paths);
    // The read of library.json started by the entry point: the window does not wait for it.
    static void setLibraryRead (std::shared_future<void> read);

private:
    class QuitSignalWatcher;

    std::unique_ptr<QuitSignalWatcher> quitSignalWatcher;
    std::unique_ptr<QuenwickLookAndFeel> lookAndFeel;
    std::unique_ptr<HoverTooltips> tooltips;
    std::unique_ptr<MainWindow> mainWindow;
    std::vector<juce::String> pathsAwaitingLibrary;
};

} // namespace quenwick
