#include "app/InstanceHandoff.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <juce_events/juce_events.h>

#include "base/Utf8.h"
#include "library/SafeFile.h"

namespace quenwick
{
namespace
{

constexpr const char* header = "QWH2\n";
// In the library's folder: the lock, and the path of the running program's socket.
constexpr const char* lockFileName = ".quenwick.lock";
constexpr size_t maximumMessageBytes = 4 * 1024 * 1024;
constexpr int readTimeoutMs = 5000;
constexpr int takeTimeoutMs = 15000;
// How long a sender that finds its ticket taken waits for the running program's answer.
constexpr int answerAfterTakingMs = 2000;

// The running program's answers: taken; not taken, the ticket left for the sender to withdraw;
// the ticket taken but the paths could not be.
constexpr const char* answerTaken = "OK\n";
constexpr const char* answerNotTaken = "NO\n";
constexpr const char* answerDropped = "DROPPED\n";

juce::String errnoText (const juce::String& what)
{
    return what + ": " + juce::String (std::strerror (errno));
}

bool makeAddress (const juce::File& socket, sockaddr_un& address)
{
    const auto path = socket.getFullPathName().toStdString();
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A folder that belongs to this user and that nobody else may enter.
bool isPrivateFolder (const juce::File& folder)
{
    struct stat info {};
    if (lstat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    return S_ISDIR (info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

bool sendAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto sent = ::send (fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= (size_t) sent;
    }
    return true;
}

// Reads until the other end closes, the limit is passed or nothing comes for the time-out.
bool receiveAll (int fd, std::string& out, size_t limit, int timeoutMs)
{
    char buffer[4096];
    for (;;)
    {
        pollfd p { fd, POLLIN, 0 };
        const auto ready = ::poll (&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;

        const auto got = ::recv (fd, buffer, sizeof (buffer), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        out.append (buffer, (size_t) got);
        if (out.size() > limit)
            return false;
    }
}

// The folder with every link on its way resolved: one library, one spelling.
juce::File resolvedFolder (const juce::File& folder)
{
    char* resolved = ::realpath (folder.getFullPathName().toRawUTF8(), nullptr);
    if (resolved == nullptr)
        return folder;

    juce::File result { decodeUtf8Lossy (resolved, std::strlen (resolved)) };
    std::free (resolved);
    return result;
}

// The socket named in a lock file of this user's: a socket of ours, in a private folder.
std::optional<juce::File> socketNamedIn (int lockFd)
{
    struct stat info {};
    if (::fstat (lockFd, &info) != 0 || info.st_uid != geteuid())
        return std::nullopt;

    char buffer[1024];
    const auto got = ::pread (lockFd, buffer, sizeof (buffer), 0);
    if (got <= 1 || (size_t) got == sizeof (buffer) || buffer[got - 1] != '\n'
        || ! isValidUtf8 (buffer, (size_t) got - 1) || std::memchr (buffer, 0, (size_t) got) != nullptr)
        return std::nullopt;

    const auto path = decodeUtf8Lossy (buffer, (size_t) got - 1);
    if (! juce::File::isAbsolutePath (path))
        return std::nullopt;

    const juce::File socket (path);
    if (! socket.getFileName().startsWith ("quenwick-") || ! socket.getFileName().endsWith (".sock")
        || ! isPrivateFolder (socket.getParentDirectory()))
        return std::nullopt;
    return socket;
}

} // namespace

struct InstanceHandoff::Delivery
{
    std::function<bool (const std::vector<juce::String>&)> onPaths;
    std::atomic<bool> stopping { false };
};

InstanceHandoff::InstanceHandoff (juce::File socketFolder, juce::File libraryRoot)
    : folder (std::move (socketFolder)), root (std::move (libraryRoot))
{
}

InstanceHandoff::~InstanceHandoff()
{
    stop();
}

juce::File InstanceHandoff::defaultSocketFolder()
{
    if (const auto* runtime = std::getenv ("XDG_RUNTIME_DIR"))
    {
        const auto path = decodeUtf8Lossy (runtime, std::strlen (runtime));
        if (juce::File::isAbsolutePath (path) && isPrivateFolder (juce::File (path)))
            return juce::File (path);
    }
    return juce::File ("/tmp").getChildFile ("quenwick-" + juce::String ((int) geteuid()));
}

juce::String InstanceHandoff::keyForLibraryRoot (const juce::File& root)
{
    return juce::String::toHexString (resolvedFolder (root).getFullPathName().hashCode64()).paddedLeft ('0', 16);
}

juce::File InstanceHandoff::socketFile() const
{
    return folder.getChildFile ("quenwick-" + key + ".sock");
}

juce::File InstanceHandoff::lockFile() const
{
    return root.getChildFile (lockFileName);
}

juce::Array<juce::File> InstanceHandoff::ticketFiles() const
{
    return folder.findChildFiles (juce::File::findFiles, false, "quenwick-" + key + "-*.ticket");
}

InstanceHandoff::Role InstanceHandoff::claim()
{
    jassert (! claimed);
    claimed = true;

    // The lock lives in the library's folder, so that folder must be there first.
    if (! createOwnFolder (root))
    {
        error = "the library folder " + root.getFullPathName() + " cannot be made";
        return Role::unavailable;
    }

    root = resolvedFolder (root);
    key = keyForLibraryRoot (root);

    lockFd = ::open (lockFile().getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0)
    {
        error = errnoText ("cannot open " + lockFile().getFullPathName());
        return Role::unavailable;
    }

    if (::flock (lockFd, LOCK_EX | LOCK_NB) != 0)
    {
        if (errno == EWOULDBLOCK)
            return Role::secondary;

        error = errnoText ("cannot lock " + lockFile().getFullPathName());
        ::close (std::exchange (lockFd, -1));
        return Role::unavailable;
    }

    locked = true;
    // Whatever the file names is a socket of a program that has ended.
    [[maybe_unused]] const auto emptied = ::ftruncate (lockFd, 0);

    // Without a socket this is still the one program on the library: a later start ends,
    // saying that it could not hand its files over, rather than open the library twice.
    if (! listen() && listenFd >= 0)
        ::close (std::exchange (listenFd, -1));

    return Role::primary;
}

bool InstanceHandoff::listen()
{
    if (! folder.isDirectory())
        ::mkdir (folder.getFullPathName().toRawUTF8(), 0700);

    if (! isPrivateFolder (folder))
    {
        error = "the folder " + folder.getFullPathName() + " is missing or open to other users";
        return false;
    }

    sockaddr_un address;
    if (! makeAddress (socketFile(), address))
    {
        error = "the path " + socketFile().getFullPathName() + " is too long for a socket";
        return false;
    }

    // Holding the lock: whatever socket file or ticket is there was left by a program that has ended.
    ::unlink (address.sun_path);
    for (const auto& ticket : ticketFiles())
        ::unlink (ticket.getFullPathName().toRawUTF8());

    listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0 || ::bind (listenFd, (const sockaddr*) &address, sizeof (address)) != 0
        || ::listen (listenFd, 8) != 0)
    {
        error = errnoText ("cannot listen on " + socketFile().getFullPathName());
        return false;
    }

    const auto line = socketFile().getFullPathName().toStdString() + "\n";
    if (::pwrite (lockFd, line.data(), line.size(), 0) != (ssize_t) line.size())
    {
        error = errnoText ("cannot write " + lockFile().getFullPathName());
        ::unlink (address.sun_path);
        return false;
    }
    return true;
}

juce::String InstanceHandoff::sendPaths (const std::vector<juce::String>& paths, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    const auto msLeft = [deadline] { return (int) juce::jmax<juce::int64> (0, (juce::int64) deadline - (juce::int64) juce::Time::getMillisecondCounter()); };

    if (lockFd < 0 || locked)
        return "no running program to hand over to";

    // The running program may be between taking its lock and listening: its socket is named in
    // the lock file once it listens.
    int fd = -1;
    juce::File socket;
    for (;;)
    {
        juce::String reason = "the running program does not answer";
        sockaddr_un address;
        if (const auto named = socketNamedIn (lockFd); named.has_value() && makeAddress (*named, address))
        {
            fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return errnoText ("no socket");

            ucred peer {};
            socklen_t size = sizeof (peer);
            // Only a program of this user's may be handed the paths.
            if (::connect (fd, (const sockaddr*) &address, sizeof (address)) == 0
                && ::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid())
            {
                socket = *named;
                break;
            }

            reason = errnoText (reason);
            ::close (std::exchange (fd, -1));
        }

        if (msLeft() == 0)
            return reason;
        juce::Thread::sleep (50);
    }

    const auto ticketName = socket.getFileNameWithoutExtension() + "-" + juce::String::toHexString (juce::Random().nextInt64()) + ".ticket";
    const auto ticket = socket.getSiblingFile (ticketName).getFullPathName();
    const int ticketFd = ::open (ticket.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (ticketFd < 0)
    {
        const auto reason = errnoText ("no hand-off ticket could be made in " + socket.getParentDirectory().getFullPathName());
        ::close (fd);
        return reason;
    }
    ::close (ticketFd);

    // True when this sender removed the ticket, so that the running program never takes the paths.
    const auto withdraw = [&ticket] { return ::unlink (ticket.toRawUTF8()) == 0; };

    std::string message (header);
    message += ticketName.toStdString();
    message.push_back ('\0');
    for (const auto& path : paths)
    {
        message += path.toStdString();
        message.push_back ('\0');
    }

    juce::String failure;
    std::string reply;
    if (! sendAll (fd, message.data(), message.size()) || ::shutdown (fd, SHUT_WR) != 0)
        failure = errnoText ("the paths could not be sent");
    else if (! receiveAll (fd, reply, 16, juce::jmax (1, msLeft())) || reply.empty())
        failure = "the running program did not answer in time";
    else if (reply != answerTaken)
        failure = "the running program could not take the files now";

    // Given up, but the ticket is gone: the running program has taken the paths after all.
    if (failure.isNotEmpty() && reply != answerDropped && ! withdraw())
    {
        std::string late;
        if (receiveAll (fd, late, 16, answerAfterTakingMs) && late == answerDropped)
            failure = "the running program could not take the files now";
        else
            failure.clear();
    }

    ::close (fd);
    return failure;
}

void InstanceHandoff::startServing (std::function<bool (const std::vector<juce::String>&)> onPaths)
{
    if (listenFd < 0 || thread.joinable())
        return;

    if (::pipe2 (wakePipe, O_CLOEXEC) != 0)
        return;

    delivery = std::make_shared<Delivery>();
    delivery->onPaths = std::move (onPaths);
    thread = std::thread ([this] { serve(); });
}

void InstanceHandoff::stop()
{
    if (delivery != nullptr)
        delivery->stopping = true;

    if (thread.joinable())
    {
        const char wake = 1;
        [[maybe_unused]] const auto written = ::write (wakePipe[1], &wake, 1);
        thread.join();
    }

    for (auto* fd : { &wakePipe[0], &wakePipe[1] })
        if (*fd >= 0)
            ::close (std::exchange (*fd, -1));

    if (listenFd >= 0)
    {
        ::close (std::exchange (listenFd, -1));
        // Removed while the lock is still held, so that no new program's socket is removed.
        // unlink, not File::deleteFile, which takes a socket for a folder.
        ::unlink (socketFile().getFullPathName().toRawUTF8());
    }

    if (std::exchange (locked, false))
    {
        [[maybe_unused]] const auto emptied = ::ftruncate (lockFd, 0);
    }

    if (lockFd >= 0)
        ::close (std::exchange (lockFd, -1));
}

void InstanceHandoff::serve()
{
    juce::Thread::setCurrentThreadName ("quenwick.handoff");

    for (;;)
    {
        pollfd fds[2] { { listenFd, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
        if (::poll (fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }

        if (fds[1].revents != 0 || delivery->stopping)
            return;

        if ((fds[0].revents & POLLIN) != 0)
        {
            const auto connection = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0)
            {
                handleConnection (connection);
                ::close (connection);
            }
        }
    }
}

void InstanceHandoff::handleConnection (int connection)
{
    // Only this user's own programs may hand over paths.
    ucred peer {};
    socklen_t size = sizeof (peer);
    if (::getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid())
        return;

    std::string message;
    const auto headerLength = std::strlen (header);
    if (! receiveAll (connection, message, maximumMessageBytes, readTimeoutMs)
        || message.compare (0, headerLength, header) != 0)
    {
        sendAll (connection, answerNotTaken, std::strlen (answerNotTaken));
        return;
    }

    // The ticket: a plain name of this instance's, in our folder.
    const auto nameEnd = message.find ('\0', headerLength);
    const auto ticketName = nameEnd == std::string::npos ? juce::String()
                                                         : decodeUtf8Lossy (message.data() + headerLength, nameEnd - headerLength);
    if (! ticketName.startsWith ("quenwick-" + key + "-") || ! ticketName.endsWith (".ticket") || ticketName.containsChar ('/'))
    {
        sendAll (connection, answerNotTaken, std::strlen (answerNotTaken));
        return;
    }
    const auto ticket = folder.getChildFile (ticketName).getFullPathName().toStdString();

    std::vector<juce::String> paths;
    size_t start = nameEnd + 1;
    while (start < message.size())
    {
        auto end = message.find ('\0', start);
        if (end == std::string::npos)
            end = message.size();

        const auto* bytes = message.data() + start;
        const auto length = end - start;
        // The sender makes its paths absolute; anything else would be taken against our own
        // working folder.
        if (length > 0 && bytes[0] == '/' && isValidUtf8 (bytes, length))
            paths.push_back (decodeUtf8Lossy (bytes, length));
        start = end + 1;
    }

    enum class Outcome { notTaken, taken, dropped };
    struct Pending
    {
        juce::WaitableEvent done;
        std::atomic<Outcome> outcome { Outcome::notTaken };
    };

    auto pending = std::make_shared<Pending>();
    auto shared = delivery;
    const bool posted = juce::MessageManager::callAsync ([shared, pending, paths, ticket]
    {
        // Taking the ticket and the paths in one step: the sender cannot give up in between.
        if (! shared->stopping && ::unlink (ticket.c_str()) == 0)
            pending->outcome = shared->onPaths (paths) ? Outcome::taken : Outcome::dropped;
        pending->done.signal();
    });

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) takeTimeoutMs;
    while (posted && ! delivery->stopping && juce::Time::getMillisecondCounter() < deadline)
        if (pending->done.wait (50))
            break;

    const auto outcome = pending->outcome.load();
    const auto* answer = outcome == Outcome::taken ? answerTaken : outcome == Outcome::dropped ? answerDropped : answerNotTaken;
    sendAll (connection, answer, std::strlen (answer));
}

} // namespace quenwick
