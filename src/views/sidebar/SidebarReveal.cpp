/*
 * Shows a file in the desktop's file manager by starting command-line programs, from the most
 * exact way to the coarsest. It encodes the path as an address, tries two D-Bus clients in turn,
 * and falls back to opening the parent folder. The D-Bus calls are waited for and can be
 * cancelled, while the folder opener is started detached, so only its start can be reported.
 */
#include "views/sidebar/SidebarReveal.h"

#include "webimport/ProcessRunner.h"

namespace quenwick
{
namespace
{

constexpr int dbusTimeoutMs = 15000;

const char* const fileManagerName = "org.freedesktop.FileManager1";
const char* const fileManagerPath = "/org/freedesktop/FileManager1";
const char* const showItemsMethod = "org.freedesktop.FileManager1.ShowItems";

ProcessOptions quietly (juce::StringArray arguments)
{
    ProcessOptions options;
    options.arguments = std::move (arguments);
    options.output = ProcessOptions::Output::discarded;
    return options;
}

} // namespace

juce::String fileUriOf (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    juce::String uri ("file://");

    // Works on the UTF-8 bytes, so an e with an acute accent becomes "%C3%A9". The unsigned cast
    // keeps bytes above 0x7f from turning negative and printing as eight hex digits.
    for (const auto byte : path)
    {
        const auto c = (unsigned char) byte;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                        || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';

        if (plain)
            uri << juce::String::charToString ((juce::juce_wchar) c);
        else
            uri << "%" << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
    }

    return uri;
}

RevealRoute revealInFileManager (const juce::File& file, const std::function<bool()>& keepGoing)
{
    if (! file.exists())
        return RevealRoute::notThere;

    const auto uri = fileUriOf (file);

    // The address holds no quote or comma, so it cannot end the one-element list early.
    const ProcessOptions calls[] = {
        quietly ({ "gdbus", "call", "--session", "--dest", fileManagerName, "--object-path", fileManagerPath,
                   "--method", showItemsMethod, "['" + uri + "']", "" }),
        quietly ({ "dbus-send", "--session", "--print-reply", juce::String ("--dest=") + fileManagerName, fileManagerPath,
                   showItemsMethod, "array:string:" + uri, "string:" }),
    };

    for (const auto& call : calls)
    {
        const auto result = runProcess (call, dbusTimeoutMs, keepGoing);

        if (result.succeeded())
            return RevealRoute::showItems;

        // Tested before started: a cancelled call may have started too, and must not go on to open
        // the folder.
        if (result.cancelled)
            return RevealRoute::failed;

        // A program that ran and failed means no file manager answers: the folder is next.
        if (result.started)
            break;
    }

    return launchDetached (quietly ({ "xdg-open", fileUriOf (file.getParentDirectory()) })) ? RevealRoute::folderOpened
                                                                                          : RevealRoute::failed;
}

std::function<void()> revealInFileManagerJob (const juce::File& file)
{
    // The exit check asks about the current job, so this closure has to run inside a pool job.
    return [file] { revealInFileManager (file, [] { return ! WorkPool::currentJobShouldExit(); }); };
}

void revealInFileManagerLater (const juce::File& file, WorkPool& pool)
{
    pool.addJob (revealInFileManagerJob (file));
}

} // namespace quenwick
