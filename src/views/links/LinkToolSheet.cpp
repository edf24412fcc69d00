/*
 * Runs the sheet that gets yt-dlp or deno onto the machine, explains failed link imports and sends
 * reports about them. It is a state machine: setState() sets texts, visibility and button actions
 * for a state, starts that state's job if it has one, and lays the sheet out again. Jobs answer
 * through completion(), whose handlers either retry the link with toolReady() or move on to
 * another state. The model's prompt feeds new failures in through showFailureIfNew(), checked on
 * construction, on change messages and on timer ticks. The fields failure, topic and offerOwnCopy
 * outlive a state change, so a state can be entered again and reports can be built from them.
 */
#include "views/links/LinkToolSheet.h"

#include <cmath>

#include "library/LibraryStore.h"
#include "model/PlayerModel.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "views/sheets/FileChooserBox.h"
#include "webimport/ProblemReport.h"
#include "webimport/ToolInstall.h"
#include "webimport/ToolLocations.h"

namespace quenwick
{
namespace
{

const juce::String ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

const juce::String introText = "To import from a web page, Quenwick needs yt-dlp, a free tool. It downloads once and takes about a minute.\n\n"
                               "Or play the page in your browser and record it.\n\n"
                               "Only import material you're entitled to use. How you use yt-dlp is your responsibility.";

const juce::String ownCopyButtonText = "Get Quenwick's copy";
const juce::String foreignYtDlpText = "This yt-dlp came with the system or another installer, which keeps it up to date; "
                                      "Quenwick can download its own, current copy instead.";

const juce::String badAddress = "That email address doesn't look right. Leave it empty if you'd rather not say.";

// The failure kinds for which applyFailureState() offers a newer yt-dlp, unless the failed attempt
// already followed an update.
bool updateMayHelp (int kind)
{
    return kind == YtDlpFailureKind::needsUpdate || kind == YtDlpFailureKind::botCheck || kind == YtDlpFailureKind::unsupportedSite;
}

// Strips folders with either separator, then compares the start of the name without regard to
// case: "/tmp/YT-DLP_new" passes, "/yt-dlp/readme.txt" does not. A bare file name works too,
// because fromLastOccurrenceOf() returns the whole string when the separator is absent.
bool isYtDlpFileName (const juce::String& path)
{
    return path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false).startsWithIgnoreCase ("yt-dlp");
}

bool acceptableAddress (const juce::String& email)
{
    if (email.isEmpty())
        return true;

    return email.contains ("@") && email.fromLastOccurrenceOf ("@", false, false).contains (".");
}

// Without a service address the same form copies the report to the clipboard, so button labels and
// texts ask this first.
bool canSend()
{
    return reportService().baseAddress.isNotEmpty();
}

// A range test, so it depends on the order of the LinkToolState values: a state placed between
// these two counts as working and gets the progress bar.
bool isToolWorking (int state)
{
    return state >= LinkToolState::downloadingYtDlp && state <= LinkToolState::working;
}

} // namespace

//==============================================================================
TickRow::TickRow (juce::String labelText) : text (std::move (labelText))
{
    onClick = [this]
    {
        ticked = ! ticked;
        repaint();
    };
}

