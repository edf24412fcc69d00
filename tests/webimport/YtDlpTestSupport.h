#pragma once

#include <cerrno>
#include <csignal>

#include <juce_core/juce_core.h>

#include "audio/MediaTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/HttpServer.h"
#include "support/MessageLoop.h"
#include "webimport/WebImportTestSupport.h"

namespace quenwick::test
{

// A stand-in yt-dlp: a shell script that writes its arguments, one per line, to "<file>.args",
// sets $folder to the folder after -P, then runs the body (which prints and writes files).
inline juce::File writeStandInYtDlp (const juce::File& file, const juce::String& body)
{
    const auto args = file.getFullPathName() + ".args";
    return writeScript (file, "#!/bin/sh\n"
                              "printf '%s\\n' \"$@\" > '" + args + "'\n"
                              "folder=\nprevious=\n"
                              "for a in \"$@\"; do [ \"$previous\" = -P ] && folder=$a; previous=$a; done\n"
                              + body + "\n");
}

inline juce::StringArray argumentsSeenBy (const juce::File& standIn)
{
    return juce::StringArray::fromLines (juce::File (standIn.getFullPathName() + ".args").loadFileAsString().trimEnd());
}

// Output of a run that brings down a picture and a sound stream, as yt-dlp prints it.
inline juce::String twoStreamsBody (const juce::String& title)
{
    return "echo '[generic] Extracting URL: https://example.com/page'\n"
           "echo '[generic] page: Downloading webpage'\n"
           "echo '[info] page: Downloading 2 format(s): 0, 1'\n"
           "echo \"[download] Destination: $folder/" + title + " [qw-stream avc1.64000a].mp4\"\n"
           "echo '[download]  50.0% of 1.00KiB'\n"
           "echo '[download] 100.0% of 1.00KiB'\n"
           "printf picture > \"$folder/" + title + " [qw-stream avc1.64000a].mp4\"\n"
           "echo \"[download] Destination: $folder/" + title + " [qw-stream none].m4a\"\n"
           "echo '[download]  50.0% of 1.00KiB'\n"
           "echo '[download] 100.0% of 1.00KiB'\n"
           "printf sound > \"$folder/" + title + " [qw-stream none].m4a\"\n";
}

// Whether the process has ended (gone, or a zombie nobody has reaped yet).
inline bool processEnded (int pid)
{
    if (pid <= 0)
        return false;

    if (::kill (pid, 0) != 0 && errno == ESRCH)
        return true;

    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    return stat.isEmpty() || stat.fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z");
}

inline int pidWrittenTo (const juce::File& file)
{
    return file.loadFileAsString().trim().getIntValue();
}

// A 2-second H.264 video with AAC sound, cut into a DASH manifest with separate picture and sound
// streams, and a page that shows it: what yt-dlp's generic reader turns into two downloads.
// Returns the page's address, or "" when ffmpeg could not make the files.
inline juce::String serveTwoStreamPage (HttpServer& server, const juce::File& folder, const juce::String& title)
{
    const auto clip = folder.getChildFile ("clip.mp4");
    const auto dash = folder.getChildFile ("dash");
    dash.createDirectory();

    if (! writeVideoFixture (clip, {}))
        return {};

    const auto made = runCommand ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", clip.getFullPathName(),
                                    "-map", "0:v", "-map", "0:a", "-c", "copy", "-f", "dash",
                                    dash.getChildFile ("manifest.mpd").getFullPathName() }, 120000);
    if (made.exitCode != 0)
        return {};

    for (const auto& file : dash.findChildFiles (juce::File::findFiles, false))
        server.serveFile ("/watch/dash/" + file.getFileName().toStdString(), fileText (file),
                          file.hasFileExtension ("mpd") ? "application/dash+xml" : "video/iso.segment");

    server.serveFile ("/watch/page.html",
                      ("<!DOCTYPE html><html><head><title>" + title + "</title></head><body>"
                       "<video controls><source src=\"dash/manifest.mpd\" type=\"application/dash+xml\"></video>"
                       "</body></html>").toStdString(),
                      "text/html; charset=utf-8");
    return server.url ("/watch/page.html");
}

// Debian's yt-dlp, which scripts/install-deps.sh installs.
inline juce::File debianYtDlp()
{
    return juce::File ("/usr/bin/yt-dlp");
}

} // namespace quenwick::test
