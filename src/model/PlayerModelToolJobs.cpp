/*
 * Runs the slow work around yt-dlp and deno, such as installing, updating, downloading and
 * checking, and sends problem reports, all away from the message thread. The begin methods read
 * what they need from the model, then hand startToolJob a work function for the job thread and a
 * finish function for the message thread. The work returns a text that becomes the outcome given
 * to the caller's callback. Reports use the same job queue but take no status line.
 */
#include "model/PlayerModel.h"

#include "base/ThreadCheck.h"
#include "library/LibraryStore.h"
#include "webimport/ProblemReport.h"
#include "webimport/ToolInstall.h"
#include "webimport/ToolLocations.h"
#include "webimport/YtDlpFailure.h"

namespace quenwick
{
namespace
{

using Work = std::function<juce::String (JobProgress&)>;
using Finish = std::function<void (PlayerModel&, const juce::String&)>;

} // namespace

// Takes the status line for a job of its own and runs the work on a job thread; the finish
// runs on the message thread only while the model exists. The line is cleared at the end only
// while this job still owns it, so a link import started meanwhile keeps its own line.
CancelToken PlayerModel::startToolJob (const juce::String& status, double progress, ToolWork work, ToolFinish finish)
{
    // The returned token is also kept as statusJob, which marks who owns the status line. A newer
    // tool job overwrites it, and the older one then leaves the line alone when it ends.
    auto& model = *this;
    auto token = makeCancelToken();
    model.statusJob = token;
    model.setImportStatus (status, progress);

    // The job gets a weak reference and the shared job state instead of a plain pointer, since the
    // model may go while the work runs.
    JobProgress job (juce::WeakReference<PlayerModel> (&model), model.jobState, token);
    // Mutable because the work takes its JobProgress by non-const reference, and captured values
    // are const otherwise.
    model.linkJobs.start ("Tool job", [job, work = std::move (work), finish = std::move (finish)]() mutable
    {
        const auto outcome = work (job);
        job.post ([token = job.token(), outcome, finish] (PlayerModel& m)
        {
            if (token == m.statusJob)
            {
                // The line is given up before the finish runs, so a callback that starts another
                // tool job does not have its new status cleared.
                m.statusJob.reset();
                m.setImportStatus ({}, -1.0);
            }

            finish (m, outcome);
        });
    });

    return token;
}

namespace
{

// Adapts a plain callback to the finish signature. An empty callback is allowed; the outcome is
// then dropped.
Finish handTo (PlayerModel::ToolJobCallback callback)
{
    return [callback = std::move (callback)] (PlayerModel&, const juce::String& outcome)
    {
        if (callback)
            callback (outcome);
    };
}

// The result refers to the job rather than copying it, so it must not outlive the work it was made
// for. It returns false once the job should stop, which tells the fetch to give up.
ToolProgressCallback downloadProgress (JobProgress& job, const juce::String& label)
{
    return [&job, label] (double fraction)
    {
        if (! job.keepGoing())
            return false;

        // A negative fraction is shown as 0.
        job.downloading (juce::jmax (0.0, fraction), label);
        return true;
    };
}

// Fetches a tool into the library's Tools folder, its progress shown under the label.
Work downloadWork (const juce::File& root, const juce::String& label,
                   juce::String (*fetch) (const juce::File&, juce::String&, const ToolProgressCallback&))
{
    // Everything is captured by value, as the work runs after the caller has returned. The fetch
    // also fills in the installed text, but only its returned text is passed on as the outcome.
    return [root, label, fetch] (JobProgress& job)
    {
        juce::String installed;
        return fetch (root, installed, downloadProgress (job, label));
    };
}

juce::String foundOrNone (const juce::File& tool)
{
    return tool.existsAsFile() ? "found" : "none";
}

// Gives one line for the report: "none found", or the version followed by the tool's source in
// brackets. A file that exists but gives no version is reported as "won't run" with the problem,
// so the two cases can be told apart.
juce::String ytDlpFact (const juce::File& ytDlp, const juce::File& root)
{
    if (ytDlp == juce::File() || ! ytDlp.existsAsFile())
        return "none found";

    juce::String problem;
    auto version = probeToolVersion (ytDlp, &problem);

    if (version.isEmpty())
        version = "won't run: " + problem;

    return version + " (" + toolSourceName (ytDlp, root) + ")";
}

// Runs on the job thread, since it starts yt-dlp to ask its version and looks for the other tools
// on disk. It therefore takes all it needs as arguments and does not touch the model.
ProblemReport assembleReport (const YtDlpFailure& failure, const juce::String& topic, const juce::String& email,
                              const juce::String& note, const juce::String& link, const juce::File& root,
                              const juce::File& ytDlp)
{
    // The braces fill the report by position, so a change in the order of its fields must be
    // followed here.
    ProblemReport report { topic, failure.message, email, note, reportFacts(), failure.log };
    report.facts.emplace_back ("link", link);
    report.facts.emplace_back ("failure", cleanToolLog (failure.detail, 2000));

    // An exit code of 0 says nothing about the failure, so the fact is left out.
    if (failure.exitCode != 0)
        report.facts.emplace_back ("exit code", juce::String (failure.exitCode));

    report.facts.emplace_back ("yt-dlp", ytDlpFact (ytDlp, root));
    report.facts.emplace_back ("deno", foundOrNone (findDeno (root)));
    report.facts.emplace_back ("ffmpeg", foundOrNone (findFfmpeg (root)));
    return report;
}

} // namespace

CancelToken PlayerModel::beginYtDlpInstall (ToolJobCallback callback)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    return startToolJob ("Installing yt-dlp", -1.0, [] (JobProgress&) { return installYtDlpWithWinget(); },
                         handTo (std::move (callback)));
}

