/*
 * Inspects and drives an X server from a test over a connection of its own, through Xlib and XTest
 * functions looked up at run time. The constructor loads the libraries, connects and listens on
 * the root window; without a connection, queries give an empty, zero or false result. What windows
 * and the window manager say of themselves is read through readProperty, and requests go out
 * through sendClientMessage. The waiting methods share one event queue and discard what they don't
 * want, so the order of calls matters: old events are dropped first, then the action is taken,
 * then its event awaited. RunningWindowManager ties a window manager's process to an object's life
 * and wipes the root properties it leaves.
 */
#include "app/X11Probe.h"
// Before X11's headers, whose KeyPress macro breaks JUCE's.
#include "ui/UiTestUtils.h"

#include <csignal>
#include <dlfcn.h>
#include <cstdlib>
#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/Display.h"
#include "support/MessageLoop.h"

namespace quenwick::test
{
namespace
{

template <typename Function>
Function symbol (void* library, const char* name)
{
    // A null library and a missing name both give a null pointer, so callers test one thing only.
    return library != nullptr ? reinterpret_cast<Function> (dlsym (library, name)) : nullptr;
}

// The Xlib functions used, looked up once.
struct Xlib
{
    // Each decltype takes the pointer type from the member declared below, so a signature is
    // written once. A new function needs three entries: here, in complete() and among the members.
    explicit Xlib (void* l)
        : openDisplay (symbol<decltype (openDisplay)> (l, "XOpenDisplay")),
          closeDisplay (symbol<decltype (closeDisplay)> (l, "XCloseDisplay")),
          defaultRoot (symbol<decltype (defaultRoot)> (l, "XDefaultRootWindow")),
          internAtom (symbol<decltype (internAtom)> (l, "XInternAtom")),
          getAtomName (symbol<decltype (getAtomName)> (l, "XGetAtomName")),
          getProperty (symbol<decltype (getProperty)> (l, "XGetWindowProperty")),
          free (symbol<decltype (free)> (l, "XFree")),
          getGeometry (symbol<decltype (getGeometry)> (l, "XGetGeometry")),
          translate (symbol<decltype (translate)> (l, "XTranslateCoordinates")),
          sendEvent (symbol<decltype (sendEvent)> (l, "XSendEvent")),
          flush (symbol<decltype (flush)> (l, "XFlush")),
          sync (symbol<decltype (sync)> (l, "XSync")),
          selectInput (symbol<decltype (selectInput)> (l, "XSelectInput")),
          pending (symbol<decltype (pending)> (l, "XPending")),
          nextEvent (symbol<decltype (nextEvent)> (l, "XNextEvent")),
          connection (symbol<decltype (connection)> (l, "XConnectionNumber")),
          getNormalHints (symbol<decltype (getNormalHints)> (l, "XGetWMNormalHints")),
          allocSizeHints (symbol<decltype (allocSizeHints)> (l, "XAllocSizeHints")),
          keysymToKeycode (symbol<decltype (keysymToKeycode)> (l, "XKeysymToKeycode")),
          stringToKeysym (symbol<decltype (stringToKeysym)> (l, "XStringToKeysym")),
          setErrorHandler (symbol<decltype (setErrorHandler)> (l, "XSetErrorHandler")),
          getImage (symbol<decltype (getImage)> (l, "XGetImage")),
          queryTree (symbol<decltype (queryTree)> (l, "XQueryTree")),
          getAttributes (symbol<decltype (getAttributes)> (l, "XGetWindowAttributes")),
          changeProperty (symbol<decltype (changeProperty)> (l, "XChangeProperty")),
          listProperties (symbol<decltype (listProperties)> (l, "XListProperties")),
          deleteProperty (symbol<decltype (deleteProperty)> (l, "XDeleteProperty")),
          createWindow (symbol<decltype (createWindow)> (l, "XCreateSimpleWindow")),
          destroyWindow (symbol<decltype (destroyWindow)> (l, "XDestroyWindow")),
          grabKeyboard (symbol<decltype (grabKeyboard)> (l, "XGrabKeyboard")),
          ungrabKeyboard (symbol<decltype (ungrabKeyboard)> (l, "XUngrabKeyboard"))
    {
    }