void TickRow::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int bw = juce::jmin (20, w);
    // The half pixel centres the one-pixel outline on whole pixels. In a row 20 high the box
    // starts at 3.5, 3.5 and the tick below runs from 6, 9.5 through 9, 13 to 13, 6.
    const auto boxX = (float) ((bw - 13) / 2) + 0.5f;
    const auto boxY = (float) ((h - 13) / 2) + 0.5f;

    g.setColour (Palette::border());
    g.drawRoundedRectangle (boxX, boxY, 12.0f, 12.0f, 2.0f, 1.0f);

    if (ticked)
    {
        const auto x0 = (float) ((bw - 13) / 2 + 3);
        const auto y0 = (float) ((h - 13) / 2 + 3);
        juce::Path tick;
        tick.startNewSubPath (x0, y0 + 3.5f);
        tick.lineTo (x0 + 3.0f, y0 + 7.0f);
        tick.lineTo (x0 + 7.0f, y0);
        g.setColour (Palette::ink());
        g.strokePath (tick, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // The gap shrinks with the row: at width 200 the label starts at 24, at width 10 it starts at
    // 10 with no room left, and its width never turns negative.
    const int labelX = bw + juce::jmin (4, w - bw);
    g.setColour (isHovered ? Palette::ink() : Palette::mutedInk());
    g.setFont (getUiFont (10.0f));
    g.drawText (text, juce::Rectangle<int> (labelX, 0, juce::jmax (0, w - labelX), h), juce::Justification::centredLeft, true);
}

//==============================================================================
LinkToolSheet::LinkToolSheet (PlayerModel& m) : SheetBase ("Import from web pages", 460), model (m)
{
    // Copied, so that the retry and the recording still have the link if the prompt changes or
    // goes away.
    link = model.getLinkToolPrompt().has_value() ? model.getLinkToolPrompt()->link : juce::String();

    addAndMakeVisible (recordButton);
    addChildComponent (reportButton);
    addChildComponent (declineRow);
    addChildComponent (emailField);
    addChildComponent (noteField);

    bindSheetKeys (emailField.editor, *this);
    bindSheetKeys (noteField.editor, *this);

    recordButton.onClick = [this]
    {
        // The sheet goes with the prompt; the model is all that is left to ask.
        auto& m = model;
        // A local copy as well, because link is a member and would be destroyed with the sheet
        // while the call is still using it.
        const auto address = link;
        m.recordLinkInstead (address);
    };
    reportButton.onClick = [this] { setState (LinkToolState::reportForm); };

    model.addChangeListener (this);

    // A prompt that already carries a failure opens on that failure; otherwise the sheet starts by
    // offering the tool.
    if (! showFailureIfNew())
        setState (LinkToolState::intro);
}

LinkToolSheet::~LinkToolSheet()
{
    // Destruction leaves a running job alone; cancelling is up to closeCancelling(). A completion
    // that arrives later finds its SafePointer null and does nothing.
    model.removeChangeListener (this);
    stopTimer();
    chooser.reset();
}

std::function<void (const juce::String&)> LinkToolSheet::completion (std::function<void (LinkToolSheet&, const juce::String&)> handler)
{
    return [safe = juce::Component::SafePointer<LinkToolSheet> (this), handler = std::move (handler)] (const juce::String& outcome)
    {
        if (auto* sheet = safe.getComponent())
        {
            // Cleared before the handler runs, not after: the handler may start the next job and
            // store it here, and a later reset would lose the means to cancel it.
            sheet->runningJob.reset();
            handler (*sheet, outcome);
        }
    };
}

// Binds the tool's name and the retry flag by value, so the answer is handled with what was true
// when the job began.
std::function<void (const juce::String&)> LinkToolSheet::setupCompletion (const juce::String& tool, bool retryAfterUpdate)
{
    return completion ([tool, retryAfterUpdate] (LinkToolSheet& sheet, const juce::String& outcome)
    {
        sheet.setupFinished (outcome, tool, retryAfterUpdate);
    });
}

// Returns true when it has switched the sheet to a new failure. The serial keeps one failure from
// being shown twice: after serial 4 is shown, further messages carrying 4 return false, and 5
// shows again. Without it, each tick or change message would throw the user back out of whatever
// they chose next.
bool LinkToolSheet::showFailureIfNew()
{
    if (! model.getLinkToolPrompt().has_value() || ! model.getLinkToolPrompt()->failure.has_value()
        || model.getLinkToolPrompt()->serial == lastFailureSerial)
        return false;

    lastFailureSerial = model.getLinkToolPrompt()->serial;
    failure = *model.getLinkToolPrompt()->failure;
    afterUpdate = model.getLinkToolPrompt()->afterUpdate;
    topic = "link";
    setState (LinkToolState::failure);
    return true;
}

// Called from within setState(), after that has cleared detailText and shown the cancel button;
// this is why the detail is filled in here and the button can be hidden at the end.
void LinkToolSheet::applyFailureState()
{
    bodyText = failure.message;
    detailText = failure.detail;

    // afterUpdate breaks a circle: a link that fails with needsUpdate right after an update gets
    // the plain OK below instead of the same offer again.
    if (updateMayHelp (failure.kind) && ! afterUpdate)
    {
        title = failure.kind == YtDlpFailureKind::needsUpdate ? "yt-dlp needs updating" : "That link didn't import";
        cancelButton.setText ("Not now");

        if (ytDlpUpdatesInPlace())
        {
            saveButton.setText ("Update yt-dlp");
            onSave = [this] { updateYtDlp(); };
        }
        else
        {
            // Updating one that another installer keeps always fails: offer what works.
            bodyText << " " << foreignYtDlpText;
            saveButton.setText (ownCopyButtonText);
            onSave = [this] { downloadOwnCopy(); };
        }
        return;
    }

    title = failure.kind == YtDlpFailureKind::wontStart ? "yt-dlp won't start" : "That link didn't import";

    if (failure.kind == YtDlpFailureKind::needsDeno)
    {
        saveButton.setText ("Get deno");
        // A finished deno download goes through setupFinished() to toolReady(), which tries the
        // link again.
        onSave = [this] { setState (LinkToolState::downloadingDeno); };
        cancelButton.setText ("Not now");
    }
    else if (failure.kind == YtDlpFailureKind::wontStart)
    {
        saveButton.setText ("Get a fresh copy");
        onSave = [this] { setState (LinkToolState::downloadingYtDlp); };
        cancelButton.setText ("Not now");
    }
    else
    {
        if (afterUpdate && updateMayHelp (failure.kind))
            bodyText << " yt-dlp is already up to date, so updating again won't help.";

        saveButton.setText ("OK");
        onSave = [this] { model.dismissLinkTool (false); };
        cancelButton.setText ({});
        cancelButton.setVisible (false);
    }
}

// The order inside matters. The old state is saved and the timer stopped first, general visibility
// comes next, and the switch may then override it or start the timer again. Layout comes last,
// because the height depends on both texts and visibility.
void LinkToolSheet::setState (int s)
{
    // Remembered for the Back button. The test on the current state stops a repeated entry from
    // recording the form as its own predecessor, which would leave Back going nowhere.
    if (s == LinkToolState::reportForm && state != LinkToolState::reportForm)
        previousState = state;

    state = s;
    stopTimer();
    detailText = {};

    declineRow.setVisible (s == LinkToolState::intro);
    // Another test by enum order: states from reportForm onwards are taken to belong to the
    // report, where recording instead is not offered.
    recordButton.setVisible (s != LinkToolState::installed && s < LinkToolState::reportForm);
    reportButton.setVisible (s == LinkToolState::failure || s == LinkToolState::setupFailed);
    reportButton.setText (canSend() ? "Send report" : "Copy report");
    emailField.setVisible (s == LinkToolState::reportForm);
    noteField.setVisible (s == LinkToolState::reportForm);
    cancelButton.setVisible (s != LinkToolState::installed && s != LinkToolState::sending && s != LinkToolState::reportResult);
    saveButton.setVisible (true);

    // Shared by the states that wait for a job. The empty onSave keeps the button from repeating
    // the previous state's action, and the 33 ms timer moves the bar about 30 times a second.
    const auto wait = [this] (const juce::String& text)
    {
        bodyText = text;
        saveButton.setText ("Please wait");
        onSave = [] {};
        cancelButton.setText ("Cancel");
        startTimer (33);
    };

    switch (s)
    {
        case LinkToolState::intro:
            title = "Import from web pages";
            bodyText = introText;
            saveButton.setText ("Get yt-dlp");
            onSave = [this] { getYtDlp(); };
            cancelButton.setText ("Not now");
            break;

        case LinkToolState::failure:
            applyFailureState();
            break;

        case LinkToolState::downloadingYtDlp:
            title = "Importing Packages";
            wait ("Downloading yt-dlp. This takes about a minute, and your link will import as soon as it's ready.");
            easeState = { 0.0, 0.0 };
            // The flag is copied into the completion and then cleared, so it marks a single
            // download. After downloadOwnCopy() the retry is reported to the model as following an
            // update; a plain download later is not.
            runningJob = model.beginYtDlpDownload (setupCompletion ("yt-dlp", downloadInsteadOfUpdate));
            downloadInsteadOfUpdate = false;
            break;

        case LinkToolState::downloadingDeno:
            title = "Importing Packages";
            wait ("Downloading deno. This takes about a minute, and your link will try again as soon as it's ready.");
            easeState = { 0.0, 0.0 };
            runningJob = model.beginDenoDownload (setupCompletion ("deno", false));
            break;

        case LinkToolState::installingYtDlp:
            title = "Importing Packages";
            wait ("Installing yt-dlp. A console window may appear for a moment, and your link will import as soon as it's ready.");
            // Has its own handler because an empty outcome is not enough here: the installed file
            // also has to be found.
            runningJob = model.beginYtDlpInstall (completion ([] (LinkToolSheet& sheet, const juce::String& outcome) { sheet.wingetInstallFinished (outcome); }));
            break;

        case LinkToolState::working:
            title = "Importing Packages";
            wait (bodyText); // the entering action has set it
            break;

        case LinkToolState::installed:
            title = "All done";
            bodyText = toolName + " is installed. Your link is importing now; the box under the recorder shows its progress, "
                                  "and the naming sheet will appear when it's in.";
            saveButton.setText ("OK");
            onSave = [this] { model.dismissLinkTool (false); };
            cancelButton.setText ({});
            // A single long tick instead of the fast one: timerCallback() sees this state after
            // 3.5 seconds and closes the sheet if the user has not.
            startTimer (3500);
            break;

        case LinkToolState::setupFailed:
            title = "That didn't work";
            bodyText = failure.message;

            // Must match the text setupFinished() builds from the tool name "deno" plus " setup";
            // changing either one alone would offer a yt-dlp file chooser for a failed deno
            // download.
            if (topic == "deno setup")
            {
                saveButton.setText ("OK");
                onSave = [this] { model.dismissLinkTool (false); };
                cancelButton.setText ({});
                cancelButton.setVisible (false);
            }
            else if (offerOwnCopy)
            {
                bodyText << "\n\nQuenwick can download its own copy of yt-dlp instead. If you already have one, drop the file here.";
                saveButton.setText (ownCopyButtonText);
                onSave = [this] { downloadOwnCopy(); };
                cancelButton.setText ("Not now");
            }
            else
            {
                bodyText << "\n\nIf you already have yt-dlp, drop the file here or choose it.";
                saveButton.setText ("Choose file" + ellipsis);
                onSave = [this] { chooseYtDlpFile(); };
                cancelButton.setText ("Not now");
            }
            break;

        case LinkToolState::reportForm:
            title = "Send a report to Quenwick";
            // Names everything the report carries, so nothing goes that the user was not told of.
            bodyText = (canSend() ? "This sends Quenwick " : "This copies ")
                       + juce::String ("the link, what went wrong, what yt-dlp printed, the versions of Quenwick, yt-dlp and "
                                       "your system, your processor and language, whether deno and ffmpeg are installed, and "
                                       "what you write below")
                       + (canSend() ? "." : " to your clipboard, to send by email.") + " Nothing from your library.";
            saveButton.setText (canSend() ? "Send report" : "Copy");
            onSave = [this] { sendReport(); };
            cancelButton.setText ("Back");
            break;

        case LinkToolState::sending:
            title = "Send a report to Quenwick";
            bodyText = (canSend() ? "Sending" : "Copying") + ellipsis;
            saveButton.setText ("Please wait");
            // Does nothing, so a second press while the report is on its way cannot send it twice.
            onSave = [] {};
            cancelButton.setText ({});
            break;

        case LinkToolState::reportResult:
            title = "Report sent";
            bodyText = "Thank you. The report is with Quenwick now.";
            saveButton.setText ("OK");
            onSave = [this] { model.dismissLinkTool (false); };
            cancelButton.setText ({});
            break;

        default:
            jassertfalse;
            break;
    }

    // In the form the cancel button means Back. The earlier state is entered afresh and rebuilds
    // its text from failure and topic, which the form leaves untouched.
    if (s == LinkToolState::reportForm)
        onCancel = [this] { setState (previousState); };
    else
        onCancel = [this] { closeCancelling(); };

    relayout();

    // JUCE expects a component to be on screen before it takes the focus, hence the test.
    if (s == LinkToolState::reportForm && noteField.editor.isShowing())
        noteField.editor.grabKeyboardFocus();
}

void LinkToolSheet::closeCancelling()
{
    // Only what this sheet started stops: its own tool job, or the import it has just begun.
    if (runningJob != nullptr)
        runningJob->store (true);

    // The tick counts just where the user can see it. Ticked on the intro and then followed by a
    // cancelled download, it is passed as false because the row is hidden by then.
    model.dismissLinkTool (declineRow.isVisible() && declineRow.ticked);
}

// The overlay is asked first, as a new content height may change the sheet's bounds. The direct
// resized() is needed as well: JUCE skips it when the size stays the same, yet rows may have
// appeared or gone. There is no parent yet during construction.
void LinkToolSheet::relayout()
{
    if (auto* overlay = getParentComponent())
        overlay->resized();

    resized();
    repaint();
}

// Prefers winget where it exists; wingetInstallFinished() turns to the direct download if that
// brings no usable file.
void LinkToolSheet::getYtDlp()
{
    setState (wingetAvailable() ? LinkToolState::installingYtDlp : LinkToolState::downloadingYtDlp);
}

void LinkToolSheet::updateYtDlp()
{
    // Set before setState(), because the working state shows whatever bodyText already holds.
    bodyText = "Updating yt-dlp.";
    setState (LinkToolState::working);
    runningJob = model.beginYtDlpUpdate (completion ([] (LinkToolSheet& sheet, const juce::String& outcome)
    {
        // An empty outcome means success, here as in the other completions. The true in
        // toolReady() marks the retry as following an update, so the same offer is not made again
        // if it fails.
        if (outcome.isEmpty())
            sheet.toolReady ("yt-dlp", true);
        else
            sheet.setupFailed (outcome, "yt-dlp setup", true);
    }));
}

void LinkToolSheet::downloadOwnCopy()
{
    // The fresh copy is the newest there is: a retry that fails counts as one after an update.
    downloadInsteadOfUpdate = true;
    setState (LinkToolState::downloadingYtDlp);
}

// Decides between "Update yt-dlp" and the app's own copy; the library root is passed along so the
// two locations can be compared.
bool LinkToolSheet::ytDlpUpdatesInPlace() const
{
    return canUpdateYtDlp (juce::File (model.ytDlpPath()), model.getLibraryRoot());
}

void LinkToolSheet::chooseYtDlpFile()
{
    FileChooserBox::Options options;
    options.title = "Choose the yt-dlp you downloaded";
    options.start = downloadsYtDlpFile();

    // Held in a member so the chooser lives on after this method returns. Its answer comes later,
    // when the sheet may be gone.
    chooser = std::make_unique<FileChooserBox> (options, [safe = juce::Component::SafePointer<LinkToolSheet> (this)] (const juce::Array<juce::File>& chosen)
    {
        if (safe == nullptr)
            return;

        // Closing the chooser without a choice gives an empty File; the test below then leaves the
        // sheet as it was.
        const auto file = chosen.isEmpty() ? juce::File() : chosen.getFirst();

        if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
            safe->checkChosenYtDlp (file);
    });

    chooser->show (*getTopLevelComponent());
}

// Serves both the chooser and a dropped file. If the check succeeds, the link is retried like
// after a download.
void LinkToolSheet::checkChosenYtDlp (const juce::File& file)
{
    bodyText = "Checking yt-dlp.";
    setState (LinkToolState::working);
    model.setImportStatus ("Checking yt-dlp", -1.0);
    runningJob = model.checkYtDlp (file.getFullPathName(), setupCompletion ("yt-dlp", false));
}

void LinkToolSheet::setupFailed (const juce::String& message, const juce::String& newTopic, bool updateFailed)
{
    // Wraps the plain message as a failure of kind other, so that the setupFailed text and
    // sendReport() read it from the same field as a failed link.
    failure = YtDlpFailure { YtDlpFailureKind::other, message, {}, {}, 0 };
    topic = newTopic;
    offerOwnCopy = updateFailed;
    setState (LinkToolState::setupFailed);
}

// Retries the link and shows the closing message. Comparing the model's status job before and
// after tells whether the import really began; if so, it becomes runningJob and cancelling the
// sheet stops it too.
void LinkToolSheet::toolReady (const juce::String& tool, bool retryAfterUpdate)
{
    toolName = tool;
    const auto before = model.getStatusJob();
    model.startLinkImport (link, false, retryAfterUpdate);

    // A refused start (another link in flight) leaves nothing of ours to cancel.
    if (model.getStatusJob() != before)
        runningJob = model.getStatusJob();

    setState (LinkToolState::installed);
}

void LinkToolSheet::wingetInstallFinished (const juce::String& outcome)
{
    const juce::File ytDlp (model.ytDlpPath());

    // A reported success without a file at the model's path counts as a failure. Either way the
    // user sees no error, just the direct download starting.
    if (outcome.isEmpty() && ytDlp != juce::File() && ytDlp.existsAsFile())
        toolReady ("yt-dlp", false);
    else
        setState (LinkToolState::downloadingYtDlp);
}

void LinkToolSheet::setupFinished (const juce::String& outcome, const juce::String& tool, bool retryAfterUpdate)
{
    if (outcome.isEmpty())
        toolReady (tool, retryAfterUpdate);
    else
        setupFailed (outcome, tool + " setup");
}

void LinkToolSheet::sendReport()
{
    const auto email = emailField.editor.getText().trim();
    const auto note = noteField.editor.getText();

    if (! acceptableAddress (email))
    {
        // Written directly and followed by relayout(), not setState(), which would clear the
        // message again. What the user typed stays in the form.
        detailText = badAddress;
        relayout();
        return;
    }

    setState (LinkToolState::sending);
    model.sendLinkReport (failure, topic, email, note,
                          [safe = juce::Component::SafePointer<LinkToolSheet> (this)] (const juce::String& error, const juce::String& text)
                          {
                              if (auto* sheet = safe.getComponent())
                                  sheet->reportFinished (error, text);
                          });
}

// An empty error means the report was sent. Otherwise the text goes to the clipboard, both when
// sending failed and when there is no service to send to.
void LinkToolSheet::reportFinished (const juce::String& error, const juce::String& plainText)
{
    if (error.isEmpty())
    {
        setState (LinkToolState::reportResult);
        return;
    }

    juce::SystemClipboard::copyTextToClipboard (plainText);
    // Sets up the buttons along with the "Report sent" wording, so the title and body must be
    // replaced after it, and the sheet laid out a second time for the new text.
    setState (LinkToolState::reportResult);
    const auto support = supportEmailAddress();
    const auto pasteHint = support.isEmpty() ? juce::String()
                                             : " Paste it into an email to " + support + " and it will reach the same place.";

    if (canSend())
    {
        title = "Couldn't send the report";
        bodyText = error + "\n\nThe report is copied to your clipboard." + pasteHint;
    }
    else
    {
        // No service in this build: copying was all the user asked for.
        title = "Report copied";
        bodyText = "The report is copied to your clipboard." + pasteHint;
    }

    relayout();
}

// Accepts a single file whose name starts with yt-dlp; two files are refused even if both would
// match.
bool LinkToolSheet::isInterestedInFileDrag (const juce::StringArray& files)
{
    return files.size() == 1 && isYtDlpFileName (files[0]);
}

void LinkToolSheet::filesDropped (const juce::StringArray& files, int, int)
{
    if (isInterestedInFileDrag (files))
        checkChosenYtDlp (juce::File (files[0]));
}

void LinkToolSheet::timerCallback()
{
    // Comes first so that an import failing while "All done" is still up gets shown, instead of
    // the sheet closing over it.
    if (showFailureIfNew())
        return;

    if (state == LinkToolState::installed)
    {
        stopTimer();
        model.dismissLinkTool (false);
        return;
    }

    displayProgress = easeProgress (easeState, model.getImportProgress());

    // Only the bar and the status line move; the body text stays until the state changes.
    const auto moving = progressArea.getUnion (statusArea);
    // Both areas are empty when the layout has reserved no strip, so the whole sheet is repainted
    // instead.
    if (moving.isEmpty())
        repaint();
    else
        repaint (moving);
}

// A new failure takes over the sheet; otherwise a change matters here just while a tool job shows
// its status line.
void LinkToolSheet::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (! showFailureIfNew() && isToolWorking (state))
        repaint();
}

