#pragma once

#include <juce_core/juce_core.h>

namespace tumbrix::cli
{

/** An output file written next to its target under a temporary name and renamed over the target
    by commit(). Until then, and if anything fails, an old file at the target stays as it was;
    an uncommitted temporary file is deleted.
*/
class ReplacingFile
{
public:
    explicit ReplacingFile (const juce::File& targetFile);

    /** Creates the temporary file, so an unwritable place is found before any work is done. */
    juce::Result open();

    /** The open stream, for a writer that takes ownership of it. */
    std::unique_ptr<juce::FileOutputStream> releaseStream();

    juce::Result write (const void* data, size_t numBytes);

    /** Closes the stream, if it is still held here, and renames the temporary file over the target. */
    juce::Result commit();

private:
    juce::Result failure (const juce::String& reason) const;

    juce::File target;
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::FileOutputStream> stream;

    JUCE_DECLARE_NON_COPYABLE (ReplacingFile)
};

/** Whether two paths lead to one file: the same path, one reached through a symbolic link, or a
    hard link (the same device and inode).
*/
bool isSameFile (const juce::File& a, const juce::File& b);

/** Writes the bytes to the file through a ReplacingFile. */
juce::Result replaceFileWith (const juce::File& file, const void* data, size_t numBytes);

} // namespace tumbrix::cli
