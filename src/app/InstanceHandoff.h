#pragma once

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <juce_core/juce_core.h>

namespace quenwick
{

// One running program per library. The first start holds a lock on a file in the library's own
// folder (flock: one lock per folder however its path is spelled, released by the kernel when
// the holder dies), listens on a local socket in a folder only this user can enter and writes
// that socket's path into the lock file. A later start finds the lock taken, reads the path
// there, hands its paths over that socket and ends once the running program has taken them:
// whatever its runtime folder or the spelling of its home, it finds the one running.
//
// Where the library's folder takes no lock (a network file system without locks, read-only
// media), a second lock in a local folder, named by the library's resolved path, decides alone.
// Every start takes it too, so a start that finds either lock taken hands over.
//
// A hand-off is taken whole or not at all. The sender makes a ticket file beside the socket and
// names it in its message; the running program takes the paths only if it can remove the
// ticket, and a sender that gives up removes it first. Whoever removes it decides, so a program
// that resumes after its sender gave up drops what it was sent.
class InstanceHandoff
{
public:
    enum class Role
    {
        primary,     // this process runs the program (getError tells when a later start cannot hand over)
        secondary,   // another process runs it: hand the paths over
        unavailable  // neither lock could be taken: run alone
    };

    // lockFolder holds the local locks: none gives defaultLockFolder().
    InstanceHandoff (juce::File socketFolder, juce::File libraryRoot, juce::File lockFolder = {});
    ~InstanceHandoff();

    InstanceHandoff (const InstanceHandoff&) = delete;
    InstanceHandoff& operator= (const InstanceHandoff&) = delete;

    // Once per object. A primary listens from here on, so a later start can connect at once;
    // its paths wait until startServing. beforeMakingFolder runs before the library folder is
    // made, while no other start on a library beside it may make or claim one: the move of an
    // old folder into place.
    Role claim (const std::function<void()>& beforeMakingFolder = {});
    const juce::String& getError() const { return error; }
    // A primary holding the lock in the library's own folder, which every start on any machine
    // meets: nothing else can be writing there.
    bool holdsLibraryFolderLock() const { return locked; }

    // Secondary: sends the paths and waits for the running program to take them. Empty text when
    // they were taken, else the reason they were not (and then none of them will be).
    juce::String sendPaths (const std::vector<juce::String>& paths, int timeoutMs = 5000);

    // Primary: serves hand-offs on a thread of its own. onPaths runs on the message thread with the
    // absolute paths received, and answers whether the program took them.
    void startServing (std::function<bool (const std::vector<juce::String>&)> onPaths);
    // Ends serving, removes the socket and lets go of the lock. Safe to call more than once.
    void stop();

    // $XDG_RUNTIME_DIR when usable, else /tmp/quenwick-<uid>.
    static juce::File defaultSocketFolder();
    // /tmp/quenwick-<uid>: one folder for every session of this user on this machine.
    static juce::File defaultLockFolder();
    // The socket's name: one per library folder, by its path with every link resolved.
    static juce::String keyForLibraryRoot (const juce::File& root);

    // Known once claim has found the library folder.
    juce::File socketFile() const;
    juce::File lockFile() const;
    juce::File localLockFile() const;
    // The hand-off tickets of this instance that a sender left behind.
    juce::Array<juce::File> ticketFiles() const;

    // Tests stand in for the flock call on the library folder's lock file; null restores it.
    using LockCall = int (*) (int fd, int operation);
    static void setFolderLockCall (LockCall call);

private:
    struct Delivery;

    bool listen();
    void serve();
    void handleConnection (int connection);

    juce::File folder;
    juce::File root; // resolved by claim
    juce::File localFolder;
    juce::String key;
    juce::String error;
    int lockFd = -1;
    int localLockFd = -1;
    int namingFd = -1; // a secondary's: the lock file found taken, which names the socket
    int listenFd = -1;
    int wakePipe[2] { -1, -1 };
    bool claimed = false;
    bool locked = false;      // the library folder's lock
    bool locallyLocked = false;
    std::shared_ptr<Delivery> delivery;
    std::thread thread;
};

} // namespace quenwick
