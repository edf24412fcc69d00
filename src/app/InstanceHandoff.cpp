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

InstanceHandoff::LockCall folderLockCall = nullptr;

int lockOnLibraryFolder (int fd, int operation)
{
    return folderLockCall != nullptr ? folderLockCall (fd, operation) : ::flock (fd, operation);
}

bool makePrivateFolder (const juce::File& folder, juce::String& error)
{
    if (! folder.isDirectory())
        ::mkdir (folder.getFullPathName().toRawUTF8(), 0700);

    if (isPrivateFolder (folder))
        return true;

    error = "the folder " + folder.getFullPathName() + " is missing or open to other users";
    return false;
}

enum class LockOutcome { held, takenByAnother, failed };

// Opens (making it) and locks a lock file without waiting. The file stays open unless it failed.
// A local lock file is removed by its holder as it ends, so a lock taken on a file no longer at
// its path is taken again on the one there now.
LockOutcome lockFileAt (const juce::File& file, InstanceHandoff::LockCall call, int& fd, juce::String& error)
{
    const auto path = file.getFullPathName();

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
        {
            error = errnoText ("cannot open " + path);
            return LockOutcome::failed;
        }

        if (call (fd, LOCK_EX | LOCK_NB) != 0)
        {
            if (errno == EWOULDBLOCK)
                return LockOutcome::takenByAnother;

            error = errnoText ("cannot lock " + path);
            ::close (std::exchange (fd, -1));
            return LockOutcome::failed;
        }

        struct stat held {}, there {};
        if (::fstat (fd, &held) == 0 && ::stat (path.toRawUTF8(), &there) == 0
            && held.st_dev == there.st_dev && held.st_ino == there.st_ino)
            return LockOutcome::held;

        ::close (std::exchange (fd, -1));
    }

    error = "cannot lock " + path + ": it keeps being replaced";
    return LockOutcome::failed;
}

// Held while a start moves an old folder into place, makes the library's folder and claims it:
// on the folder that holds the library, else (a file system without locks) on a local file
// named by that folder's path.
class StartLock
{
public:
    StartLock (const juce::File& parent, const juce::File& localFolder)
    {
        createOwnFolder (parent);
        fd = ::open (parent.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 && waitForLock (lockOnLibraryFolder))
            return;
        if (fd >= 0)
            ::close (std::exchange (fd, -1));

        juce::String ignored;
        if (! makePrivateFolder (localFolder, ignored))
            return;

        fd = ::open (localFolder.getChildFile ("quenwick-" + InstanceHandoff::keyForLibraryRoot (parent) + ".start").getFullPathName().toRawUTF8(),
                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 && ! waitForLock (::flock))
            ::close (std::exchange (fd, -1));
    }

    ~StartLock()
    {
        if (fd >= 0)
            ::close (fd);
    }

    StartLock (const StartLock&) = delete;
    StartLock& operator= (const StartLock&) = delete;

private:
    // Another start holds it for as long as its claim takes; one that hangs is not waited for.
    bool waitForLock (InstanceHandoff::LockCall call)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (call (fd, LOCK_EX | LOCK_NB) != 0)
        {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (juce::Time::getMillisecondCounter() > deadline)
                return true; // as good as no lock: go on rather than never start
            juce::Thread::sleep (10);
        }
        return true;
    }

    int fd = -1;
};

} // namespace

struct InstanceHandoff::Delivery
{
    std::function<bool (const std::vector<juce::String>&)> onPaths;
    std::atomic<bool> stopping { false };
};

InstanceHandoff::InstanceHandoff (juce::File socketFolder, juce::File libraryRoot, juce::File lockFolder)
    : folder (std::move (socketFolder)), root (std::move (libraryRoot)),
      localFolder (lockFolder == juce::File() ? defaultLockFolder() : std::move (lockFolder))
{
}

void InstanceHandoff::setFolderLockCall (LockCall call)
{
    folderLockCall = call;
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
    return defaultLockFolder();
}

