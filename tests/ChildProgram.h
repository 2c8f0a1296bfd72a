#pragma once

// A program a test starts with its own environment, whose ending is known exactly: the exit code,
// or the signal that ended it (juce::ChildProcess reports a crash as a clean exit). POSIX only,
// for the tests of the Linux formats.

#include <juce_core/juce_core.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_helpers
{
class ChildProgram
{
public:
    using Environment = std::map<std::string, std::string>;

    // Starts the program with the test's environment plus the given changes; its standard output
    // and standard error both go to outputFile.
    ChildProgram (const std::vector<std::string>& command, const Environment& changes, const juce::File& outputFile)
        : output (outputFile)
    {
        std::vector<std::string> environment;
        for (auto** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string text (*entry);
            if (changes.count (text.substr (0, text.find ('='))) == 0)
                environment.push_back (text);
        }
        for (const auto& [name, value] : changes)
            environment.push_back (name + "=" + value);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 1, output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);

        const auto arguments = pointersTo (command);
        const auto variables = pointersTo (environment);
        if (posix_spawnp (&pid, command.front().c_str(), &actions, nullptr, arguments.data(), variables.data()) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy (&actions);
    }

    // A program still running when its test ends (a server, a failed test, a hang) is asked to
    // stop, so that it can clean up after itself (a JACK server's shared memory, for one), and is
    // killed if it does not.
    ~ChildProgram()
    {
        if (isRunning())
        {
            kill (pid, SIGTERM);
            if (! waitForEnd (5000))
            {
                kill (pid, SIGKILL);
                waitpid (pid, &status, 0);
            }
        }
    }

    ChildProgram (const ChildProgram&) = delete;
    ChildProgram& operator= (const ChildProgram&) = delete;

    bool started() const { return pid != 0; }

    bool isRunning()
    {
        if (! started() || ended)
            return false;
        if (waitpid (pid, &status, WNOHANG) == pid)
            ended = true;
        return ! ended;
    }

    // True when the program has ended within the time; false when it still runs.
    bool waitForEnd (int milliseconds)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
        while (isRunning())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            juce::Thread::sleep (20);
        }
        return started();
    }

    bool exitedWithCodeZero() const { return ended && WIFEXITED (status) && WEXITSTATUS (status) == 0; }

    juce::String describeEnd() const
    {
        if (! started())
            return "did not start";
        if (! ended)
            return "still running";
        if (WIFSIGNALED (status))
            return "killed by signal " + juce::String (WTERMSIG (status));
        return "exit code " + juce::String (WEXITSTATUS (status));
    }

    juce::String outputText() const { return output.loadFileAsString(); }

    pid_t processId() const { return pid; }

private:
    static std::vector<char*> pointersTo (const std::vector<std::string>& strings)
    {
        std::vector<char*> pointers;
        for (const auto& text : strings)
            pointers.push_back (const_cast<char*> (text.c_str()));
        pointers.push_back (nullptr);
        return pointers;
    }

    juce::File output;
    pid_t pid = 0;
    int status = 0;
    bool ended = false;
};
// Runs a program to its end and returns what it printed (standard output and error together).
struct ProgramRun
{
    bool succeeded = false;  // ended with exit code 0 within the time
    juce::String end;        // how it ended, for failure messages
    juce::String output;
};

inline ProgramRun runProgram (const std::vector<std::string>& command, const ChildProgram::Environment& changes = {},
                              int timeoutMilliseconds = 120000)
{
    juce::TemporaryFile outputFile;
    ChildProgram program (command, changes, outputFile.getFile());
    program.waitForEnd (timeoutMilliseconds);
    return { program.exitedWithCodeZero(), program.describeEnd(), program.outputText() };
}
} // namespace testing_helpers