//==============================================================================
juce::AttributedString LinkToolSheet::bodyAttributedText() const
{
    // Used for measuring and for painting alike, so that fonts and wrapping agree between the two.
    juce::AttributedString text;
    text.setWordWrap (juce::AttributedString::byWord);
    text.append (bodyText, getUiFont (11.0f), Palette::ink());

    if (detailText.isNotEmpty())
        text.append ("\n\n" + detailText, getUiFont (10.0f),
                     legibleTextColour (Palette::mutedInk(), Palette::surface(), 10.0f, FontStyle::regular));

    return text;
}

int LinkToolSheet::bodyTextHeight() const
{
    if (bodyText.isEmpty() && detailText.isEmpty())
        return 0;

    juce::TextLayout layout;
    // This width has to equal that of the area layoutContent() receives. If the text were drawn
    // narrower than measured, it could wrap to more lines than the sheet has room for.
    layout.createLayout (bodyAttributedText(), (float) (width - 36));

    juce::Rectangle<float> box;
    for (int i = 0; i < layout.getNumLines(); ++i)
        box = i == 0 ? layout.getLine (i).getLineBounds() : box.getUnion (layout.getLine (i).getLineBounds());

    // Takes the bottom edge of the lowest line and rounds up, so 41.2 gives 42 and the last line
    // is not cut off.
    return (int) std::ceil (box.getBottom() > 0.0f ? box.getBottom() : 0.0f);
}