    bool complete() const
    {
        // The functions are called elsewhere without a null check, so one missing name must make
        // the whole table unusable.
        return openDisplay && closeDisplay && defaultRoot && internAtom && getAtomName && getProperty && free && getGeometry
               && translate && sendEvent && flush && sync && selectInput && pending && nextEvent && connection
               && getNormalHints && allocSizeHints && keysymToKeycode && stringToKeysym && setErrorHandler && getImage && queryTree && getAttributes
               && changeProperty && listProperties && deleteProperty && createWindow && destroyWindow && grabKeyboard
               && ungrabKeyboard;
    }

    Display* (*openDisplay) (const char*);
    int (*closeDisplay) (Display*);
    Window (*defaultRoot) (Display*);
    Atom (*internAtom) (Display*, const char*, Bool);
    char* (*getAtomName) (Display*, Atom);
    int (*getProperty) (Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*, unsigned long*, unsigned char**);
    int (*free) (void*);
    Status (*getGeometry) (Display*, Drawable, Window*, int*, int*, unsigned int*, unsigned int*, unsigned int*, unsigned int*);
    Bool (*translate) (Display*, Window, Window, int, int, int*, int*, Window*);
    Status (*sendEvent) (Display*, Window, Bool, long, XEvent*);
    int (*flush) (Display*);
    int (*sync) (Display*, Bool);
    int (*selectInput) (Display*, Window, long);
    int (*pending) (Display*);
    int (*nextEvent) (Display*, XEvent*);
    int (*connection) (Display*);
    Status (*getNormalHints) (Display*, Window, XSizeHints*, long*);
    XSizeHints* (*allocSizeHints)();
    KeyCode (*keysymToKeycode) (Display*, KeySym);
    KeySym (*stringToKeysym) (const char*);
    int (*setErrorHandler) (int (*) (Display*, XErrorEvent*));
    XImage* (*getImage) (Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int);
    Status (*queryTree) (Display*, Window, Window*, Window*, Window**, unsigned int*);
    Status (*getAttributes) (Display*, Window, XWindowAttributes*);
    int (*changeProperty) (Display*, Window, Atom, Atom, int, int, const unsigned char*, int);
    Atom* (*listProperties) (Display*, Window, int*);
    int (*deleteProperty) (Display*, Window, Atom);
    Window (*createWindow) (Display*, Window, int, int, unsigned int, unsigned int, unsigned int, unsigned long, unsigned long);
    int (*destroyWindow) (Display*, Window);
    int (*grabKeyboard) (Display*, Window, Bool, int, int, Time);
    int (*ungrabKeyboard) (Display*, Time);
};

const Xlib& x (void* library)
{
    // Built from the library of the first call; later arguments are ignored. That first call is in
    // the constructor, behind its null check, so a table of null pointers from a failed load is
    // never the one kept.
    static const Xlib functions (library);
    return functions;
}

Display* asDisplay (void* d) { return static_cast<Display*> (d); }

struct Property
{
    Atom type = 0;
    int format = 0;
    // Counts items, not bytes: four items of format 32 give count 4 but 32 bytes where a long has
    // 8.
    unsigned long count = 0;         // items of format bits each
    std::vector<unsigned char> bytes; // items of format 32 arrive as longs
};

// The length is in units of 32 bits whatever the format, so 1 << 16 allows 256 KiB; anything
// beyond it is cut off. A property that is absent gives nullopt, while one of another type than
// wanted can still come back with no items, which is why callers check type and format themselves.
std::optional<Property> readProperty (const Xlib& xl, Display* d, Window window, const char* name, Atom wanted, long length)
{
    Property property;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (xl.getProperty (d, window, xl.internAtom (d, name, False), 0, length, False, wanted, &property.type, &property.format,
                        &property.count, &after, &data) != Success
        || data == nullptr)
        return std::nullopt;

    // Xlib hands over format 32 as an array of long, even where a long is 64 bits. Using 4 bytes
    // there would copy only half of the data.
    const auto itemSize = property.format == 32 ? sizeof (long) : (size_t) property.format / 8;
    property.bytes.assign (data, data + property.count * itemSize);
    xl.free (data);
    return property;
}

// A window that went while it was looked at is an error the test reads as "nothing there".
int ignoreErrors (Display*, XErrorEvent*) { return 0; }

} // namespace

X11Probe::X11Probe (const char* displayName)
{
    // Without libX11 no connection is opened. Without libXtst the probe still works, except that
    // type, click and typeAndWait give up.
    library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    testLibrary = dlopen ("libXtst.so.6", RTLD_NOW);
    if (library == nullptr || ! x (library).complete())
        return;

    // Xlib's default handler ends the process on a protocol error such as a bad window number. The
    // handler belongs to the whole process, so it also covers other connections made through this
    // Xlib.
    x (library).setErrorHandler (ignoreErrors);
    // A server whose last client left (the previous test's) resets, and refuses connections
    // until it is done.
    for (int attempt = 0; attempt < 50 && display == nullptr && (displayName != nullptr || test::hasDisplay());
         ++attempt)
    {
        // No pause before the first attempt, so 50 attempts sleep at most 49 times, about 4.9
        // seconds in all.
        if (attempt > 0)
            juce::Thread::sleep (100);
        display = x (library).openDisplay (displayName);
    }
    if (display != nullptr)
    {
        root = x (library).defaultRoot (asDisplay (display));
        // Reports windows being created, mapped, unmapped and destroyed directly under the root.
        // The waits built on nextEvent get their events from this selection.
        x (library).selectInput (asDisplay (display), root, SubstructureNotifyMask);
    }
}

X11Probe::~X11Probe()
{
    // Only the connection is closed. The library stays loaded because the table in x() outlives
    // the probe and points into it.
    if (display != nullptr)
        x (library).closeDisplay (asDisplay (display));
}

// Reads a list of atoms or of cardinals, at most 1 << 20 items. A property of the other type
// counts as absent rather than being converted.
std::optional<std::vector<long>> X11Probe::longsProperty (unsigned long window, const char* name, bool atoms)
{
    if (display == nullptr)
        return std::nullopt;

    const auto wanted = atoms ? XA_ATOM : XA_CARDINAL;
    const auto property = readProperty (x (library), asDisplay (display), window, name, wanted, 1 << 20);
    if (! property.has_value() || property->format != 32 || property->type != wanted)
        return std::nullopt;

    // The cast holds because format 32 was checked above, and readProperty stored those items as
    // whole longs.
    const auto* items = reinterpret_cast<const long*> (property->bytes.data());
    return std::vector<long> (items, items + property->count);
}

std::optional<juce::String> X11Probe::textProperty (unsigned long window, const char* name)
{
    if (display == nullptr)
        return std::nullopt;

    // Takes any property type with 8 bit items, since WM_NAME may be stored as STRING or as
    // UTF8_STRING. The bytes are decoded as UTF-8 either way.
    const auto property = readProperty (x (library), asDisplay (display), window, name, AnyPropertyType, 1 << 16);
    if (! property.has_value() || property->format != 8)
        return std::nullopt;
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (property->bytes.data()), (int) property->count);
}

