#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace tumbrix::host
{

/** Allocations and locks counted on an audio thread, split by whose code made them: the plug-in's
    own (its processBlock was on the stack) or the framework's, in the host or in the format wrapper
    around the plug-in.
*/
struct AudioThreadCounts
{
    std::size_t pluginAllocations = 0;
    std::size_t pluginLocks = 0;
    std::size_t frameworkAllocations = 0;
    std::size_t frameworkLocks = 0;

    AudioThreadCounts& operator+= (const AudioThreadCounts& other);
};

/** The plug-in is a shared object the host loads, out of reach of the linker's --wrap that the unit
    tests count with. This program defines the C library's allocation functions and the POSIX
    locking and waiting functions itself instead, and exports them, so that every call in the
    process, the plug-in's included, reaches them first; they count on threads that ask for it and
    hand on to the C library. A counted call is the plug-in's when a return address on its stack
    lies in the plug-in's processBlock, whose place in the loaded object this program reads from the
    object's symbol table.

    ThreadSanitizer replaces the same functions with its own, so under it nothing is counted and
    available() is false.
*/
namespace counters
{
    bool available();

    /** Watches the processBlock of the plug-in in this loaded shared object (and its split-off cold
        part). Call it once the object is loaded and before the audio threads start; false, with the
        reason, when the code cannot be found.
    */
    bool watchPluginCode (const juce::File& sharedObject, juce::String& error);

    /** Checks the whole mechanism on a function of this program: true when an allocation and a lock
        made under it are counted as its own, and one made outside it as the framework's.
    */
    bool selfCheck (juce::String& error);
} // namespace counters

/** Counts on the current thread while alive. */
class AudioThreadCounting
{
public:
    AudioThreadCounting();
    ~AudioThreadCounting();

    /** What was counted on this thread since construction. */
    AudioThreadCounts counts() const;

private:
    AudioThreadCounts start;
};

} // namespace tumbrix::host