// Has to keep step with layoutContent(): 28 is the tick row's 20 + 8, 88 is two fields of 36 + 8,
// and the working 36 is 14 + 4 + 6 + 12. The button row takes 22 + 10 of its 36, which leaves 4
// pixels spare. The intro thus needs the text height plus 64.
int LinkToolSheet::contentHeight() const
{
    const bool buttonRow = recordButton.isVisible() || reportButton.isVisible();
    return bodyTextHeight() + (declineRow.isVisible() ? 28 : 0) + (buttonRow ? 36 : 4)
           + (state == LinkToolState::reportForm ? 88 : 0) + (isToolWorking (state) ? 36 : 0);
}

// Cuts strips from the bottom upwards, so the first one cut is the lowest, and the text gets what
// remains. Each cut is limited to the height left, so a sheet that is too short yields empty
// strips, not negative ones.
void LinkToolSheet::layoutContent (juce::Rectangle<int> area)
{
    const auto cut = [&area] (int amount) { return area.removeFromBottom (juce::jmin (amount, area.getHeight())); };

    if (recordButton.isVisible() || reportButton.isVisible())
    {
        auto row = cut (22);
        recordButton.setBounds (row.removeFromLeft (juce::jmin (recordButton.getIdealWidth(), row.getWidth())));

        if (recordButton.isVisible())
            row.removeFromLeft (juce::jmin (8, row.getWidth()));

        reportButton.setBounds (row.removeFromLeft (juce::jmin (reportButton.getIdealWidth(), row.getWidth())));
        cut (10);
    }

    if (declineRow.isVisible())
    {
        declineRow.setBounds (cut (20));
        cut (8);
    }

    if (state == LinkToolState::reportForm)
    {
        noteField.setBounds (cut (36));
        cut (8);
        emailField.setBounds (cut (36));
        cut (8);
    }

    // Emptied on each layout, since paint() and timerCallback() take a non-empty area to mean that
    // a job is being shown.
    progressArea = {};
    statusArea = {};

    if (isToolWorking (state))
    {
        statusArea = cut (14);
        cut (4);
        progressArea = cut (6);
        cut (12);
    }

    bodyArea = area;
}

void LinkToolSheet::paint (juce::Graphics& g)
{
    SheetBase::paint (g);

    // Timer ticks repaint just the progress strip, and this test then spares laying out the whole
    // text about 30 times a second.
    if (g.clipRegionIntersects (bodyArea))
    {
        juce::TextLayout layout;
        layout.createLayout (bodyAttributedText(), (float) bodyArea.getWidth());
        layout.draw (g, bodyArea.toFloat());
    }

    if (progressArea.getWidth() > 0 && progressArea.getHeight() > 0)
    {
        // A negative progress leaves out the bar while the status line below is still drawn.
        if (displayProgress >= 0.0)
            drawProgressBar (g, progressArea.toFloat(), displayProgress, 3.0f);

        g.setColour (Palette::mutedInk());
        g.setFont (getUiFont (10.0f));
        g.drawText (model.importStatusText(), statusArea, juce::Justification::centredLeft, true);
    }
}

} // namespace quenwick