// Stricter than textProperty: the property must really have the type UTF8_STRING, so a test can
// tell a correctly typed text from one that merely has the right bytes.
std::optional<juce::String> X11Probe::utf8Property (unsigned long window, const char* name)
{
    if (display == nullptr)
        return std::nullopt;

    const auto utf8 = x (library).internAtom (asDisplay (display), "UTF8_STRING", False);
    const auto property = readProperty (x (library), asDisplay (display), window, name, utf8, 1 << 16);
    if (! property.has_value() || property->format != 8 || property->type != utf8)
        return std::nullopt;
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (property->bytes.data()), (int) property->count);
}

// An absent property gives an empty list, the same as one without items. Atoms the server has no
// name for are skipped, so the list can be shorter than the property.
std::vector<juce::String> X11Probe::atomNames (unsigned long window, const char* name)
{
    std::vector<juce::String> names;
    for (const auto atom : longsProperty (window, name, true).value_or (std::vector<long>()))
        if (auto* text = x (library).getAtomName (asDisplay (display), (Atom) atom))
        {
            names.push_back (text);
            // Xlib allocated the name, and push_back has made its own copy by now.
            x (library).free (text);
        }
    return names;
}

bool X11Probe::hasWindowManager()
{
    // Relies on what the root window advertises, not on a process. A manager that was killed can
    // leave the property behind, which is why forgetWindowManager clears it.
    return ! atomNames (root, "_NET_SUPPORTED").empty();
}

