/*
 * Writes a file under a temporary name that takes the target's place only at the end, and tells
 * whether two paths mean one file. The calls go open(), then write() or releaseStream(), then
 * commit(). Whoever takes the stream has to close it before commit(), which can then no longer
 * flush it or check its status.
 */
#include "ReplacingFile.h"

#include <sys/stat.h>

namespace tumbrix::cli
{

ReplacingFile::ReplacingFile (const juce::File& targetFile)
    : target (targetFile)
    , temporary (targetFile)
{
}

juce::Result ReplacingFile::failure (const juce::String& reason) const
{
    return juce::Result::fail ("cannot write " + target.getFullPathName() + ": " + reason);
}

juce::Result ReplacingFile::open()
{
    if (target.isDirectory())
        return failure ("it is a folder");

    if (! target.getParentDirectory().isDirectory())
        return failure ("no such folder");

    stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());

    if (stream->failedToOpen())
    {
        // Copied before the reset, which destroys the stream that holds it.
        const auto status = stream->getStatus();
        stream.reset();
        return failure (status.getErrorMessage());
    }

    return juce::Result::ok();
}

std::unique_ptr<juce::FileOutputStream> ReplacingFile::releaseStream()
{
    return std::move (stream);
}

juce::Result ReplacingFile::write (const void* data, size_t numBytes)
{
    // There is no stream before open(), after a failed one or once it has been released, and
    // writing then fails.
    if (stream == nullptr || ! stream->write (data, numBytes))
        return failure ("writing failed");

    return juce::Result::ok();
}

juce::Result ReplacingFile::commit()
{
    if (stream != nullptr)
    {
        // The stream buffers its data, so a full disk may show only at this flush. The status is
        // therefore read after it, and the stream closed before the rename.
        stream->flush();
        const auto status = stream->getStatus();
        stream.reset();

        if (status.failed())
            return failure (status.getErrorMessage());
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return failure ("cannot replace it");

    return juce::Result::ok();
}

juce::Result replaceFileWith (const juce::File& file, const void* data, size_t numBytes)
{
    ReplacingFile output (file);
    auto result = output.open();

    if (result.wasOk())
        result = output.write (data, numBytes);

    if (result.wasOk())
        result = output.commit();

    return result;
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat first
    {
    }, second {};

    // Where nothing is there yet, only the path itself can say it.
    if (stat (a.getFullPathName().toRawUTF8(), &first) != 0 || stat (b.getFullPathName().toRawUTF8(), &second) != 0)
        return a == b;

    // Inode numbers are unique only within one device, so both have to match.
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace tumbrix::cli
