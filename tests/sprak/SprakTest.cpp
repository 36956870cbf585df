#include "SprakHelpers.h"
#include "sprak/Sprak.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <map>

using testsupport::ScopedEnvironment;
using testsupport::ScopedLanguage;

namespace
{

using Keys = std::map<std::string, std::string>;

// Every test here runs with HOME in a fresh temporary folder and the "C"
// locale, whose language is not Swedish, so the system language says English.
struct SettingsFile : ::testing::Test
{
    void SetUp() override
    {
        home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ravlund-home", {}, false);
        ASSERT_TRUE (home.createDirectory());
        env.set ("HOME", home.getFullPathName());
        env.set ("LC_ALL", "C");
        ASSERT_TRUE (settings().isAChildOf (home)) << "the settings file must follow HOME";
    }

    void TearDown() override { home.deleteRecursively(); }

    juce::File settings() const { return sprak::installningar().getDefaultFile(); }

    // Everything under HOME, path by path with contents, to prove what a call left alone.
    std::string snapshot() const
    {
        std::string out;
        for (const auto& entry : juce::RangedDirectoryIterator (home, true, "*", juce::File::findFilesAndDirectories))
        {
            const auto& f = entry.getFile();
            out += f.getRelativePathFrom (home).toStdString();
            if (f.isDirectory())
                out += "/\n";
            else
            {
                juce::MemoryBlock bytes;
                f.loadFileAsData (bytes);
                out += ": " + std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()) + "\n";
            }
        }
        return out;
    }

    // The keys as the file stores them, read straight from its XML.
    Keys storedKeys() const
    {
        Keys keys;
        const auto xml = juce::parseXMLIfTagMatches (settings(), "PROPERTIES");
        if (xml == nullptr)
            return { { "<not a PROPERTIES document>", "" } };
        for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
            keys[e->getStringAttribute ("name").toStdString()] = e->getStringAttribute ("val").toStdString();
        return keys;
    }

    void write (const juce::String& contents) const
    {
        ASSERT_TRUE (settings().getParentDirectory().createDirectory());
        ASSERT_TRUE (settings().replaceWithText (contents));
    }

    juce::File home;
    ScopedEnvironment env;
    ScopedLanguage language { false, false };
};

juce::String properties (std::initializer_list<std::pair<const char*, const char*>> values)
{
    juce::XmlElement doc ("PROPERTIES");
    for (const auto& [name, val] : values)
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", name);
        e->setAttribute ("val", val);
    }
    return doc.toString();
}

TEST_F (SettingsFile, LivesInTheFamilysSharedFolder)
{
    EXPECT_EQ (settings(), home.getChildFile (".config/Vandrofon/TRASSELBO.settings"));
}

