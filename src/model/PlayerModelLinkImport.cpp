#include "model/PlayerModel.h"

#include <cmath>

#include "audio/AudioFormats.h"
#include "audio/VideoAudio.h"
#include "base/ThreadCheck.h"
#include "library/LibraryStore.h"
#include "webimport/Browser.h"
#include "webimport/HttpDownload.h"
#include "webimport/LinkClassification.h"
#include "webimport/ToolLocations.h"
#include "webimport/YtDlpRun.h"

namespace quenwick
{
namespace
{

const juce::String stillBusy (juce::CharPointer_UTF8 (
    "Still bringing in the last link \xe2\x80\x94 wait for it, or cancel it with the \xc3\x97 in the link box."));

juce::String headingFor (bool isVideo)
{
    return isVideo ? "Name Downloaded Video" : "Name Downloaded Audio";
}

// A folder of its own for each link, inside the excerpt folder; none when there is no
// temporary folder to put it in.
juce::File newLinkFolder()
{
    const auto excerpts = excerptFolder();

    if (excerpts == juce::File())
        return {};

    return excerpts.getChildFile ("link-" + juce::Uuid().toString());
}

// Gives a job's result to the model; a result nobody will take leaves no files behind.
void hand (const JobProgress& progress, const juce::File& folder, std::function<void (PlayerModel&)> finish)
{
    if (! progress.jobState()->alive)
    {
        folder.deleteRecursively();
        return;
    }

    progress.post (std::move (finish));
}

} // namespace

// Claims the one link slot: a folder for the download, the busy flag, a cancel of its own and
// the status line. Nothing when a link is still coming in or there is nowhere to put it.
std::optional<juce::File> PlayerModel::beginLinkJob()
{
    auto& model = *this;
    if (model.linkImportBusy)
    {
        model.showNotice (stillBusy);
        return std::nullopt;
    }

    const auto folder = newLinkFolder();

    if (folder == juce::File())
    {
        model.showNotice ("Couldn't make a folder for the download.");
        return std::nullopt;
    }

    model.linkImportBusy = true;
    model.statusJob = makeCancelToken();
    model.setImportStatus ("Contacting the site", -1.0);
    return folder;
}

// Frees the slot; the status line is cleared only while the job still owns it.
void PlayerModel::endLinkJob (const CancelToken& job)
{
    auto& model = *this;
    model.linkImportBusy = false;

    if (job == model.statusJob)
    {
        model.statusJob.reset();
        model.setImportStatus ({}, -1.0);
    }
}

namespace
{

bool existingFile (const juce::String& path)
{
    return path.isNotEmpty() && juce::File (path).existsAsFile();
}

// The importer takes a downloaded sound as it came when it can read it; anything else (a .webm
// or .opus sound stream, an .ogg link) is decoded once into a WAV beside it. Job thread.
juce::String importableSound (const juce::String& path)
{
    const juce::File file (path);

    if (isVideoFile (path) || (isSupportedAudioFile (file) && openAudioReader (file) != nullptr))
        return path;

    juce::String wav;

    if (extractVideoAudio (path, file.getParentDirectory(), wav).isNotEmpty())
        return path; // the import names it among the files it skipped

    file.deleteFile();
    return wav;
}

struct DirectLinkDownloadJob
{
    JobProgress progress;
    juce::String link;
    juce::File folder;

    void run()
    {
        DirectDownloadResult result;
        result.token = progress.token();
        result.link = link;
        result.folder = folder;

        // A job cancelled before its thread ran still reports back: the model holds the link
        // slot until it hears from the job.
        if (! progress.keepGoing())
            result.error = downloadMessages::cancelled;
        else
            result.error = downloadMediaLink (link, folder, result.savedPath,
                                              [this] (double fraction)
                                              {
                                                  if (! progress.keepGoing())
                                                      return false;

                                                  progress.downloading (fraction);
                                                  return true;
                                              },
                                              &result.answeredWithWebPage);

        if (result.error.isEmpty())
            result.savedPath = importableSound (result.savedPath);
        else
            folder.deleteRecursively();

        hand (progress, folder, [result = std::move (result)] (PlayerModel& m) { m.finishDirectDownload (result); });
    }
};

struct LinkImportJob
{
    JobProgress progress;
    juce::String link;
    juce::File folder;
    juce::File ytDlp;
    juce::File ffmpeg;
    bool afterUpdate = false;

    void run()
    {
        LinkImportResult result;
        result.token = progress.token();
        result.link = link;
        result.folder = folder;
        result.afterUpdate = afterUpdate;

        if (! progress.keepGoing())
            result.failure = ytDlpCancelled(); // reported like any cancel, so the slot is freed
        else
            result.failure = runYtDlpDownload (ytDlp, link, folder, ffmpeg, result.audioPath, result.videoPath,
                                               [this] (double p, const juce::String& line) { return onProgress (p, line); },
                                               isVideoFile);

        if (result.failure.has_value())
        {
            folder.deleteRecursively();
        }
        else
        {
            // A picture in a container the importer cannot show is of no use; the sound stays.
            if (result.videoPath.isNotEmpty() && (! isVideoFile (result.videoPath) || ! existingFile (result.videoPath)))
            {
                juce::File (result.videoPath).deleteFile();
                result.videoPath = {};
            }

            if (result.videoPath.isEmpty())
                result.audioPath = importableSound (result.audioPath);
        }

        hand (progress, folder, [result = std::move (result)] (PlayerModel& m) { m.finishLinkImport (result); });
    }

