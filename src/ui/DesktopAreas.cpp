// The X headers come with the framework's own X11 layer, so that the call goes through its
// display connection, its lock and its run-time loaded Xlib.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "ui/DesktopAreas.h"

namespace quenwick
{
namespace
{

// A property of the root window as 32-bit items (which Xlib hands over as longs).
std::vector<long> rootCardinals (::Display* display, const char* property)
{
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::XWindowSystemUtilities::GetXProperty prop (display, x->xDefaultRootWindow (display), x->xInternAtom (display, property, False),
                                                     0, 1 << 16, false, XA_CARDINAL);
    if (! prop.success || prop.actualFormat != 32 || prop.actualType != XA_CARDINAL || prop.data == nullptr)
        return {};

    std::vector<long> items (prop.numItems);
    std::memcpy (items.data(), prop.data, items.size() * sizeof (long));
    return items;
}

} // namespace

std::optional<juce::Rectangle<int>> workArea()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        return std::nullopt;

    const auto areas = rootCardinals (display, "_NET_WORKAREA");
    if (areas.size() < 4)
        return std::nullopt;

    const auto desktop = rootCardinals (display, "_NET_CURRENT_DESKTOP");
    auto index = ! desktop.empty() ? (size_t) juce::jmax (0L, desktop.front()) * 4 : 0;
    if (index + 4 > areas.size())
        index = 0;

    const juce::Rectangle<int> physical ((int) areas[index], (int) areas[index + 1], (int) areas[index + 2], (int) areas[index + 3]);
    return juce::Desktop::getInstance().getDisplays().physicalToLogical (physical);
}

std::vector<DisplayArea> currentDisplayAreas()
{
    // The framework gives the whole screen as the user area on X11; the window manager knows better.
    const auto work = workArea();

    std::vector<DisplayArea> areas;
    for (const auto& d : juce::Desktop::getInstance().getDisplays().displays)
    {
        auto user = d.userArea;
        if (work.has_value() && work->intersects (d.totalArea))
            user = user.getIntersection (*work);
        areas.push_back ({ d.totalArea, user });
    }
    return areas;
}

juce::Rectangle<int> userAreaAt (juce::Rectangle<int> bounds, const std::vector<DisplayArea>& displays)
{
    if (displays.empty())
        return {};

    const auto holder = std::find_if (displays.begin(), displays.end(),
                                      [&bounds] (const DisplayArea& d) { return d.total.contains (bounds.getCentre()); });
    return (holder != displays.end() ? *holder : displays.front()).user;
}

} // namespace quenwick
