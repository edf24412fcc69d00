// The X headers come with the framework's own X11 layer, so that these calls go through its
// display connection, its lock and its run-time loaded Xlib.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/NativeWindow.h"

// The framework's own hook into its event loop, compiled into it but not in its module header.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace quenwick::nativeWindow
{
namespace
{

struct Native
{
    ::Display* display = nullptr;
    ::Window window = 0;
    ::Window root = 0;
    juce::X11Symbols* x = nullptr;
    double scale = 1.0;

    Atom atom (const char* name) const { return x->xInternAtom (display, name, False); }
};

std::optional<Native> nativeOf (juce::Component& component)
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        return std::nullopt;

    Native n;
    n.display = display;
    n.x = juce::X11Symbols::getInstance();
    n.root = n.x->xDefaultRootWindow (display);

    auto* peer = component.getPeer();
    if (peer == nullptr)
        return std::nullopt;
    n.window = (::Window) peer->getNativeHandle();
    n.scale = peer->getPlatformScaleFactor();
    return n;
}

// The property's 32-bit items (which Xlib hands over as longs), or nothing when it is absent.
std::optional<std::vector<long>> longsOf (const Native& n, ::Window window, const char* property, Atom type)
{
    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::XWindowSystemUtilities::GetXProperty prop (n.display, window, n.atom (property), 0, 1 << 16, false, type);
    if (! prop.success || prop.actualFormat != 32 || prop.actualType != type)
        return std::nullopt;

    // An empty list (openbox's _NET_WM_STATE of a plain window) has no data to copy.
    std::vector<long> items (prop.numItems);
    if (! items.empty() && prop.data != nullptr)
        std::memcpy (items.data(), prop.data, items.size() * sizeof (long));
    return items;
}

// Asks the window manager, through the root window, to act on this window.
void sendToWindowManager (const Native& n, const char* messageType, long l0 = 0, long l1 = 0, long l2 = 0, long l3 = 0)
{
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = n.window;
    event.xclient.message_type = n.atom (messageType);
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    n.x->xSendEvent (n.display, n.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    n.x->xFlush (n.display);
}

void changeProperty (const Native& n, const char* property, Atom type, int format, const void* data, int count,
                     int mode = PropModeReplace)
{
    juce::XWindowSystemUtilities::ScopedXLock lock;
    n.x->xChangeProperty (n.display, n.window, n.atom (property), type, format, mode,
                          static_cast<const unsigned char*> (data), count);
    n.x->xFlush (n.display);
}

// Where the X server has the window now, in pixels of the root window.
std::optional<juce::Rectangle<int>> physicalArea (const Native& n)
{
    juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Window root = 0, child = 0;
    int x = 0, y = 0, rootX = 0, rootY = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    if (! n.x->xGetGeometry (n.display, n.window, &root, &x, &y, &w, &h, &border, &depth)
        || ! n.x->xTranslateCoordinates (n.display, n.window, root, 0, 0, &rootX, &rootY, &child))
        return std::nullopt;
    return juce::Rectangle<int> (rootX, rootY, (int) w, (int) h);
}

} // namespace

void setTitle (juce::Component& window, const juce::String& title)
{
    const auto n = nativeOf (window);
    if (! n.has_value())
        return;

    const auto utf8 = title.toStdString();
    const auto type = n->atom ("UTF8_STRING");
    changeProperty (*n, "_NET_WM_NAME", type, 8, utf8.data(), (int) utf8.size());
    changeProperty (*n, "_NET_WM_ICON_NAME", type, 8, utf8.data(), (int) utf8.size());
}

const std::vector<int>& iconSizes()
{
    static const std::vector<int> sizes { 16, 24, 32, 48, 64, 128, 256 };
    return sizes;
}

void setIcon (juce::Component& window, const juce::Image& picture)
{
    auto* peer = window.getPeer();
    const auto n = nativeOf (window);
    if (peer == nullptr || ! n.has_value() || ! picture.isValid())
        return;

    // The frame's icon (WM_HINTS) from one middle size; the list below replaces the property the
    // peer writes beside it.
    peer->setIcon (picture.rescaled (48, 48, juce::Graphics::highResamplingQuality));

    std::vector<long> data;
    for (const auto size : iconSizes())
    {
        const auto scaled = picture.rescaled (size, size, juce::Graphics::highResamplingQuality);
        data.push_back (size);
        data.push_back (size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                data.push_back ((long) scaled.getPixelAt (x, y).getARGB());
    }
    changeProperty (*n, "_NET_WM_ICON", XA_CARDINAL, 32, data.data(), (int) data.size());
}

std::optional<juce::Rectangle<int>> area (juce::Component& window)
{
    const auto n = nativeOf (window);
    if (! n.has_value())
        return std::nullopt;
    // Converted as the framework converts what the server reports into its peer's bounds.
    if (const auto physical = physicalArea (*n))
        return juce::Desktop::getInstance().getDisplays().physicalToLogical (*physical);
    return std::nullopt;
}

void setSizeLimits (juce::Component& window, int minWidth, int minHeight, int maxWidth, int maxHeight)
{
    const auto n = nativeOf (window);
    if (! n.has_value())
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* hints = n->x->xAllocSizeHints();
    if (hints == nullptr)
        return;

    // The position is the program's choice, so that a window manager does not place the window
    // where it likes (the framework writes these too, without the limits).
    const auto now = physicalArea (*n).value_or (juce::Rectangle<int>());
    hints->flags = PMinSize | PMaxSize | USPosition | USSize;
    hints->x = now.getX();
    hints->y = now.getY();
    hints->width = now.getWidth();
    hints->height = now.getHeight();
    hints->min_width = juce::roundToInt (minWidth * n->scale);
    hints->min_height = juce::roundToInt (minHeight * n->scale);
    hints->max_width = juce::roundToInt (maxWidth * n->scale);
    hints->max_height = juce::roundToInt (maxHeight * n->scale);
    n->x->xSetWMNormalHints (n->display, n->window, hints);
    n->x->xFree (hints);
    n->x->xFlush (n->display);
}

bool WindowManagerFeatures::has (juce::Component& window, const char* feature)
{
    const auto n = nativeOf (window);
    if (! n.has_value())
        return false;
    if (! supported.has_value())
        supported = longsOf (*n, n->root, "_NET_SUPPORTED", XA_ATOM).value_or (std::vector<long>());
    return std::find (supported->begin(), supported->end(), (long) n->atom (feature)) != supported->end();
}

std::optional<bool> isMaximised (juce::Component& window, WindowManagerFeatures& features)
{
    const auto n = nativeOf (window);
    if (! n.has_value() || ! features.has (window, "_NET_WM_STATE_MAXIMIZED_VERT"))
        return std::nullopt;

    const auto state = longsOf (*n, n->window, "_NET_WM_STATE", XA_ATOM).value_or (std::vector<long>());
    const auto has = [&] (const char* name) { return std::find (state.begin(), state.end(), (long) n->atom (name)) != state.end(); };
    return has ("_NET_WM_STATE_MAXIMIZED_VERT") && has ("_NET_WM_STATE_MAXIMIZED_HORZ");
}

bool isManaged (juce::Component& window)
{
    const auto n = nativeOf (window);
    if (! n.has_value())
        return false;

    // Withdrawn (0) is what a window manager leaves on a window it has let go of.
    const auto state = longsOf (*n, n->window, "WM_STATE", n->atom ("WM_STATE"));
    return state.has_value() && ! state->empty() && state->front() != 0;
}

bool maximiseWhenShown (juce::Component& window, WindowManagerFeatures& features)
{
    const auto n = nativeOf (window);
    if (! n.has_value() || ! features.has (window, "_NET_WM_STATE_MAXIMIZED_VERT"))
        return false;

    // A window not yet shown states its wishes in the property itself; a message to the root
    // window then would come before the window manager knows the window, and be lost.
    const long atoms[] { (long) n->atom ("_NET_WM_STATE_MAXIMIZED_VERT"), (long) n->atom ("_NET_WM_STATE_MAXIMIZED_HORZ") };
    changeProperty (*n, "_NET_WM_STATE", XA_ATOM, 32, atoms, 2, PropModeAppend);
    return true;
}

bool maximise (juce::Component& window, WindowManagerFeatures& features)
{
    const auto n = nativeOf (window);
    if (! n.has_value() || ! features.has (window, "_NET_WM_STATE_MAXIMIZED_VERT"))
        return false;

    sendToWindowManager (*n, "_NET_WM_STATE", 1, (long) n->atom ("_NET_WM_STATE_MAXIMIZED_VERT"),
                         (long) n->atom ("_NET_WM_STATE_MAXIMIZED_HORZ"), 1);
    return true;
}

bool setFullScreenState (juce::Component& window, WindowManagerFeatures& features, bool fullScreen)
{
    const auto n = nativeOf (window);
    if (! n.has_value() || ! features.has (window, "_NET_WM_STATE_FULLSCREEN"))
        return false;

    sendToWindowManager (*n, "_NET_WM_STATE", fullScreen ? 1 : 0, (long) n->atom ("_NET_WM_STATE_FULLSCREEN"), 0, 1);
    return true;
}

bool requestFrameSize (juce::Component& window, WindowManagerFeatures& features)
{
    const auto n = nativeOf (window);
    if (! n.has_value() || ! features.has (window, "_NET_REQUEST_FRAME_EXTENTS"))
        return false;

    sendToWindowManager (*n, "_NET_REQUEST_FRAME_EXTENTS");
    return true;
}

QueuedEventWaker::QueuedEventWaker (juce::Component& w)
    : window (w), refreshes (&w, [this] { check(); })
{
}

void QueuedEventWaker::check()
{
    // A read of the queue's length, without a call or a lock: this runs a hundred times a second,
    // and a length read while it changes only leaves the wake to the next refresh.
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr || QLength (display) == 0)
        return;

    const auto n = nativeOf (window);
    if (! n.has_value())
        return;

    int connection = -1;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (n->x->xEventsQueued (n->display, QueuedAlready) == 0)
            return;
        connection = n->x->xConnectionNumber (n->display);
    }

    // The framework's handler of its connection takes every queued event, as when data arrives.
    // Waking it by data alone (a message sent to the window) failed: the next round trip, of the
    // framework's own timers, read that message into the queue too before the loop looked, and
    // a key or a repaint waited 200 ms. Called from a message of its own, not from within the
    // refresh, since an event may close the window that refreshes.
    if (! std::exchange (*wakePending, true))
        juce::MessageManager::callAsync ([connection, pending = wakePending]
        {
            *pending = false;
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
        });
}

