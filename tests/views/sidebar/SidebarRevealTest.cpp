// "Show in File Manager": which program is started, with which arguments, with stand-in
// programs on the search path that write down what they were given.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/MessageLoop.h"
#include "support/TempFolder.h"
#include "views/sidebar/SidebarReveal.h"

namespace quenwick::test
{
namespace
{

class StandIns
{
public:
    StandIns() { bin().createDirectory(); }

    // A program that writes its arguments, one a line, to <name>.args and exits with the code.
    void add (const juce::String& name, int exitCode)
    {
        const auto file = bin().getChildFile (name);
        // Only builtins and absolute paths: the search path holds nothing but the stand-ins.
        const auto target = log (name).getFullPathName();
        // The log is written under a .part name and then renamed, so a log that exists is
        // complete; argumentsOf() waits for nothing but its existence. The line endings are fixed
        // because a carriage return would spoil the #! line.
        file.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + target + ".part\"\n"
                                  "/bin/mv \"" + target + ".part\" \"" + target + "\"\nexit " + juce::String (exitCode) + "\n",
                              false, false, "\n");
        ::chmod (file.getFullPathName().toRawUTF8(), 0755);
    }

    juce::File bin() const { return folder.child ("bin"); }
    juce::File log (const juce::String& name) const { return folder.child (name + ".args"); }

    juce::StringArray argumentsOf (const juce::String& name) const
    {
        // The program may still be running when the caller asks; after five seconds without a log
        // the answer is an empty list.
        if (! waitUntil ([&] { return log (name).existsAsFile(); }, 5000))
            return {};
        auto lines = juce::StringArray::fromLines (log (name).loadFileAsString());
        // Just one empty line is dropped: the gdbus call ends in an empty argument, whose own
        // empty line has to survive.
        if (! lines.isEmpty() && lines[lines.size() - 1].isEmpty())
            lines.remove (lines.size() - 1); // after the last line's newline
        return lines;
    }

    TempFolder folder;
};

TEST (SidebarReveal, AddressesAreFullyEncoded)
{
    // Slashes, dots and ~ stay as they are, while an accented e goes byte by byte: UTF-8 C3 A9
    // becomes %C3%A9. Apostrophes and commas must be encoded because they would end the quoted
    // string given to gdbus or split the array given to dbus-send.
    const std::vector<std::pair<const char*, const char*>> cases {
        { "/music/take.wav", "file:///music/take.wav" },
        { "/music/a b/c'd,e.wav", "file:///music/a%20b/c%27d%2Ce.wav" },
        { "/m/$(touch x)\"q\";&|.wav", "file:///m/%24%28touch%20x%29%22q%22%3B%26%7C.wav" },
        { "/m/caf\xc3\xa9 [1]~.flac", "file:///m/caf%C3%A9%20%5B1%5D~.flac" },
    };
    for (const auto& [path, uri] : cases)
        EXPECT_EQ (fileUriOf (juce::File (juce::String (juce::CharPointer_UTF8 (path)))), uri) << path;
}

TEST (SidebarReveal, AsksTheFileManagerOverDBusElseOpensTheFolder)
{
    struct Case
    {
        const char* what;
        // No value leaves the program off the search path; a value other than 0 makes it run and
        // fail.
        std::optional<int> gdbus, dbusSend, xdgOpen; // exit codes of the stand-ins present
        RevealRoute route;
        const char* started; // the D-Bus program or "xdg-open" that must have run last
    };

    // In the second case gdbus fails with 1 and the folder is opened although dbus-send would have
    // succeeded: dbus-send replaces a missing gdbus, not a failing one.
    const std::vector<Case> cases {
        { "gdbus answers", 0, 0, 0, RevealRoute::showItems, "gdbus" },
        { "no file manager answers gdbus", 1, 0, 0, RevealRoute::folderOpened, "xdg-open" },
        { "only dbus-send", std::nullopt, 0, 0, RevealRoute::showItems, "dbus-send" },
        { "no D-Bus program", std::nullopt, std::nullopt, 0, RevealRoute::folderOpened, "xdg-open" },
        { "nothing to start", std::nullopt, std::nullopt, std::nullopt, RevealRoute::failed, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        StandIns standIns;
        if (c.gdbus) standIns.add ("gdbus", *c.gdbus);
        if (c.dbusSend) standIns.add ("dbus-send", *c.dbusSend);
        if (c.xdgOpen) standIns.add ("xdg-open", *c.xdgOpen);
        ScopedEnv path ("PATH", standIns.bin().getFullPathName().toRawUTF8());

        // A name a shell would run a command from: it reaches the programs only encoded.
        const auto song = standIns.folder.child ("it's a $(touch pwned), \"take\".wav");
        ASSERT_TRUE (song.replaceWithText ("x"));
        const auto uri = fileUriOf (song);

        EXPECT_EQ (revealInFileManager (song), c.route);

        const juce::String started (c.started);
        if (started == "gdbus")
        {
            EXPECT_EQ (standIns.argumentsOf ("gdbus"),
                       (juce::StringArray { "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                                            "/org/freedesktop/FileManager1", "--method",
                                            "org.freedesktop.FileManager1.ShowItems", "['" + uri + "']", "" }));
        }
        else if (started == "dbus-send")
        {
            EXPECT_EQ (standIns.argumentsOf ("dbus-send"),
                       (juce::StringArray { "--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                                            "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                                            "array:string:" + uri, "string:" }));
        }
        else if (started == "xdg-open")
        {
            // The fallback gets the folder that holds the song, not the song itself.
            EXPECT_EQ (standIns.argumentsOf ("xdg-open"), (juce::StringArray { fileUriOf (standIns.folder.path()) }));
        }

        if (started != "xdg-open")
        {
            EXPECT_FALSE (standIns.log ("xdg-open").existsAsFile());
        }
        if (c.gdbus.has_value())
        {
            EXPECT_FALSE (standIns.log ("dbus-send").existsAsFile()) << "dbus-send only when there is no gdbus";
        }
        EXPECT_FALSE (standIns.folder.child ("pwned").exists());
    }
}

TEST (SidebarReveal, AMissingFileStartsNothingAndThePoolDoesTheWaiting)
{
    StandIns standIns;
    // With gdbus there to be started, an absent log shows that the missing file stopped the call.
    standIns.add ("gdbus", 0);
    ScopedEnv path ("PATH", standIns.bin().getFullPathName().toRawUTF8());

    EXPECT_EQ (revealInFileManager (standIns.folder.child ("gone.wav")), RevealRoute::notThere);
    EXPECT_FALSE (standIns.log ("gdbus").existsAsFile());

    const auto song = standIns.folder.child ("take.wav");
    ASSERT_TRUE (song.replaceWithText ("x"));
    WorkPool pool (1);
    revealInFileManagerLater (song, pool);
    // Index 8 is the address, after the eight fixed arguments from "call" to the method name. The
    // pool runs the job in the background, so argumentsOf() has to wait for the log.
    EXPECT_EQ (standIns.argumentsOf ("gdbus")[8], "['" + fileUriOf (song) + "']");
}

} // namespace
} // namespace quenwick::test
