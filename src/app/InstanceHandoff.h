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
        unavailable  // no lock could be taken (the library folder cannot be made): run alone
    };

    InstanceHandoff (juce::File socketFolder, juce::File libraryRoot);
    ~InstanceHandoff();

    InstanceHandoff (const InstanceHandoff&) = delete;
    InstanceHandoff& operator= (const InstanceHandoff&) = delete;

    // Once per object. A primary listens from here on, so a later start can connect at once;
    // its paths wait until startServing.
    Role claim();
    const juce::String& getError() const { return error; }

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
    // The socket's name: one per library folder, by its path with every link resolved.
    static juce::String keyForLibraryRoot (const juce::File& root);

    // Known once claim has found the library folder.
    juce::File socketFile() const;
    juce::File lockFile() const;
    // The hand-off tickets of this instance that a sender left behind.
    juce::Array<juce::File> ticketFiles() const;

private:
    struct Delivery;

    bool listen();
    void serve();
    void handleConnection (int connection);

    juce::File folder;
    juce::File root; // resolved by claim
    juce::String key;
    juce::String error;
    int lockFd = -1;
    int listenFd = -1;
    int wakePipe[2] { -1, -1 };
    bool claimed = false;
    bool locked = false;
    std::shared_ptr<Delivery> delivery;
    std::thread thread;
};

} // namespace quenwick
