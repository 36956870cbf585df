#include "Sprak.h"

#include <clocale>
#include <string>

namespace sprak
{

namespace
{
    const char* const kKey = "sprak";
} // namespace

bool sparaVarde (const char* key, const juce::String& value)
{
    juce::PropertiesFile file (installningar());
    const auto& f = file.getFile();
    const bool empty = f.existsAsFile() && f.getSize() == 0;

    if (! file.isValidFile() && ! empty)
        return false;

    file.setValue (key, value);
    return file.saveIfNeeded();
}

bool& lage()
{
    static bool en = systemetArEngelskt();
    return en;
}

bool& laddat()
{
    static bool loaded = false;
    return loaded;
}

bool engelska()
{
    return laddat() && lage();
}

juce::PropertiesFile::Options installningar()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "TRASSELBO";
    o.folderName = ".config/Vandrofon";
    o.filenameSuffix = ".settings";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

bool engelskaFor (const juce::String& userLanguage, const juce::String& displayLanguage)
{
    return ! (userLanguage.startsWithIgnoreCase ("sv") || displayLanguage.startsWithIgnoreCase ("sv"));
}

bool systemetArEngelskt()
{
    // SystemStats switches the C locale to the environment's to read the
    // language and leaves it there; a plug-in must not change the host's
    // number formatting, so put back whatever was set before.
    const auto* current = std::setlocale (LC_ALL, nullptr);
    const std::string before (current != nullptr ? current : "C");

    const auto user = juce::SystemStats::getUserLanguage();
    const auto display = user.startsWithIgnoreCase ("sv") ? juce::String() : juce::SystemStats::getDisplayLanguage();

    std::setlocale (LC_ALL, before.c_str());
    return engelskaFor (user, display);
}

void laddaOm()
{
    bool english = false;
    {
        const juce::PropertiesFile file (installningar());
        const auto stored = file.getValue (kKey);
        english = stored.isNotEmpty() ? stored == "en" : systemetArEngelskt();
    }

    lage(); // run its first-use initialiser now, so it cannot later overwrite what we load
    laddat() = true;
    lage() = english;
}

void vaxla()
{
    const bool english = laddat() ? ! lage() : true;

    lage();
    lage() = english;
    laddat() = true;

    sparaVarde (kKey, english ? "en" : "sv"); // a failed write is ignored: the choice still holds for this process
}

} // namespace sprak