juce::File InstanceHandoff::defaultLockFolder()
{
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

juce::File InstanceHandoff::localLockFile() const
{
    return localFolder.getChildFile ("quenwick-" + key + ".lock");
}

juce::Array<juce::File> InstanceHandoff::ticketFiles() const
{
    return folder.findChildFiles (juce::File::findFiles, false, "quenwick-" + key + "-*.ticket");
}

InstanceHandoff::Role InstanceHandoff::claim (const std::function<void()>& beforeMakingFolder)
{
    jassert (! claimed);
    claimed = true;

    {
        const StartLock starting (root.getParentDirectory(), localFolder);

        if (beforeMakingFolder)
            beforeMakingFolder();

        // The lock lives in the library's folder, so that folder must be there first.
        const auto made = createOwnFolder (root);
        root = resolvedFolder (root);
        key = keyForLibraryRoot (root);

        juce::String folderError = "the library folder " + root.getFullPathName() + " cannot be made";
        const auto inFolder = made ? lockFileAt (lockFile(), lockOnLibraryFolder, lockFd, folderError) : LockOutcome::failed;
        if (inFolder == LockOutcome::takenByAnother)
        {
            namingFd = lockFd;
            return Role::secondary;
        }

        // Taken even with the folder's lock held: a start whose folder lock failed meets this one.
        juce::String localError;
        const auto local = makePrivateFolder (localFolder, localError)
                               ? lockFileAt (localLockFile(), ::flock, localLockFd, localError)
                               : LockOutcome::failed;
        if (local == LockOutcome::takenByAnother)
        {
            if (lockFd >= 0)
                ::close (std::exchange (lockFd, -1));
            namingFd = localLockFd;
            return Role::secondary;
        }

        if (inFolder != LockOutcome::held && local != LockOutcome::held)
        {
            error = folderError + "; " + localError;
            return Role::unavailable;
        }

        locked = inFolder == LockOutcome::held;
        locallyLocked = local == LockOutcome::held;
    }

    // Whatever the files name is a socket of a program that has ended.
    for (const auto fd : { locked ? lockFd : -1, locallyLocked ? localLockFd : -1 })
        if (fd >= 0)
        {
            [[maybe_unused]] const auto emptied = ::ftruncate (fd, 0);
        }

    // Without a socket this is still the one program on the library: a later start ends,
    // saying that it could not hand its files over, rather than open the library twice.
    if (! listen() && listenFd >= 0)
        ::close (std::exchange (listenFd, -1));

    return Role::primary;
}

bool InstanceHandoff::listen()
{
    if (! makePrivateFolder (folder, error))
        return false;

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
    for (const auto& [fd, file] : { std::pair (locked ? lockFd : -1, lockFile()), std::pair (locallyLocked ? localLockFd : -1, localLockFile()) })
        if (fd >= 0 && ::pwrite (fd, line.data(), line.size(), 0) != (ssize_t) line.size())
        {
            error = errnoText ("cannot write " + file.getFullPathName());
            ::unlink (address.sun_path);
            return false;
        }
    return true;
}

juce::String InstanceHandoff::sendPaths (const std::vector<juce::String>& paths, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    const auto msLeft = [deadline] { return (int) juce::jmax<juce::int64> (0, (juce::int64) deadline - (juce::int64) juce::Time::getMillisecondCounter()); };

    if (namingFd < 0)
        return "no running program to hand over to";

    // The running program may be between taking its lock and listening: its socket is named in
    // the lock file once it listens.
    int fd = -1;
    juce::File socket;
    for (;;)
    {
        juce::String reason = "the running program does not answer";
        sockaddr_un address;
        if (const auto named = socketNamedIn (namingFd); named.has_value() && makeAddress (*named, address))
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

    // Removed while held: a start that locks the removed file finds it gone and locks anew.
    if (std::exchange (locallyLocked, false))
        ::unlink (localLockFile().getFullPathName().toRawUTF8());

    namingFd = -1;
    for (auto* fd : { &lockFd, &localLockFd })
        if (*fd >= 0)
            ::close (std::exchange (*fd, -1));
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
