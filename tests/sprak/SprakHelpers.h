/*
 * Test helpers that change process-wide state for one scope and restore it on destruction:
 * ScopedLanguage for the two language flags, ScopedEnvironment for environment variables.
 */
#pragma once

#include "sprak/Sprak.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace testsupport
{

// Sets the process-wide language for one test and puts the previous one back.
class ScopedLanguage
{
public:
    ScopedLanguage (bool loaded, bool english) : savedLoaded (sprak::laddat()), savedEnglish (sprak::lage())
    {
        sprak::laddat() = loaded;
        sprak::lage() = english;
    }

    ~ScopedLanguage()
    {
        sprak::laddat() = savedLoaded;
        sprak::lage() = savedEnglish;
    }

private:
    bool savedLoaded, savedEnglish;
};

// Sets environment variables for one test and restores them afterwards.
class ScopedEnvironment
{
public:
    void set (const char* name, const juce::String& value)
    {
        const char* old = std::getenv (name);
        // Records whether the variable existed, so the destructor can unset it rather than leave
        // it set to empty.
        saved.push_back ({ name, old != nullptr ? std::optional<std::string> (old) : std::nullopt });
        ::setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironment()
    {
        // Restores in reverse order, so a name set twice ends with the value it had before the
        // first set.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        {
            if (it->value)
                ::setenv (it->name.c_str(), it->value->c_str(), 1);
            else
                ::unsetenv (it->name.c_str());
        }
    }

private:
    struct Saved
    {
        std::string name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
};

} // namespace testsupport