// Each row: what is at the settings path, the language an opening editor
// gets from it, and the file after one press of the language button. A
// reload never writes; a press writes only "sprak" and keeps every other key,
// and never replaces a file it could not read.
TEST_F (SettingsFile, ReloadAndToggleOverEveryKindOfFile)
{
    struct Row
    {
        const char* name;
        std::function<void (SettingsFile&)> prepare;
        bool englishAfterReload;
        std::optional<Keys> keysAfterToggle; // nullopt: everything left exactly as it was
    };

    const Row rows[] = {
        { "no file", [] (SettingsFile&) {}, true, Keys { { "sprak", "sv" } } },
        { "empty file", [] (SettingsFile& t) { t.write ({}); }, true, Keys { { "sprak", "sv" } } },
        { "not XML", [] (SettingsFile& t) { t.write ("sprak=sv\n\x01\x02 theme=dark"); }, true, std::nullopt },
        { "XML of another kind", [] (SettingsFile& t) { t.write ("<SETTINGS><VALUE name=\"sprak\" val=\"sv\"/></SETTINGS>"); }, true, std::nullopt },
        { "unreadable: a folder in the file's place", [] (SettingsFile& t) { ASSERT_TRUE (t.settings().createDirectory()); }, true, std::nullopt },
        { "folder cannot be created: a file in its place",
          [] (SettingsFile& t)
          {
              ASSERT_TRUE (t.home.getChildFile (".config").createDirectory());
              ASSERT_TRUE (t.settings().getParentDirectory().replaceWithText ("not a folder"));
          },
          true, std::nullopt },
        { "en, other keys around it (one differing only in case)",
          [] (SettingsFile& t) { t.write (properties ({ { "theme", "dark" }, { "sprak", "en" }, { "Sprak", "sv" }, { "zoom", "1.25" } })); },
          true, Keys { { "theme", "dark" }, { "sprak", "sv" }, { "Sprak", "sv" }, { "zoom", "1.25" } } },
        { "sv", [] (SettingsFile& t) { t.write (properties ({ { "sprak", "sv" }, { "theme", "dark" } })); }, false,
          Keys { { "sprak", "en" }, { "theme", "dark" } } },
        { "EN in upper case means Swedish", [] (SettingsFile& t) { t.write (properties ({ { "sprak", "EN" } })); }, false,
          Keys { { "sprak", "en" } } },
        { "another language code means Swedish", [] (SettingsFile& t) { t.write (properties ({ { "sprak", "de" } })); }, false,
          Keys { { "sprak", "en" } } },
        { "empty value: the system decides", [] (SettingsFile& t) { t.write (properties ({ { "sprak", "" }, { "theme", "dark" } })); },
          true, Keys { { "sprak", "sv" }, { "theme", "dark" } } },
        { "a sibling's file in the binary format",
          [] (SettingsFile&)
          {
              auto options = sprak::installningar();
              options.storageFormat = juce::PropertiesFile::storeAsBinary;
              juce::PropertiesFile sibling (options);
              sibling.setValue ("sprak", "sv");
              sibling.setValue ("theme", "light");
              ASSERT_TRUE (sibling.save());
          },
          false, Keys { { "sprak", "en" }, { "theme", "light" } } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        home.deleteRecursively();
        ASSERT_TRUE (home.createDirectory());
        row.prepare (*this);
        const auto before = snapshot();

        // Loaded already, in the other language: the reload has to set it.
        sprak::laddat() = true;
        sprak::lage() = ! row.englishAfterReload;

        sprak::laddaOm();
        EXPECT_TRUE (sprak::laddat());
        EXPECT_EQ (sprak::lage(), row.englishAfterReload);
        EXPECT_EQ (snapshot(), before) << "a reload must not write";

        sprak::vaxla();
        EXPECT_EQ (sprak::lage(), ! row.englishAfterReload) << "the new language holds even when it cannot be stored";
        if (row.keysAfterToggle)
            EXPECT_EQ (storedKeys(), *row.keysAfterToggle);
        else
            EXPECT_EQ (snapshot(), before);
    }
}

TEST_F (SettingsFile, TwoTogglesInARowWriteEnThenSv)
{
    write (properties ({ { "theme", "dark" } }));

    sprak::vaxla(); // nothing loaded yet: the first press means English
    EXPECT_TRUE (sprak::engelska());
    EXPECT_EQ (storedKeys(), (Keys { { "sprak", "en" }, { "theme", "dark" } }));

    sprak::vaxla();
    EXPECT_FALSE (sprak::engelska());
    EXPECT_EQ (storedKeys(), (Keys { { "sprak", "sv" }, { "theme", "dark" } }));
}

TEST_F (SettingsFile, AReloadFollowsWhatASiblingStoredSince)
{
    write (properties ({ { "sprak", "en" } }));
    sprak::laddaOm();
    EXPECT_TRUE (sprak::engelska());

    write (properties ({ { "sprak", "sv" } }));
    sprak::laddaOm();
    EXPECT_FALSE (sprak::engelska());
}

TEST (SystemLanguage, SwedishOnlyWhenTheUserOrDisplayLanguageStartsWithSv)
{
    struct Row
    {
        const char* user;
        const char* display;
        bool english;
    };
    const Row rows[] = {
        { "sv", "sv-SE", false },
        { "SV", "", false }, // case is ignored
        { "sv", "sv-FI", false },
        { "", "sv", false },
        { "en", "en-GB", true },
        { "de", "de-DE", true },
        { "", "", true }, // the C locale names no language
        { "se", "se-NO", true },
    };
    for (const auto& row : rows)
        EXPECT_EQ (sprak::engelskaFor (row.user, row.display), row.english) << row.user << " / " << row.display;
}

// Asking the system for its language must not leave the host's C locale
// switched to the environment's (number formatting would change under it).
TEST (SystemLanguage, LeavesTheProcessLocaleAsItFoundIt)
{
    const std::string original = std::setlocale (LC_ALL, nullptr);
    std::setlocale (LC_ALL, "C");
    ScopedEnvironment env;
    env.set ("LC_ALL", "C.UTF-8");

    sprak::systemetArEngelskt();
    EXPECT_EQ (std::string (std::setlocale (LC_ALL, nullptr)), "C");

    std::setlocale (LC_ALL, original.c_str());
}

} // namespace
