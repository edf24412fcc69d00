/*
 * Turns the main window's placement into a line of text and back, and fits rectangles and size
 * limits to the displays handed in. Text from readWindowStateText suits parseWindowState, and a
 * missing file's empty text has no tokens, so it parses to nullopt. Parsing checks the size but
 * not the place, so parsed bounds may lie off every display until keepOnScreen or fitIntoUserArea
 * moves them. The functions share no state; what they need comes in as arguments.
 */
#include "app/WindowState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "library/SafeFile.h"

namespace quenwick
{
namespace
{

// Leading digits only, saturating, so that a absurd number cannot overflow.
int readInteger (const juce::String& token)
{
    auto p = token.getCharPointer();
    const bool negative = *p == '-';
    if (negative)
        ++p;

    juce::int64 value = 0;
    // Stops at the first other character: "12px" gives 12, while "+5" and a lone "-" give 0.
    while (juce::CharacterFunctions::isDigit (*p))
    {
        // Capped at each digit, the product stays near 10^10 at most, well inside 64 bits. The cap
        // also lets a parsed x plus width, at most 2000000000, still fit an int.
        value = juce::jmin<juce::int64> (value * 10 + (*p - '0'), 1000000000);
        ++p;
    }
    return (int) (negative ? -value : value);
}

} // namespace

juce::String formatWindowState (const WindowState& state)
{
    const auto& b = state.bounds;
    return juce::String (state.maximised ? "fs " : "") + juce::String (b.getX()) + " " + juce::String (b.getY())
           + " " + juce::String (b.getWidth()) + " " + juce::String (b.getHeight());
}

std::optional<WindowState> parseWindowState (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text, " \t\r\n", {});
    tokens.removeEmptyStrings();

    WindowState state;
    int first = 0;
    if (tokens.size() > 0 && tokens[0] == "fs")
    {
        state.maximised = true;
        first = 1;
    }

    // Tokens after the fourth number are ignored.
    if (tokens.size() < first + 4)
        return std::nullopt;

    state.bounds = { readInteger (tokens[first]), readInteger (tokens[first + 1]),
                     readInteger (tokens[first + 2]), readInteger (tokens[first + 3]) };

    // An unreadable width or height came back as 0 and is refused here; an unreadable x or y
    // simply stays 0.
    if (state.bounds.getWidth() < 1 || state.bounds.getHeight() < 1)
        return std::nullopt;

    return state;
}

juce::File windowStateFile (const juce::File& libraryRoot)
{
    return libraryRoot.getChildFile ("window-state.txt");
}

juce::String readWindowStateText (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    return file.loadFileAsString().trim();
}

bool writeWindowStateText (const juce::File& file, const juce::String& text)
{
    // Replacing would remove an (empty) folder of that name.
    if (file.isDirectory() || ! createOwnFolder (file.getParentDirectory()))
        return false;

    return replaceFileWithData (file, text.toRawUTF8(), text.getNumBytesAsUTF8()).wasOk();
}

juce::Rectangle<int> keepOnScreen (juce::Rectangle<int> bounds, const std::vector<DisplayArea>& displays)
{
    if (displays.empty())
        return bounds;

    juce::int64 visibleArea = 0;
    for (const auto& d : displays)
    {
        const auto part = d.total.getIntersection (bounds);
        visibleArea += (juce::int64) part.getWidth() * part.getHeight();
    }

    if (visibleArea >= 1024)
        return bounds;

    // Nearest: the display sharing the most with the rectangle, else the one whose centre is closest.
    const DisplayArea* nearest = &displays.front();
    // Below any real overlap, so the first display always replaces the starting values. Distance
    // decides only between equal overlaps, typically when all are 0.
    juce::int64 bestOverlap = -1;
    double bestDistance = std::numeric_limits<double>::max();
    for (const auto& d : displays)
    {
        const auto part = d.total.getIntersection (bounds);
        const auto overlap = (juce::int64) part.getWidth() * part.getHeight();
        const auto distance = d.total.getCentre().toDouble().getDistanceFrom (bounds.getCentre().toDouble());
        if (overlap > bestOverlap || (overlap == bestOverlap && distance < bestDistance))
        {
            nearest = &d;
            bestOverlap = overlap;
            bestDistance = distance;
        }
    }

    const auto& user = nearest->user;
    const int w = juce::jmin (bounds.getWidth(), user.getWidth());
    const int h = juce::jmin (bounds.getHeight(), user.getHeight());
    // The size is cut first so that the upper limit cannot fall below the lower one. With a user
    // area from 0 to 1920, a window 800 wide at x 3000 lands at 1120.
    return { juce::jlimit (user.getX(), user.getRight() - w, bounds.getX()),
             juce::jlimit (user.getY(), user.getBottom() - h, bounds.getY()), w, h };
}

juce::Rectangle<int> fitIntoUserArea (juce::Rectangle<int> bounds, const std::vector<DisplayArea>& displays,
                                      juce::BorderSize<int> frame)
{
    if (displays.empty())
        return bounds;

    const auto user = userAreaAt (bounds, displays);

    // The limits apply to the window with its frame. With 8 pixels of frame left and right, a 1920
    // wide window on a 1920 wide area ends up 1904 wide at x 8.
    auto outer = frame.addedTo (bounds);
    outer.setSize (juce::jmin (outer.getWidth(), user.getWidth()), juce::jmin (outer.getHeight(), user.getHeight()));
    outer.setPosition (juce::jlimit (user.getX(), user.getRight() - outer.getWidth(), outer.getX()),
                       juce::jlimit (user.getY(), user.getBottom() - outer.getHeight(), outer.getY()));
    return frame.subtractedFrom (outer);
}

WindowSizeLimits windowSizeLimits (bool notesPanelVisible, bool eqPanelVisible, bool keyboardVisible)
{
    // With both the equaliser and the keyboard shown, the least height is 520 + 181 + 85 = 786.
    return { notesPanelVisible ? 1080 : 850,
             520 + (eqPanelVisible ? 181 : 0) + (keyboardVisible ? 85 : 0),
             10000, 10000 };
}

WindowSizeLimits windowSizeLimitsWithoutContent()
{
    return { 560, 600, 10000, 10000 };
}

WindowSizeLimits fitLimitsToDesk (WindowSizeLimits limits, juce::Rectangle<int> freeArea, juce::BorderSize<int> frame)
{
    if (freeArea.isEmpty())
        return limits;

    const int width = juce::jmax (1, freeArea.getWidth() - frame.getLeftAndRight());
    const int height = juce::jmax (1, freeArea.getHeight() - frame.getTopAndBottom());
    limits.minWidth = juce::jmin (limits.minWidth, width);
    // Where the panels' minimum does not fit, the window may also be made smaller than the desk,
    // as far as the waveform still reads.
    if (limits.minHeight > height)
        limits.minHeight = juce::jmax (1, juce::jmin (height, limits.minHeight - waveformHeightToGiveUp));
    return limits;
}

} // namespace quenwick
