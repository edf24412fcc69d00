/*
 * Downloads one link with yt-dlp and returns the paths of its sound and picture files. The output
 * template writes each stream's video codec into its file name; after the run that tag tells sound
 * from picture, and is then removed. The folder must belong to this run alone, because a cancel
 * deletes it whole and a success deletes the files in it that were not picked. The output paths
 * are set only on success.
 */
#include "webimport/YtDlpRun.h"

#include "library/FileNames.h"
#include "webimport/ProcessRunner.h"
#include "webimport/ToolInstall.h"
#include "webimport/ToolLocations.h"

namespace quenwick
{
namespace
{

const juce::String streamMarker (" [qw-stream ");

juce::String streamTag (const juce::String& path)
{
    // For "Song [qw-stream avc1.64001F].mp4" the tag is "avc1.64001F". The last marker counts, so
    // a title that contains the same text does no harm.
    const auto name = juce::File (path).getFileNameWithoutExtension();
    const auto at = name.lastIndexOf (streamMarker);

    if (at < 0)
        return {};

    const auto rest = name.substring (at + streamMarker.length());
    const auto close = rest.lastIndexOfChar (']');
    return close >= 0 ? rest.substring (0, close) : rest;
}

// An empty path equals nothing, not even another empty one, so a missing picture never matches a
// file.
bool samePath (const juce::String& a, const juce::String& b)
{
    return a.isNotEmpty() && a.equalsIgnoreCase (b);
}

// A file yt-dlp was still writing when it stopped; never taken, never touched.
bool isUnfinished (const juce::File& file)
{
    const auto extension = file.getFileExtension();
    return extension == ".part" || extension == ".ytdl";
}

// Changes the path only once the move has succeeded; if it fails, the path still names the tagged
// file, which exists.
void giveCleanName (juce::String& path)
{
    const juce::File file (path);

    if (path.isEmpty() || ! file.existsAsFile())
        return;

    const auto clean = cleanDownloadedName (file);

    if (! samePath (clean.getFullPathName(), path) && file.moveFileTo (clean))
        path = clean.getFullPathName();
}

} // namespace

juce::StringArray buildYtDlpArguments (const juce::File& ytDlp, const juce::String& link,
                                       const juce::File& folder, const juce::File& ffmpeg)
{
    // In the format choice "/" separates fallbacks, tried from left to right, and "," asks for a
    // further download, so picture and sound arrive unmerged. "%(title).120B" cuts the title to
    // 120 bytes, which leaves room in the file name for the tag and extension. The marker must be
    // the same constant that streamTag and cleanDownloadedName search for.
    juce::StringArray arguments { ytDlp.getFullPathName(), "--no-playlist", "--newline", "--progress", "--no-colors",
                                  "--no-mtime", "--no-part", "-P", folder.getFullPathName(),
                                  "-o", "%(title).120B" + streamMarker + "%(vcodec)s].%(ext)s",
                                  "-f", "bv*[vcodec^=avc1][height<=720][fps<=30]/bv*[vcodec^=avc1][height<=720]/"
                                        "bv*[vcodec^=avc1]/bv*[ext=mp4]/bv*/b,ba[ext=m4a]/ba[vcodec=none]" };

    // Without the option yt-dlp looks for ffmpeg by itself.
    if (ffmpeg.getFullPathName().isNotEmpty())
        arguments.addArray (juce::StringArray { "--ffmpeg-location", ffmpeg.getFullPathName() });

    arguments.addArray (juce::StringArray { "--", link });
    return arguments;
}

StreamFiles pickStreamFiles (const juce::StringArray& files, const VideoFileTest& isVideo)
{
    const auto video = [&isVideo] (const juce::String& path) { return isVideo != nullptr && isVideo (path); };

    StreamFiles picked;
    juce::int64 pictureSize = 0;

    for (const auto& path : files)
    {
        // yt-dlp reports the codec "none" for a stream without a picture.
        if (streamTag (path) == "none")
        {
            picked.audio = path;
            continue;
        }

        const auto size = juce::File (path).getSize();
        // A file that passes the video test beats one that does not, whatever their sizes: if only
        // .mp4 passes, a 5 MB .mp4 replaces a 40 MB .webm. Size decides only between files of the
        // same standing; without a test that is all of them.
        const bool better = picked.video.isEmpty()
                            || (video (path) == video (picked.video) && size > pictureSize)
                            || (video (path) && ! video (picked.video));

        if (better)
        {
            picked.video = path;
            pictureSize = size;
        }
    }

    // A single combined file was taken as the picture above; it moves to the sound, which callers
    // rely on being set. With no files at all both stay empty.
    if (picked.audio.isEmpty())
        std::swap (picked.audio, picked.video);

    return picked;
}

juce::File cleanDownloadedName (const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();
    const auto at = name.lastIndexOf (streamMarker);

    if (at < 0)
        return file;

    auto title = name.substring (0, at).trimEnd();

    if (title.isEmpty())
        title = "download";

    // Only chooses a name that is free at this moment; the move is left to giveCleanName.
    return nonexistentFileInFolder (file.getParentDirectory(), title, file.getFileExtension());
}

std::optional<YtDlpFailure> runYtDlpDownload (const juce::File& ytDlp,
                                              const juce::String& link,
                                              const juce::File& folder,
                                              const juce::File& ffmpeg,
                                              juce::String& audioPath,
                                              juce::String& videoPath,
                                              const LinkProgressCallback& progress,
                                              const VideoFileTest& isVideo)
{
    // Checked before the folder is made, so an unusable program leaves no empty folder behind.
    if (const auto problem = verifyYtDlpFile (ytDlp); problem.isNotEmpty())
        return ytDlpStartFailure (problem);

    if (! folder.createDirectory())
        return ytDlpStartFailure ("Couldn't make a folder for the download in " + folder.getParentDirectory().getFullPathName() + ".");

    ProcessOptions options;
    options.arguments = buildYtDlpArguments (ytDlp, link, folder, ffmpeg);
    options.environment = toolProcessEnvironment();

    YtDlpOutputFollower follower (progress);
    const auto result = runProcess (options,
                                    0, // a long video takes as long as it takes
                                    [&follower] { return follower.keepGoing(); },
                                    [&follower] (const ProcessLine& line) { follower.handleYtDlpOutputLine (line.text); });

    if (! result.started)
        return ytDlpStartFailure (describeLaunchError (result.launchError));

    // The follower is asked too, since the callback may refuse on one of the last lines, when the
    // process is already ending by itself. This comes before the exit code is judged, so a stopped
    // run is not reported as an error.
    if (result.cancelled || follower.cancelRequested())
    {
        folder.deleteRecursively();
        return ytDlpCancelled();
    }

    // The shell's convention: a process ended by signal 9 gives 137, so a killed run never passes
    // as exit code 0.
    const int exitCode = result.signal != 0 ? 128 + result.signal : result.exitCode;

    // Unfinished files stay off this list, which keeps them from being picked and from the
    // deletion further down.
    juce::StringArray files;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
        if (! isUnfinished (file))
            files.add (file.getFullPathName());

    auto picked = pickStreamFiles (files, isVideo);

    // With no output there is no text to classify, so a silent failure is reported as a failed
    // start, with its exit code.
    if (exitCode != 0 && ! follower.printedAnything())
    {
        auto failure = ytDlpStartFailure ("It stopped straight away without printing anything (exit code "
                                          + juce::String (exitCode) + ").");
        failure.exitCode = exitCode;
        return failure;
    }

    // Exit code 0 is not enough: a run that left no usable file is a failure as well.
    if (exitCode != 0 || picked.audio.isEmpty() || ! juce::File (picked.audio).existsAsFile())
        return classifyYtDlpError (follower.output(), exitCode);

    for (const auto& path : files)
        if (! samePath (path, picked.audio) && ! samePath (path, picked.video))
            juce::File (path).deleteFile();

    // Comes after the deletion, so that a file nobody needs cannot hold a clean name. The sound
    // goes first; if both would get the same name, the picture is the one numbered.
    giveCleanName (picked.audio);
    giveCleanName (picked.video);

    audioPath = picked.audio;
    videoPath = picked.video;
    return std::nullopt;
}

} // namespace quenwick
