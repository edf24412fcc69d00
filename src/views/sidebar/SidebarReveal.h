#pragma once

#include <functional>

#include <juce_core/juce_core.h>

#include "base/WorkPool.h"

namespace quenwick
{

// How a file was shown.
enum class RevealRoute
{
    notThere,       // no such file: nothing was started
    showItems,      // the file manager's ShowItems call over D-Bus answered
    folderOpened,   // xdg-open was started on the file's folder
    failed          // nothing could be started
};

// A file:// address of the file with every byte but letters, digits, "-._~" and "/"
// percent-encoded, so that it survives any parser it is handed to.
juce::String fileUriOf (const juce::File& file);

// Shows the file selected in the desktop's file manager: ShowItems over D-Bus (gdbus, else
// dbus-send), else xdg-open on its folder. Every program is started with an argument list.
// Blocks while the D-Bus call runs; keepGoing false ends it.
RevealRoute revealInFileManager (const juce::File& file, const std::function<bool()>& keepGoing = {});

// The same on a pool thread, so that the message thread never waits for it.
void revealInFileManagerLater (const juce::File& file, WorkPool& pool);
// The same reveal as a job for a pool.
std::function<void()> revealInFileManagerJob (const juce::File& file);

} // namespace quenwick