bool handKeyToWindowWithFocus (juce::Component& window, const juce::KeyPress& key)
{
    auto* own = window.getPeer();
    if (own == nullptr || own->isFocused())
        return false;

    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        auto* other = juce::ComponentPeer::getPeer (i);
        if (other == own || other == nullptr || ! other->isFocused())
            continue;

        // What the framework would have done with the events, had it read them in time.
        own->handleFocusLoss();
        other->handleFocusGain();
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        auto& target = other->getComponent();
        // Handed on only where the keys went, so that it cannot come back here.
        if (focused != &target && ! target.isParentOf (focused))
            return false;
        return other->handleKeyPress (key);
    }
    return false;
}

bool forgetReleasedModifierKeys (juce::Component& window)
{
    const auto n = nativeOf (window);
    if (! n.has_value())
        return false;

    ::Window root = 0, child = 0;
    int x = 0, y = 0, windowX = 0, windowY = 0;
    unsigned int held = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (n->x->xQueryPointer (n->display, n->root, &root, &child, &x, &y, &windowX, &windowY, &held) == False)
            return false;
    }

    auto mods = juce::ModifierKeys::currentModifiers;
    if ((held & ShiftMask) == 0)
        mods = mods.withoutFlags (juce::ModifierKeys::shiftModifier);
    if ((held & ControlMask) == 0)
        mods = mods.withoutFlags (juce::ModifierKeys::ctrlModifier);
    if ((held & Mod1Mask) == 0)
        mods = mods.withoutFlags (juce::ModifierKeys::altModifier);
    const bool dropped = mods != juce::ModifierKeys::currentModifiers;
    juce::ModifierKeys::currentModifiers = mods;
    return dropped;
}

} // namespace quenwick::nativeWindow