// The tool's path and the library root are read here, on the message thread, and travel into the
// work as copies.
CancelToken PlayerModel::beginYtDlpUpdate (ToolJobCallback callback)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const juce::File ytDlp (ytDlpPath());
    const auto root = store->getRoot();

    return startToolJob ("Updating yt-dlp", -1.0,
                         [ytDlp, root] (JobProgress&)
                         {
                             // An update also returns text when it went well. Only a failure is
                             // passed on, so an empty outcome means success here as well.
                             const auto result = updateYtDlp (ytDlp, root);
                             return isUpdateFailure (result) ? result : juce::String();
                         },
                         handTo (std::move (callback)));
}

CancelToken PlayerModel::beginDenoDownload (ToolJobCallback callback)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto root = store->getRoot();

    const juce::String label ("Downloading deno");
    // An empty outcome means the download worked. Only then is the search path extended, and
    // before the callback runs, so that a callback which tries the link again can already find
    // deno.
    return startToolJob (label, 0.0, downloadWork (root, label, fetchDeno),
                         [root, callback = std::move (callback)] (PlayerModel&, const juce::String& outcome)
                         {
                             // yt-dlp looks for deno on the search path.
                             if (outcome.isEmpty())
                                 addToolFoldersToPath (root);

                             if (callback)
                                 callback (outcome);
                         });
}

CancelToken PlayerModel::beginYtDlpDownload (ToolJobCallback callback)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto root = store->getRoot();

    const juce::String label ("Downloading yt-dlp");
    return startToolJob (label, 0.0, downloadWork (root, label, fetchYtDlp),
                         handTo (std::move (callback)));
}

// Checks a file picked by the user by installing it into the library root; the returned text is
// the outcome.
CancelToken PlayerModel::checkYtDlp (const juce::String& file, ToolJobCallback callback)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto root = store->getRoot();

    // The sheet shows its own "Checking yt-dlp" before it calls this.
    return startToolJob (importStatus.isNotEmpty() ? importStatus : juce::String ("Checking yt-dlp"), importProgress,
                         [file, root] (JobProgress&)
                         {
                             juce::String installed;
                             return installYtDlpFile (juce::File (file), root, installed);
                         },
                         handTo (std::move (callback)));
}

void PlayerModel::sendLinkReport (const YtDlpFailure& failure, const juce::String& topic, const juce::String& email,
                                  const juce::String& note, ReportCallback callback)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // Copied now, because the prompt may be closed before the job runs. Without a prompt the
    // report carries an empty link.
    const auto link = linkToolPrompt.has_value() ? linkToolPrompt->link : juce::String();
    const auto root = store->getRoot();
    const juce::File ytDlp (ytDlpPath());
    addToolFoldersToPath (root);

    // The token is made for this job alone and is neither returned nor stored as statusJob, so the
    // report cannot be cancelled through it and leaves the status line as it is.
    JobProgress job (juce::WeakReference<PlayerModel> (this), jobState, makeCancelToken());
    linkJobs.start ("Problem report", [job, failure, topic, email, note, link, root, ytDlp, callback = std::move (callback)]
    {
        // Sent even when the model goes meanwhile; only the answer is dropped then.
        const auto report = assembleReport (failure, topic, email, note, link, root, ytDlp);
        const auto error = sendProblemReport (report);
        const auto plainText = reportPlainText (report);

        job.post ([error, plainText, callback] (PlayerModel&)
        {
            if (callback)
                callback (error, plainText);
        });
    });
}

} // namespace quenwick