    bool onProgress (double p, const juce::String& line)
    {
        if (! progress.keepGoing())
            return false;

        if (p >= 0.0)
            progress.downloading (p);
        else
            progress.stage (ytDlpStageText (line));

        return true;
    }
};

} // namespace

void PlayerModel::importLink (const juce::String& text)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // Nothing downloaded could be kept in the library.
    if (refuseUnsavableChange ("Can't add links"))
        return;

    const auto link = classifyLink (text);

    switch (link.kind)
    {
        case webPage:          importPageLink (link.url); return;
        case streamingService: recordLinkInstead (link.url); return;
        case directMedia:      break;
        default:               showNotice ("That doesn't look like a link."); return;
    }

    const auto folder = beginLinkJob();

    if (! folder.has_value())
        return;

    linkJobs.start ("Quenwick link download",
                    [job = DirectLinkDownloadJob { JobProgress (this, jobState, statusJob), link.url, *folder }]() mutable
                    { job.run(); });
}

void PlayerModel::importPageLink (const juce::String& address)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (existingFile (ytDlpPath()))
    {
        startLinkImport (address, true, false);
        return;
    }

    if (store->getDocument().linkToolDeclined)
    {
        recordLinkInstead (address);
        return;
    }

    pauseIfPlaying();
    linkToolPrompt = LinkToolPrompt { address, std::nullopt, false, 0 };
    sendChangeMessage();
}

void PlayerModel::startLinkImport (const juce::String& address, bool clearPrompt, bool afterUpdate)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto ytDlp = ytDlpPath();

    if (! existingFile (ytDlp))
    {
        importPageLink (address);
        return;
    }

    // A refusal leaves the prompt as it is.
    const auto folder = beginLinkJob();

    if (! folder.has_value())
        return;

    if (clearPrompt)
        linkToolPrompt.reset();

    const auto root = store->getRoot();
    addToolFoldersToPath (root);

    LinkImportJob job { JobProgress (this, jobState, statusJob), address, *folder, juce::File (ytDlp), findFfmpeg (root), afterUpdate };
    linkJobs.start ("Quenwick yt-dlp", [job = std::move (job)]() mutable { job.run(); });
}

void PlayerModel::recordLinkInstead (const juce::String& address)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    linkToolPrompt.reset();

    if (startRecording().isNotEmpty())
    {
        sendChangeMessage(); // the prompt is gone; the recorder has shown why it did not start
        return;
    }

    if (openInBrowser (address).failed())
        showNotice ("Recording. Couldn't open a web browser, so open the page yourself and play it.");

    sendChangeMessage();
}

void PlayerModel::dismissLinkTool (bool rememberDecline)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    linkToolPrompt.reset();

    if (rememberDecline)
        store->updateDocument ([] (LibraryDocument& d) { d.linkToolDeclined = true; });

    sendChangeMessage();
}

void PlayerModel::cancelLinkImport()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (statusJob != nullptr)
        statusJob->exchange (true);
}

juce::String PlayerModel::ytDlpPath() const
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    return findYtDlp (store->getRoot()).getFullPathName();
}

void PlayerModel::setImportStatus (const juce::String& text, double progress)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (text == importStatus && progress == importProgress)
        return;

    importStatus = text;
    importProgress = progress;
    sendChangeMessage();
}

juce::String PlayerModel::importStatusText() const
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (importStatus.isEmpty())
        return {};

    if (importProgress >= 0.0)
        return importStatus + " " + juce::String ((int) std::lround (importProgress * 100.0)) + "%";

    const auto dots = (int) std::fmod (std::floor (juce::Time::getMillisecondCounterHiRes() / 400.0), 3.0) + 1;
    return importStatus + juce::String::repeatedString (".", dots);
}

void PlayerModel::setLinkJobStatus (const CancelToken& job, const juce::String& text, double progress)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (job != nullptr && job == statusJob)
        setImportStatus (text, progress);
}

void PlayerModel::finishDirectDownload (const DirectDownloadResult& result)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    endLinkJob (result.token);

    if (result.error.isEmpty())
    {
        importFiles ({ result.savedPath }, headingFor (isVideoFile (result.savedPath)), {});
        return;
    }

    // The job has deleted the folder already.
    if (result.answeredWithWebPage)
        importPageLink (result.link);
    else
        showNotice (result.error);
}

void PlayerModel::finishLinkImport (const LinkImportResult& result)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    endLinkJob (result.token);

    if (result.failure.has_value())
    {
        // The job has deleted the folder already.
        if (result.failure->kind == YtDlpFailureKind::cancelled)
        {
            showNotice ("Cancelled.");
            return;
        }

        pauseIfPlaying();
        linkToolPrompt = LinkToolPrompt { result.link, result.failure, result.afterUpdate, ++failureSerial };
        sendChangeMessage();
        return;
    }

    const bool isVideo = result.videoPath.isNotEmpty() || isVideoFile (result.audioPath);
    importFiles ({ result.audioPath }, headingFor (isVideo), result.videoPath);
}

} // namespace quenwick
