/*
 * Prepares the process to draw the editor off screen. startVirtualDisplay launches Xvfb as a child
 * tied to this process, learns its display number through a pipe and points DISPLAY at it.
 * LanguageHome::create writes the language into a settings file under a new temporary folder and
 * points HOME there. Its destructor restores HOME and removes the folder, and an exit handler
 * removes the folder too if the process ends without that destructor running.
 */
#include "Offscreen.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace render
{

namespace
{
    juce::File findProgram (const juce::String& name)
    {
        // Searches PATH in order, or "/usr/bin" when PATH is unset; relative entries resolve
        // against the working directory, and the first existing file wins.
        for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin"), ":", {}))
            if (const auto candidate = juce::File::getCurrentWorkingDirectory().getChildFile (folder).getChildFile (name); candidate.existsAsFile())
                return candidate;

        return {};
    }

    // The display number the server writes once it listens, or nothing.
    std::optional<int> readDisplayNumber (int fd, int timeoutMs)
    {
        std::string text;
        // Polls in 100 ms steps until the deadline, reading one byte at a time up to a newline.
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

        while (juce::Time::getMillisecondCounter() < deadline)
        {
            pollfd p { fd, POLLIN, 0 };
            if (poll (&p, 1, 100) <= 0)
                continue;

            char c = 0;
            const auto got = read (fd, &c, 1);
            if (got <= 0)
                return std::nullopt; // the server ended before listening
            if (c == '\n')
                break;
            text += c;
        }

        // Whatever arrived by the deadline is still parsed; anything but digits gives nothing.
        const auto number = juce::String (text).trim();
        if (number.isEmpty() || ! number.containsOnly ("0123456789"))
            return std::nullopt;
        return number.getIntValue();
    }

    // Xlib ends the process by itself when the display goes away; the
    // temporary home must not outlive it.
    juce::File& temporaryHome()
    {
        // A function-local static, so the exit handler can find the folder without any object.
        static juce::File folder;
        return folder;
    }

    void removeTemporaryHome() { temporaryHome().deleteRecursively(); }
} // namespace

std::optional<Failure> startVirtualDisplay()
{
    const auto xvfb = findProgram ("Xvfb");
    if (xvfb == juce::File())
        return Failure { "--editor-png draws the editor on a private virtual display, and Xvfb is not installed "
                         "(Debian package xvfb; make installs it)" };

    int fds[2];
    if (pipe (fds) != 0)
        return Failure { "could not start Xvfb: " + juce::String (strerror (errno)) };

    // Everything exec needs is made before fork.
    const auto path = xvfb.getFullPathName().toStdString();
    // The child inherits the pipe's write end under this number, and Xvfb writes its display
    // number to it.
    const auto fd = std::to_string (fds[1]);
    // Room for the editor at its largest zoom (2000 x 1280).
    const char* argv[] = { path.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "2048x1344x24", "-dpi", "96",
                           "-nolisten", "tcp", "-terminate", nullptr };
    const auto parent = getpid();

    const pid_t pid = fork();

    if (pid == 0)
    {
        // The child gets SIGTERM when this process dies; the getppid check catches a parent that
        // died before the request was made.
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit (1);

        close (fds[0]);
        // Xvfb's own output is discarded, and 127 reports a failed exec.
        if (const int null = open ("/dev/null", O_RDWR); null >= 0)
        {
            dup2 (null, STDIN_FILENO);
            dup2 (null, STDOUT_FILENO);
            dup2 (null, STDERR_FILENO);
        }
        execv (argv[0], const_cast<char* const*> (argv));
        _exit (127);
    }

    // The parent drops its write end so that, once Xvfb exits, the read sees end of file instead
    // of waiting for the timeout.
    close (fds[1]);

    if (pid < 0)
    {
        close (fds[0]);
        return Failure { "could not start Xvfb: " + juce::String (strerror (errno)) };
    }

    // Up to ten seconds for the server to report.
    const auto display = readDisplayNumber (fds[0], 10000);
    close (fds[0]);

    if (! display)
    {
        // A server that never reported is stopped and waited for.
        kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
        return Failure { "Xvfb did not start a virtual display for the editor" };
    }

    // Display 3, for example, becomes ":3".
    setenv ("DISPLAY", (":" + juce::String (*display)).toRawUTF8(), 1);
    return std::nullopt;
}

//==============================================================================
Outcome<std::unique_ptr<LanguageHome>> LanguageHome::create (const juce::String& language)
{
    std::unique_ptr<LanguageHome> home (new LanguageHome());
    // A folder name not yet taken in the temporary directory.
    home->folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ravlund-render-home", {}, false);

    // The same file and format as the plug-in family's shared setting.
    const auto settings = home->folder.getChildFile (".config/Vandrofon/TRASSELBO.settings");
    juce::PropertiesFile::Options format;
    format.storageFormat = juce::PropertiesFile::storeAsXML;
    // XML storage, with the language under the key "sprak".
    juce::PropertiesFile file (settings, format);
    file.setValue ("sprak", language);

    // createDirectory also makes missing parents; on failure the partial folder is removed.
    if (! settings.getParentDirectory().createDirectory() || ! file.save())
    {
        home->folder.deleteRecursively();
        return Failure { "could not write a temporary settings file for the language in " + home->folder.getFullPathName() };
    }

    // A missing HOME is remembered separately, so the destructor can unset it rather than set an
    // empty value.
    if (const char* previous = std::getenv ("HOME"))
    {
        home->hadHome = true;
        home->previousHome = juce::String::fromUTF8 (previous);
    }

    setenv ("HOME", home->folder.getFullPathName().toRawUTF8(), 1);

    // Lets the exit handler remove the folder even when the process exits without this object's
    // destructor running.
    temporaryHome() = home->folder;
    std::atexit (removeTemporaryHome);
    return home;
}

LanguageHome::~LanguageHome()
{
    // Restores HOME as it was, then deletes the folder.
    if (hadHome)
        setenv ("HOME", previousHome.toRawUTF8(), 1);
    else
        unsetenv ("HOME");

    folder.deleteRecursively();
}

} // namespace render
