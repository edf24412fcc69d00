#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "model/ModelJobState.h"
#include "webimport/YtDlpFailure.h"

namespace quenwick
{

class PlayerModel;

// The cancel request of one job: the message thread sets it, the job reads it. Each job has
// its own, so cancelling one never stops another.
using CancelToken = std::shared_ptr<std::atomic<bool>>;

inline CancelToken makeCancelToken()
{
    return std::make_shared<std::atomic<bool>> (false);
}

// Jobs that may block for long (a yt-dlp run has no time-out), each on a thread of its own, so
// that the model's pool stays free for the tracks a user opens meanwhile. A job ends by itself
// once cancelled, once the model is gone or once its thread is asked to exit; the destructor
// asks and waits, so no download and no yt-dlp outlives the model.
class JobThreads
{
public:
    JobThreads();
    ~JobThreads();

    void start (const juce::String& name, std::function<void()> job);

    // Jobs still running (finished threads are let go at the next start).
    int running() const;

private:
    class Worker;
    std::vector<std::unique_ptr<Worker>> workers;

    JUCE_DECLARE_NON_COPYABLE (JobThreads)
};

// How a link or tool job tells the model what it is doing: status posts that go to the
// message thread, percentages at most every 200 ms, a stage only when it changes. Owned by the
// job on its thread.
class JobProgress
{
public:
    JobProgress (juce::WeakReference<PlayerModel> model, std::shared_ptr<ModelJobState> state, CancelToken token);

    // False once the job should stop: cancelled, the model gone, or its thread asked to exit.
    bool keepGoing() const;

    // The label with the whole percentage of the fraction; at most every 200 ms. A fraction
    // below 0 (no answer yet) shows nothing.
    void downloading (double fraction, const juce::String& label = "Downloading");

    // A stage text without a fraction, posted only when it differs from the last one.
    void stage (const juce::String& text);

    // Runs the function on the message thread with the model, while the model exists.
    void post (std::function<void (PlayerModel&)> function) const;

    const CancelToken& token() const noexcept { return cancel; }
    const std::shared_ptr<ModelJobState>& jobState() const noexcept { return state; }

private:
    void postStatus (const juce::String& text, double progress) const;

    juce::WeakReference<PlayerModel> model;
    std::shared_ptr<ModelJobState> state;
    CancelToken cancel;
    double lastPostedMs = 0.0;
    juce::String lastStage;
};

// What a direct download hands back to the message thread.
struct DirectDownloadResult
{
    CancelToken token;
    juce::String link;
    juce::File folder;
    juce::String savedPath;           // "" on failure
    juce::String error;               // "" on success
    bool answeredWithWebPage = false; // the server sent a web page: the link is a page for yt-dlp
};

// What a yt-dlp run hands back to the message thread.
struct LinkImportResult
{
    CancelToken token;
    juce::String link;
    juce::File folder;
    juce::String audioPath;
    juce::String videoPath; // "" when none
    std::optional<YtDlpFailure> failure;
    bool afterUpdate = false;
};

} // namespace quenwick
