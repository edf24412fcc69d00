#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/LinkJobs.h"
#include "views/sheets/SheetBase.h"
#include "webimport/YtDlpFailure.h"

namespace quenwick
{

class FileChooserBox;
class PlayerModel;

namespace LinkToolState
{
enum : int
{
    intro = 0,
    failure = 1,
    downloadingYtDlp = 2,
    downloadingDeno = 3,
    installingYtDlp = 4,
    working = 5,
    installed = 6,
    setupFailed = 7,
    reportForm = 8,
    sending = 9,
    reportResult = 10
};
}

// A box with a label; a click anywhere in the row flips the tick.
class TickRow : public FlatButtonBase
{
public:
    explicit TickRow (juce::String text);
    void paint (juce::Graphics&) override;

    juce::String text;
    bool ticked = false;
};

// Explains a failed link import or a missing yt-dlp, gets or updates the tools, offers to
// record instead, and sends or copies a problem report.
class LinkToolSheet : public SheetBase,
                      public juce::FileDragAndDropTarget,
                      private juce::Timer,
                      private juce::ChangeListener
{
public:
    explicit LinkToolSheet (PlayerModel& model);
    ~LinkToolSheet() override;

    void paint (juce::Graphics&) override;
    void layoutContent (juce::Rectangle<int> area) override;
    int contentHeight() const override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void setState (int newState);
    int getState() const noexcept { return state; }
    int bodyTextHeight() const;
    juce::String titleText() const { return title; }

    void checkChosenYtDlp (const juce::File& file);

    juce::String bodyText;
    juce::String detailText;
    int lastFailureSerial = 0;
    juce::String topic { "link" };
    juce::String toolName { "yt-dlp" };
    int previousState = LinkToolState::failure;
    double displayProgress = -1.0;

    SmallButton recordButton { "Record it instead" };
    SmallButton reportButton { "Send report" };
    TickRow declineRow { "Don't ask again, always record" };
    LabelledField emailField { "YOUR EMAIL, IF YOU'D LIKE A REPLY (OPTIONAL)" };
    LabelledField noteField { "ANYTHING TO ADD? (OPTIONAL)" };

    juce::Rectangle<int> bodyArea, progressArea, statusArea;

private:
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    bool showFailureIfNew();
    void applyFailureState();
    void getYtDlp();
    void updateYtDlp();
    void chooseYtDlpFile();
    void downloadOwnCopy();
    bool ytDlpUpdatesInPlace() const;
    void setupFailed (const juce::String& message, const juce::String& newTopic, bool updateFailed = false);
    void toolReady (const juce::String& tool, bool afterUpdate);
    void closeCancelling();
    void sendReport();
    void reportFinished (const juce::String& error, const juce::String& plainText);
    void relayout();
    juce::AttributedString bodyAttributedText() const;
    // A tool job's completion that reaches the sheet only while it exists.
    std::function<void (const juce::String&)> completion (std::function<void (LinkToolSheet&, const juce::String&)> handler);
    std::function<void (const juce::String&)> setupCompletion (const juce::String& tool, bool retryAfterUpdate);

    void wingetInstallFinished (const juce::String& outcome);
    void setupFinished (const juce::String& outcome, const juce::String& tool, bool retryAfterUpdate);

    PlayerModel& model;
    juce::String link;
    YtDlpFailure failure;
    bool afterUpdate = false;
    int state = LinkToolState::intro;
    std::unique_ptr<FileChooserBox> chooser;
    std::pair<double, double> easeState { 0.0, 0.0 };
    bool downloadInsteadOfUpdate = false; // the next download replaces an update that cannot be done
    bool offerOwnCopy = false;            // the setup that failed was an update: offer Quenwick's copy
    CancelToken runningJob; // what the sheet's cancel stops: its own tool job, or the import it started
};

} // namespace quenwick
