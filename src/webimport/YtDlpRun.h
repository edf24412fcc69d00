#pragma once

#include <functional>
#include <optional>

#include <juce_core/juce_core.h>

#include "webimport/YtDlpFailure.h"
#include "webimport/YtDlpOutput.h"

namespace quenwick
{

// Whether a file name marks a video the importer can take the picture of.
using VideoFileTest = std::function<bool (const juce::String& path)>;

// The command line of one run: the picture stream and the sound stream as separate files in
// the folder, named "<title> [qw-stream <video codec>].<ext>". The link comes last, after "--",
// so that no link is ever read as an option.
juce::StringArray buildYtDlpArguments (const juce::File& ytDlp, const juce::String& link,
                                       const juce::File& folder, const juce::File& ffmpeg);

struct StreamFiles
{
    juce::String audio; // the sound, or the one combined file
    juce::String video; // the picture, or "" when the sound file is all there is
};

// Which of the files that came down is the sound (tagged "none") and which the picture (a
// video before anything else, then the larger); with no sound-only file the picture is all.
StreamFiles pickStreamFiles (const juce::StringArray& files, const VideoFileTest& isVideo);

// The file without its stream tag ("Title [qw-stream avc1].mp4" → "Title.mp4", "download" for
// a blank title, numbered when taken); the file itself when it has no tag.
juce::File cleanDownloadedName (const juce::File& file);

// Runs yt-dlp once on a web page, into a new empty folder, and blocks until it ends, fails or
// is cancelled (the callback returning false). On success returns nothing and sets audioPath
// (always) and videoPath (or ""), the files renamed clean. On a cancel yt-dlp's whole process
// group is ended and the folder deleted; on other failures the folder is left for the caller.
std::optional<YtDlpFailure> runYtDlpDownload (const juce::File& ytDlp,
                                              const juce::String& link,
                                              const juce::File& folder,
                                              const juce::File& ffmpeg,
                                              juce::String& audioPath,
                                              juce::String& videoPath,
                                              const LinkProgressCallback& progress,
                                              const VideoFileTest& isVideo);

} // namespace quenwick
