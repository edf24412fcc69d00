/*
 * Runs long jobs on a thread each and carries their progress to the model. A job calls JobProgress
 * on its own thread, which filters the updates and queues them for the message thread; the model
 * is touched only there. JobThreads has no lock, so its calls must not overlap.
 */
#include "model/LinkJobs.h"

#include "model/PlayerModel.h"

namespace quenwick
{

class JobThreads::Worker : public juce::Thread
{
public:
    Worker (const juce::String& name, std::function<void()> f) : juce::Thread (name), job (std::move (f)) {}

    ~Worker() override
    {
        // Jobs stop within a few seconds of being asked (a process group gets 2 s to end);
        // the margin covers a loaded machine.
        stopThread (15000);
    }

    void run() override
    {
        job();
        job = nullptr; // what it captured goes with the job, not with the thread object
    }

private:
    std::function<void()> job;
};

JobThreads::JobThreads() = default;

JobThreads::~JobThreads()
{
    // Ask all threads first, so that they wind down together; clearing then waits for each in
    // turn, and the waits overlap instead of adding up.
    for (auto& worker : workers)
        worker->signalThreadShouldExit();

    workers.clear();
}

void JobThreads::start (const juce::String& name, std::function<void()> job)
{
    // Finished threads are removed here, so this does not wait for running jobs.
    std::erase_if (workers, [] (const auto& worker) { return ! worker->isThreadRunning(); });

    workers.push_back (std::make_unique<Worker> (name, std::move (job)));
    workers.back()->startThread();
}

int JobThreads::running() const
{
    return (int) std::count_if (workers.begin(), workers.end(), [] (const auto& worker) { return worker->isThreadRunning(); });
}

//==============================================================================
JobProgress::JobProgress (juce::WeakReference<PlayerModel> m, std::shared_ptr<ModelJobState> s, CancelToken t)
    : model (std::move (m)), state (std::move (s)), cancel (std::move (t))
{
}

bool JobProgress::keepGoing() const
{
    return state->alive.load() && ! cancel->load() && ! juce::Thread::currentThreadShouldExit();
}

void JobProgress::downloading (double fraction, const juce::String& label)
{
    if (fraction < 0.0)
        return; // still contacting the site

    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (now - lastPostedMs <= 200.0)
        return;

    lastPostedMs = now;
    // Cut to whole percent, so text and bar agree: 0.456 becomes 45 and is posted as 0.45.
    const auto percent = (int) (juce::jlimit (0.0, 1.0, fraction) * 100.0);
    postStatus (label, percent / 100.0);
}

void JobProgress::stage (const juce::String& text)
{
    if (text.isEmpty() || text == lastStage)
        return;

    lastStage = text;
    // A negative progress stands for a stage without a known fraction.
    postStatus (text, -1.0);
}

void JobProgress::post (std::function<void (PlayerModel&)> function) const
{
    juce::MessageManager::callAsync ([owner = model, function = std::move (function)]
    {
        // The model may go away while the call is queued, so it is looked up only when the call
        // runs.
        if (auto* m = owner.get())
            function (*m);
    });
}

void JobProgress::postStatus (const juce::String& text, double progress) const
{
    // The token goes along to tell the model which job the status belongs to.
    post ([job = cancel, text, progress] (PlayerModel& m) { m.setLinkJobStatus (job, text, progress); });
}

} // namespace quenwick