juce::String X11Probe::windowManagerName()
{
    // Two steps: the root names a window, and that window carries the manager's name. If the
    // window is gone, the second read fails, ignoreErrors swallows the error, and the result is
    // empty.
    if (display == nullptr)
        return {};

    // A window manager that went may have left its window's number behind.
    const auto check = readProperty (x (library), asDisplay (display), root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
    if (! check.has_value() || check->format != 32 || check->type != XA_WINDOW || check->count < 1)
        return {};
    const auto window = (unsigned long) *reinterpret_cast<const long*> (check->bytes.data());
    return utf8Property (window, "_NET_WM_NAME").value_or (juce::String());
}

// Deletes each root property whose name starts with _NET_, so that the next test doesn't take a
// stopped window manager's claims for a live one's.
void X11Probe::forgetWindowManager()
{
    if (display == nullptr)
        return;

    const auto& xl = x (library);
    auto* d = asDisplay (display);
    int count = 0;
    // The list is a copy made by Xlib, so deleting properties while walking through it doesn't
    // disturb the loop.
    auto* atoms = xl.listProperties (d, root, &count);
    for (int i = 0; i < count; ++i)
    {
        auto* name = xl.getAtomName (d, atoms[i]);
        if (name != nullptr && juce::String (name).startsWith ("_NET_"))
            xl.deleteProperty (d, root, atoms[i]);
        if (name != nullptr)
            xl.free (name);
    }
    if (atoms != nullptr)
        xl.free (atoms);
    // Waits until the server has handled the deletions, so a program on another connection can't
    // still see the old values afterwards.
    xl.sync (d, False);
}

// Captures until the picture has stopped changing. When the limit passes first, the latest capture
// is returned all the same, so a result is no proof of stillness.
juce::Image X11Probe::stillPicture (juce::Rectangle<int> area, int limitMs)
{
    auto last = capture (area);
    int same = 0;
    test::waitUntil ([&]
    {
        auto now = capture (area);
        // Each capture is compared with the one before it, and a difference starts the count
        // again. Captures A, B, B, B, B count 0, 1, 2, 3 after the first, so stillness takes four
        // equal pictures in a row.
        same = test::samePixels (now, last) ? same + 1 : 0;
        last = std::move (now);
        return same >= 3;
    }, limitMs);
    return last;
}

juce::Image X11Probe::capture (juce::Rectangle<int> area)
{
    if (display == nullptr || area.isEmpty())
        return {};

    // Reads from the root window, so the picture shows what is on the screen there, including
    // other windows lying over the area. An area reaching off the screen is a protocol error and
    // gives a null image.
    auto* image = x (library).getImage (asDisplay (display), root, area.getX(), area.getY(), (unsigned int) area.getWidth(),
                                        (unsigned int) area.getHeight(), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};

    juce::Image picture (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    // The low 24 bits are taken as red, green and blue and made opaque, as suits the usual 24 bit
    // visuals: a pixel 0x00336699 becomes 0xff336699.
    for (int py = 0; py < area.getHeight(); ++py)
        for (int px = 0; px < area.getWidth(); ++px)
            picture.setPixelAt (px, py, juce::Colour ((juce::uint32) (0xff000000u | (image->f.get_pixel (image, px, py) & 0xffffffu))));
    // XImage carries its own functions, so neither get_pixel nor destroy_image needs an entry in
    // the table. This frees the pixels as well as the structure.
    image->f.destroy_image (image);
    return picture;
}

juce::Rectangle<int> X11Probe::windowArea (unsigned long window)
{
    if (display == nullptr)
        return {};

    const auto& xl = x (library);
    Window rootReturn = 0, child = 0;
    int wx = 0, wy = 0, rx = 0, ry = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    // The position from getGeometry is relative to the parent, which may be a window manager's
    // frame, so wx and wy go unused. Translating the window's own corner to the root gives the
    // place on the screen.
    if (! xl.getGeometry (asDisplay (display), window, &rootReturn, &wx, &wy, &w, &h, &border, &depth)
        || ! xl.translate (asDisplay (display), window, root, 0, 0, &rx, &ry, &child))
        return {};
    return { rx, ry, (int) w, (int) h };
}

juce::Rectangle<int> X11Probe::frameArea (unsigned long window)
{
    const auto area = windowArea (window);
    const auto extents = longsProperty (window, "_NET_FRAME_EXTENTS").value_or (std::vector<long> { 0, 0, 0, 0 });
    if (extents.size() < 4)
        return area;
    // The extents come as left, right, top, bottom. A window at 105, 130 of 400 by 300 with
    // extents 5, 5, 30, 5 has a frame at 100, 100 of 410 by 335. Without the property they are all
    // 0 and the window's own area results.
    return { area.getX() - (int) extents[0], area.getY() - (int) extents[2], area.getWidth() + (int) (extents[0] + extents[1]),
             area.getHeight() + (int) (extents[2] + extents[3]) };
}

std::optional<juce::Rectangle<int>> X11Probe::workArea()
{
    const auto areas = longsProperty (root, "_NET_WORKAREA");
    if (! areas.has_value() || areas->size() < 4)
        return std::nullopt;
    // The property holds four numbers for each desktop; only those of the first desktop are used.
    return juce::Rectangle<int> ((int) (*areas)[0], (int) (*areas)[1], (int) (*areas)[2], (int) (*areas)[3]);
}

// Gives 0 both when the property is missing and when the window manager states that no window is
// active.
unsigned long X11Probe::activeWindow()
{
    if (display == nullptr)
        return 0;
    const auto active = readProperty (x (library), asDisplay (display), root, "_NET_ACTIVE_WINDOW", XA_WINDOW, 1);
    if (! active.has_value() || active->format != 32 || active->type != XA_WINDOW || active->count < 1)
        return 0;
    return (unsigned long) *reinterpret_cast<const long*> (active->bytes.data());
}

std::optional<juce::Point<int>> X11Probe::minimumSize (unsigned long window)
{
    if (display == nullptr)
        return std::nullopt;

    const auto& xl = x (library);
    auto* hints = xl.allocSizeHints();
    long supplied = 0;
    std::optional<juce::Point<int>> result;
    // min_width and min_height mean something only when the PMinSize flag is set; without it the
    // window has declared no minimum.
    if (hints != nullptr && xl.getNormalHints (asDisplay (display), window, hints, &supplied) && (hints->flags & PMinSize) != 0)
        result = juce::Point<int> (hints->min_width, hints->min_height);
    if (hints != nullptr)
        xl.free (hints);
    return result;
}

std::vector<juce::Image> X11Probe::icons (unsigned long window)
{
    std::vector<juce::Image> pictures;
    const auto data = longsProperty (window, "_NET_WM_ICON").value_or (std::vector<long>());
    // The icons lie one after another as width, height and then the pixels, row by row. For 2, 1,
    // p, p, 1, 1, p the index goes from 0 to 4 to 7 and two pictures result.
    for (size_t i = 0; i + 2 <= data.size();)
    {
        const auto w = (int) data[i], h = (int) data[i + 1];
        i += 2;
        // A size that isn't positive or that needs more pixels than remain ends the reading; the
        // icons before it are kept.
        if (w <= 0 || h <= 0 || i + (size_t) (w * h) > data.size())
            break;
        juce::Image picture (juce::Image::ARGB, w, h, true);
        // Each long holds one ARGB pixel in its low 32 bits. The cast drops the upper half, which
        // may be filled with copies of the sign bit.
        for (int y = 0; y < h; ++y)
            for (int px = 0; px < w; ++px)
                picture.setPixelAt (px, y, juce::Colour ((juce::uint32) data[i + (size_t) (y * w + px)]));
        pictures.push_back (picture);
        i += (size_t) (w * h);
    }
    return pictures;
}

bool X11Probe::isMaximised (unsigned long window)
{
    const auto state = atomNames (window, "_NET_WM_STATE");
    const auto has = [&state] (const char* name) { return std::find (state.begin(), state.end(), juce::String (name)) != state.end(); };
    // Both directions are required: a window stretched only to full height is not maximised.
    return has ("_NET_WM_STATE_MAXIMIZED_VERT") && has ("_NET_WM_STATE_MAXIMIZED_HORZ");
}

void X11Probe::setMaximised (unsigned long window, bool maximised)
{
    if (display == nullptr)
        return;

    const auto atom = [this] (const char* name) { return (long) x (library).internAtom (asDisplay (display), name, False); };
    // Only a request, sent to the root with the masks that let a window manager receive it. The
    // numbers are 1 to add or 0 to remove, the two states, and 1 for a request from an ordinary
    // application. The state changes when the manager acts, so callers have to wait for it.
    sendClientMessage (window, root, SubstructureRedirectMask | SubstructureNotifyMask, "_NET_WM_STATE",
                       { maximised ? 1 : 0, atom ("_NET_WM_STATE_MAXIMIZED_VERT"), atom ("_NET_WM_STATE_MAXIMIZED_HORZ"), 1 });
}

// Plays the window manager's part: states the frame's extents on the window, then sends it a
// configure event with its present place and size. Anything but exactly four extents is ignored.
void X11Probe::tellFrame (unsigned long window, const std::vector<long>& extents)
{
    if (display == nullptr || extents.size() != 4)
        return;

    const auto& xl = x (library);
    auto* d = asDisplay (display);
    // Written before the event is sent, so the new extents are already there when the program
    // handles the event and looks them up.
    xl.changeProperty (d, window, xl.internAtom (d, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32, PropModeReplace,
                       reinterpret_cast<const unsigned char*> (extents.data()), 4);

    const auto area = windowArea (window);
    XEvent event {};
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.event = window;
    event.xconfigure.window = window;
    event.xconfigure.x = area.getX();
    event.xconfigure.y = area.getY();
    event.xconfigure.width = area.getWidth();
    event.xconfigure.height = area.getHeight();
    xl.sendEvent (d, window, False, StructureNotifyMask, &event);
    xl.flush (d);
}

void X11Probe::sendDeleteWindow (unsigned long window)
{
    if (display == nullptr)
        return;

    // Asks the program to close its window, as a title bar's close button does. With an empty
    // event mask the server delivers the message to the client that created the window.
    sendClientMessage (window, window, 0, "WM_PROTOCOLS",
                       { (long) x (library).internAtom (asDisplay (display), "WM_DELETE_WINDOW", False) });
}

// The window is what the message is about, the destination is where it is delivered; they differ
// for requests to the window manager. The caller must have checked that there is a connection.
void X11Probe::sendClientMessage (unsigned long window, unsigned long destination, long mask, const char* type,
                                  std::initializer_list<long> data)
{
    const auto& xl = x (library);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = xl.internAtom (asDisplay (display), type, False);
    event.xclient.format = 32;
    // The event has room for five longs, so more are cut off; those not given stay 0 from the
    // initialiser above.
    std::copy (data.begin(), data.begin() + std::min<size_t> (data.size(), 5), event.xclient.data.l);
    xl.sendEvent (asDisplay (display), destination, False, mask, &event);
    xl.flush (asDisplay (display));
}

// Looks through the root's children and their children for a window of that name that can be seen,
// and gives 0 if there is none.
unsigned long X11Probe::topLevelNamed (const juce::String& name)
{
    if (display == nullptr)
        return 0;

    const auto& xl = x (library);
    auto* d = asDisplay (display);
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (! xl.queryTree (d, root, &rootReturn, &parent, &children, &count))
        return 0;

    // A window manager's frame holds the program's window one level down.
    const auto named = [&] (Window w)
    {
        XWindowAttributes attributes {};
        // IsViewable means that the window and all its ancestors are mapped, so a hidden window of
        // the right name doesn't count.
        return textProperty (w, "WM_NAME") == name && xl.getAttributes (d, w, &attributes) && attributes.map_state == IsViewable;
    };

    unsigned long found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        if (named (children[i]))
            found = children[i];

        Window r = 0, p = 0;
        Window* inner = nullptr;
        unsigned int innerCount = 0;
        // A window may vanish between the two queries; the inner one then fails and the search
        // goes on with the next child.
        if (found == 0 && xl.queryTree (d, children[i], &r, &p, &inner, &innerCount))
        {
            for (unsigned int j = 0; j < innerCount && found == 0; ++j)
                if (named (inner[j]))
                    found = inner[j];
            if (inner != nullptr)
                xl.free (inner);
        }
    }
    if (children != nullptr)
        xl.free (children);
    return found;
}

void X11Probe::forgetEvents()
{
    if (display == nullptr)
        return;

    const auto& xl = x (library);
    // Brings in the events that earlier requests have caused, so that the loop below drops those
    // too and not just what had already arrived.
    xl.sync (asDisplay (display), False);
    while (xl.pending (asDisplay (display)) > 0)
    {
        XEvent discarded;
        xl.nextEvent (asDisplay (display), &discarded);
    }
}

bool X11Probe::windowManagerAnswers (int limitMs)
{
    if (display == nullptr)
        return false;

    const auto& xl = x (library);
    auto* d = asDisplay (display);
    // A new window's frame size, asked for: answered once the window manager has handled all
    // that came before the request.
    const auto asking = xl.createWindow (d, root, 0, 0, 10, 10, 0, 0, 0);
    // Selected before the request goes out, since an answer that came earlier would not be
    // reported. The window is never mapped, so nothing appears on the screen.
    xl.selectInput (d, asking, PropertyChangeMask);
    const auto extents = xl.internAtom (d, "_NET_FRAME_EXTENTS", False);
    sendClientMessage (asking, root, SubstructureRedirectMask | SubstructureNotifyMask, "_NET_REQUEST_FRAME_EXTENTS", {});

    bool answered = false;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + limitMs;
    while (! answered)
    {
        while (! answered && xl.pending (d) > 0)
        {
            XEvent event;
            // Events other than the answer are discarded here, so nothing a later wait depends on
            // may be in the queue when this is called.
            xl.nextEvent (d, &event);
            answered = event.type == PropertyNotify && event.xproperty.window == asking && event.xproperty.atom == extents;
        }
        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
        if (answered || left <= 0)
            break;
        // The queue was emptied above, so sleeping on the socket misses nothing. At least 1 ms is
        // asked for, because 0.4 ms left would be cut to 0 and the loop would spin.
        pollfd p { xl.connection (d), POLLIN, 0 };
        ::poll (&p, 1, (int) juce::jmax (1.0, left));
    }
    xl.destroyWindow (d, asking);
    xl.sync (d, False);
    return answered;
}

bool X11Probe::keyboardIsFree()
{
    if (display == nullptr)
        return false;

    const auto& xl = x (library);
    auto* d = asDisplay (display);
    // Finds out by trying: the grab fails while another client holds the keyboard, as an open menu
    // may.
    if (xl.grabKeyboard (d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess)
        return false;
    xl.ungrabKeyboard (d, CurrentTime);
    // The release must have reached the server before returning, or a key typed next could still
    // go to this grab.
    xl.sync (d, False);
    return true;
}

void X11Probe::type (const char* keySymbol, bool withShift)
{
    using FakeKey = int (*) (Display*, unsigned int, Bool, unsigned long);
    // XTest makes the server treat the key as real input, so it passes through grabs and
    // shortcuts, which an event sent to a window would not.
    const auto fakeKey = symbol<FakeKey> (testLibrary, "XTestFakeKeyEvent");
    if (display == nullptr || fakeKey == nullptr)
        return;

    const auto& xl = x (library);
    auto* d = asDisplay (display);
    const auto key = xl.keysymToKeycode (d, xl.stringToKeysym (keySymbol));
    const auto shift = xl.keysymToKeycode (d, xl.stringToKeysym ("Shift_L"));
    // Shift encloses the key: pressed before it and released after it, so that it is never left
    // held down.
    if (withShift)
        fakeKey (d, shift, True, 0);
    fakeKey (d, key, True, 0);
    fakeKey (d, key, False, 0);
    if (withShift)
        fakeKey (d, shift, False, 0);
    xl.flush (d);
}

void X11Probe::click (juce::Point<int> where)
{
    using FakeMotion = int (*) (Display*, int, int, int, unsigned long);
    using FakeButton = int (*) (Display*, unsigned int, Bool, unsigned long);
    const auto fakeMotion = symbol<FakeMotion> (testLibrary, "XTestFakeMotionEvent");
    const auto fakeButton = symbol<FakeButton> (testLibrary, "XTestFakeButtonEvent");
    if (display == nullptr || fakeMotion == nullptr || fakeButton == nullptr)
        return;

    auto* d = asDisplay (display);
    // The pointer moves first because a button press takes effect where the pointer is.
    // Coordinates are the root's, -1 means the screen the pointer is on, and button 1 is normally
    // the left one.
    fakeMotion (d, -1, where.x, where.y, 0);
    fakeButton (d, 1, True, 0);
    fakeButton (d, 1, False, 0);
    x (library).flush (d);
}

// The next event of the type (for the window, unless it is 0): the window it is about.
std::optional<long> X11Probe::nextEvent (int type, unsigned long window, double deadline)
{
    const auto& xl = x (library);
    auto* d = asDisplay (display);
    for (;;)
    {
        // Events that don't match are lost to later calls. Waiting for two things in turn
        // therefore works only if they happen in that order.
        while (xl.pending (d) > 0)
        {
            XEvent event;
            xl.nextEvent (d, &event);
            const auto about = event.type == CreateNotify ? event.xcreatewindow.window
                             : event.type == DestroyNotify ? event.xdestroywindow.window
                             : event.type == UnmapNotify ? event.xunmap.window
                             : event.type == MapNotify ? event.xmap.window
                                                       : 0;
            // Waiting for an unmap also accepts a destroy, since a destroyed window is just as
            // gone.
            const bool wanted = type == UnmapNotify ? (event.type == UnmapNotify || event.type == DestroyNotify)
                                                    : event.type == type;
            if (wanted && (window == 0 || about == window))
                return (long) about;
        }

        // Checked only once the queue is empty, so a deadline already past, such as 0.0, still
        // goes through all that has arrived and then returns without waiting.
        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0)
            return std::nullopt;
        pollfd p { xl.connection (d), POLLIN, 0 };
        ::poll (&p, 1, (int) juce::jmax (1.0, left));
    }
}

// Counts the map events since the queue was last emptied, and empties it in turn: a second call
// straight after starts from 0.
int X11Probe::timesMapped (unsigned long window)
{
    if (display == nullptr)
        return 0;

    x (library).sync (asDisplay (display), False);
    int count = 0;
    while (nextEvent (MapNotify, window, 0.0).has_value())
        ++count;
    return count;
}

// A window created earlier whose event is still queued counts too, so forgetEvents has to come
// before the action under test.
unsigned long X11Probe::waitForNewWindow (int limitMs)
{
    if (display == nullptr)
        return 0;
    const auto made = nextEvent (CreateNotify, 0, juce::Time::getMillisecondCounterHiRes() + limitMs);
    return made.has_value() ? (unsigned long) *made : 0;
}

bool X11Probe::waitUntilGone (unsigned long window, int limitMs)
{
    return display != nullptr && nextEvent (UnmapNotify, window, juce::Time::getMillisecondCounterHiRes() + limitMs).has_value();
}

// Measures the milliseconds from the key press to the window's appearing or going. No result means
// that the limit passed or that no key could be typed.
std::optional<double> X11Probe::typeAndWait (const char* keySymbol, bool withShift, const juce::String& windowName,
                                             Expect expect, int limitMs)
{
    if (display == nullptr || symbol<void*> (testLibrary, "XTestFakeKeyEvent") == nullptr)
        return std::nullopt;

    const auto shownBefore = topLevelNamed (windowName);
    // Already in the expected state: 0.0 is returned and no key is typed. Past this point, waiting
    // for the window to go implies that shownBefore isn't 0, which nextEvent would take as any
    // window.
    if ((shownBefore != 0) == (expect == Expect::windowShown))
        return 0.0;

    // Dropped before the key is typed, so an older map or unmap can't be taken for its effect.
    forgetEvents();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    type (keySymbol, withShift);

    const auto deadline = start + limitMs;
    for (;;)
    {
        if (expect == Expect::windowGone)
        {
            if (! nextEvent (UnmapNotify, shownBefore, deadline).has_value())
                return std::nullopt;
            return juce::Time::getMillisecondCounterHiRes() - start;
        }

        // Other windows may be mapped first, so the loop goes on until the name fits. The deadline
        // was fixed once, so such windows don't extend the wait.
        const auto mapped = nextEvent (MapNotify, 0, deadline);
        if (! mapped.has_value())
            return std::nullopt;
        if (textProperty ((unsigned long) *mapped, "WM_NAME") == windowName)
            return juce::Time::getMillisecondCounterHiRes() - start;
    }
}

RunningWindowManager::RunningWindowManager (X11Probe& p, std::unique_ptr<ChildProgram> started)
    : probe (p), program (std::move (started))
{
}

// Asks the program to end, and kills it if it hasn't within the wait. The root properties are
// cleared last, since a manager still running could write them again.
RunningWindowManager::~RunningWindowManager()
{
    program->signal (SIGTERM);
    if (! program->waitForExit (5000).has_value())
        program->signal (SIGKILL);
    program.reset();
    probe.forgetWindowManager();
}

std::unique_ptr<RunningWindowManager> startWindowManager (X11Probe& probe, const juce::String& name, juce::String& failure)
{
    auto program = std::make_unique<ChildProgram> (ChildProgram::Options { { name.toStdString() }, {}, {} });
    // The wait also ends when the program exits, so a failed start is reported at once. That makes
    // it succeed in both cases, hence the second isRunning. Names are compared without regard to
    // case, as a manager may spell its own differently from its command.
    if (waitUntil ([&] { return probe.windowManagerName().equalsIgnoreCase (name) || ! program->isRunning(); }, 10000)
        && program->isRunning())
        return std::make_unique<RunningWindowManager> (probe, std::move (program));
    // The program's own output goes into the message, to show why it ended or never announced
    // itself. On success failure is left untouched.
    failure = name + " did not start (scripts/install-deps.sh installs it): " + program->output();
    return nullptr;
}

} // namespace quenwick::test
