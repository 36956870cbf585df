/*
 * Writes each output under a hidden temporary name and moves it over the target only in commit, so
 * a run that stops early leaves the target as it was. create runs checkWritable first and then
 * opens a stream on the temporary file. commit closes that stream before the move. sameFile
 * compares two paths by device and inode as well as by name.
 */
#include "OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

namespace render
{

// The temporary file is created in the target's folder, so the final move does not cross file
// systems.
OutputFile::OutputFile (const juce::File& t)
    : target (t), temporary (t, juce::TemporaryFile::useHiddenFile)
{
}

std::optional<Failure> OutputFile::checkWritable (const juce::File& target)
{
    const auto folder = target.getParentDirectory();

    if (target.isDirectory())
        return Failure { "cannot write " + shown (target) + ": it is a folder" };
    if (! folder.exists())
        return Failure { "cannot write " + shown (target) + ": the folder " + shown (folder) + " does not exist" };
    if (! folder.isDirectory())
        return Failure { "cannot write " + shown (target) + ": " + shown (folder) + " is not a folder" };
    // The temporary file is created in this folder, so the folder itself must be writable, even
    // when the target already exists.
    if (access (folder.getFullPathName().toRawUTF8(), W_OK) != 0)
        return Failure { "cannot write " + shown (target) + ": the folder " + shown (folder) + " is not writable" };

    return std::nullopt;
}

Outcome<std::unique_ptr<OutputFile>> OutputFile::create (const juce::File& target)
{
    if (auto failure = checkWritable (target))
        return *failure;

    std::unique_ptr<OutputFile> file (new OutputFile (target));
    file->stream = std::make_unique<juce::FileOutputStream> (file->temporary.getFile());

    if (file->stream->failedToOpen())
        return Failure { "cannot write " + shown (target) + ": " + file->stream->getStatus().getErrorMessage() };

    return file;
}

std::optional<Failure> OutputFile::commit()
{
    // Closing flushes any buffered bytes; moving the file before this could leave the target
    // short.
    stream.reset();

    if (! temporary.overwriteTargetFileWithTemporary())
        return Failure { "could not move the finished file into place as " + shown (target) };

    return std::nullopt;
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

    // stat follows symbolic links, so a link and its target compare equal. If either path does not
    // exist, the result is false.
    struct stat sa {}, sb {};
    return stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && stat (b.getFullPathName().toRawUTF8(), &sb) == 0
           && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace render
