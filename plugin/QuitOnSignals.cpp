/*
 * Turns termination signals into an ordinary call on the message thread. The constructor makes a
 * pipe, publishes its write end in signalPipe, has the event loop watch the read end, and only
 * then installs the handler. A signal writes a byte, the loop calls readPipe, and readPipe calls
 * onSignal. The destructor takes the handler away before it closes the pipe.
 */
#include "QuitOnSignals.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace tumbrix
{

namespace
{
    // The pipe's end the handler writes to; -1 while no instance holds the signals.
    std::atomic<int> signalPipe { -1 };
    static_assert (std::atomic<int>::is_always_lock_free, "the signal handler may use only a lock-free atomic");

    void writeToSignalPipe (int)
    {
        // write may change errno, and the handler can interrupt code that is about to read it.
        const int savedErrno = errno;
        const int fd = signalPipe.load();

        if (fd >= 0)
        {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
        }

        errno = savedErrno;
    }
} // namespace

QuitOnSignals::QuitOnSignals (std::function<void()> whenSignalled)
    : onSignal (std::move (whenSignalled))
{
    int ends[2];

    // The first test stops a second instance before it makes a pipe. O_NONBLOCK keeps the handler
    // from waiting on a full pipe and lets the loop in readPipe end.
    if (signalPipe.load() >= 0 || ::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    readEnd = ends[0];
    writeEnd = ends[1];
    signalPipe.store (writeEnd);

    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int)
                                              { readPipe(); });

    struct sigaction action
    {
    };
    action.sa_handler = writeToSignalPipe;
    action.sa_flags = SA_RESTART;
    sigemptyset (&action.sa_mask);

    for (size_t i = 0; i < std::size (signalsHeld); ++i)
        sigaction (signalsHeld[i], &action, &before[i]);

    holding = true;
}

QuitOnSignals::~QuitOnSignals()
{
    if (! holding)
        return;

    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset (&ignore.sa_mask);

    for (size_t i = 0; i < std::size (signalsHeld); ++i)
        sigaction (signalsHeld[i], quitAsked ? &ignore : &before[i], nullptr);

    signalPipe.store (-1);
    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    ::close (readEnd);
    ::close (writeEnd);
}

void QuitOnSignals::readPipe()
{
    char bytes[64];
    bool signalled = false;

    // Emptied in full, so signals that arrived together lead to one onSignal call.
    while (::read (readEnd, bytes, sizeof (bytes)) > 0)
        signalled = true;

    if (signalled && onSignal)
    {
        quitAsked = true;
        onSignal();
    }
}

void QuitOnSignals::askTheApplicationToQuit()
{
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}

} // namespace tumbrix
