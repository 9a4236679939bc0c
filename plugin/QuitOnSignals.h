#pragma once

#include <juce_events/juce_events.h>

#include <csignal>
#include <functional>
#include <iterator>

namespace tumbrix
{

/** In the standalone application, SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl-C in a
    terminal) end it as its quit does, with its state saved. The signal handler only writes a byte
    to a pipe, which is safe in a handler; the message thread's event loop reads the pipe and asks
    the application to quit there. While an instance lives it holds the three signals; its end puts
    back the handlers there were before, or, once a signal has asked to quit, ignores them, so that
    a second one cannot cut the saving short. One instance at a time.
*/
class QuitOnSignals
{
public:
    /** Takes the signals; onSignal runs on the message thread for each that arrives. */
    explicit QuitOnSignals (std::function<void()> onSignal = askTheApplicationToQuit);
    ~QuitOnSignals();

    /** Whether the signals are held: false when the pipe could not be made or another instance holds them. */
    bool isHolding() const noexcept { return holding; }

    /** What the application's own quit does: the framework's standalone application saves its state first. */
    static void askTheApplicationToQuit();

    static constexpr int signalsHeld[] = { SIGTERM, SIGINT, SIGHUP };

private:
    void readPipe();

    std::function<void()> onSignal;
    int readEnd = -1;
    int writeEnd = -1;
    bool holding = false;
    bool quitAsked = false;
    struct sigaction before[std::size (signalsHeld)] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuitOnSignals)
};

} // namespace tumbrix
