#include "SprakHelpers.h"
#include "sprak/Ordlista.h"
#include "sprak/Oversattning.h"

#include <gtest/gtest.h>

using testsupport::ScopedLanguage;

namespace
{

juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

struct Row
{
    const char* in;
    const char* english;
};

// Texts as the interface shows them and what they become in English.
const Row kRows[] = {
    { "KAST", "ROLL" },
    { "  KAST", "  ROLL" },             // white space around a known text is kept
    { "KAST \n", "ROLL \n" },
    { "\tNIVÅ ", "\tLEVEL " },
    { "kast", "kast" },                 // lookups are case-sensitive
    { "SKARV", "SPLIT" },
    { "SKARV  L / R", "SPLIT  L / R" }, // its own row, two spaces and all
    { "SKARV L / R", "SKARV L / R" },   // inner spacing must match
    { "INSUG FRI", "INTAKE FREE" },     // its own row, not INSUG's
    { "INSUG", "INTAKE" },
    { "SIRAP 12 ms", "SIRAP 12 ms" },   // containing a key is not having a row
    { "RÖREN · 11 : 17 : 29 : 43", "THE PIPES · 11 : 17 : 29 : 43" },
    { "Längd", "Length" },
    { "LÄNGD", "LENGTH" },
    { "Fördröjer bara mellanregistret 300–800 Hz i rummet. Knack blir gummiaktiga.",
      "Delays only the mid range 300–800 Hz in the room. Knocks turn rubbery." },
    { "dynamiken", "the dynamics" },
    { "Små förändringar av det du har", "Small changes to what you have" },
    { "TUNNEL", "TUNNEL" },             // no row: stays as written
    { "DIAMETER", "DIAMETER" },
    { "PRESET", "PRESET" },
    { "", "" },
    { "   ", "   " },
};

TEST (Translation, EnglishLooksUpWholeTexts)
{
    ScopedLanguage english (true, true);
    for (const auto& row : kRows)
    {
        EXPECT_EQ (sprak::tr (utf8 (row.in)).toStdString(), row.english) << '"' << row.in << '"';
        EXPECT_EQ (sprak::trU (row.in).toStdString(), row.english) << '"' << row.in << '"';
    }
    EXPECT_EQ (sprak::trU (nullptr), juce::String());
}

TEST (Translation, SwedishOrNotYetLoadedLeavesEveryTextAlone)
{
    for (const auto& [loaded, en] : { std::pair { true, false }, std::pair { false, true }, std::pair { false, false } })
    {
        ScopedLanguage language (loaded, en);
        for (const auto& row : kRows)
            EXPECT_EQ (sprak::tr (utf8 (row.in)).toStdString(), row.in) << "loaded " << loaded << ": " << row.in;
    }
}

// The undo menu's entries: the verb and the caption each from its own row,
// a whole row for the pair first.
TEST (Translation, AVerbAndItsObjectAreTranslatedEachOnItsOwn)
{
    struct Case
    {
        const char *verb, *object, *english;
    };
    const Case cases[] = {
        { "Ångra", "Längd", "Undo Length" },
        { "Gör om", "KAST", "Redo ROLL" },
        { "Ångra", "Insug synk", "Undo Intake sync" },  // the caption's own row, not Insug's
        { "Ångra", "Diameter", "Undo Diameter" },       // no row: stays as written
        { "Ångra", "TRYCK", "Undo TRYCK" },             // a card title: the pair's whole row
        { "Gör om", "SUBSTANS", "Redo SUBSTANS" },
        { "Ångra", "", "Undo" },
    };
    for (const auto& c : cases)
    {
        const auto verb = utf8 (c.verb), object = utf8 (c.object);
        const auto swedish = object.isEmpty() ? verb : verb + " " + object;
        {
            ScopedLanguage english (true, true);
            EXPECT_EQ (sprak::trFras (verb, object), utf8 (c.english)) << swedish;
        }
        ScopedLanguage svenska (true, false);
        EXPECT_EQ (sprak::trFras (verb, object), swedish);
    }
}

// Painted captions may go through tr twice (trU, then the drawing routine):
// no English text may itself be a key, and every key must be whole and trimmed.
TEST (Translation, WordListIsStableUnderRepeatedTranslation)
{
    ScopedLanguage english (true, true);
    for (const auto& par : sprak::kOrdlista)
    {
        const auto sv = utf8 (par.sv), en = utf8 (par.en);
        EXPECT_EQ (sv.trim(), sv) << par.sv;
        EXPECT_EQ (sprak::tr (sprak::tr (sv)), en) << par.sv;
    }
}

// A small panel: the kinds of component the pass knows, one nested deeper.
struct Tree
{
    juce::Component root, group;
    juce::TextButton button { "KAST" };
    juce::Label label { {}, utf8 ("LÄNGD") };
    juce::Label untranslated { {}, "DIAMETER" };
    juce::ComboBox box;
    juce::Slider slider;

    Tree()
    {
        button.setTooltip ("Nytt rum, alltid inom genren");
        box.addSectionHeading (utf8 ("RÖR"));
        box.addItem ("INSUG FRI", 1);
        box.addItem ("SYNK 1/32", 2);
        box.addItem ("SYNK 1/16", 3);
        box.setSelectedId (3, juce::dontSendNotification);
        box.setTextWhenNothingSelected ("RUMMET");
        box.setTextWhenNoChoicesAvailable ("FRI");
        box.setTooltip (utf8 ("Lås INSUG till takten. FRI = använd INSUG-ratten."));
        slider.setTooltip (utf8 ("Tunnelns längd. Styr alla fyra rören samtidigt."));

        root.addAndMakeVisible (button);
        root.addAndMakeVisible (box);
        root.addAndMakeVisible (group);
        group.addAndMakeVisible (label);
        group.addAndMakeVisible (untranslated);
        group.addAndMakeVisible (slider);
    }

    juce::String heading() const
    {
        for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
            if (it.getItem().isSectionHeader)
                return it.getItem().text;
        return {};
    }

    std::vector<std::string> texts()
    {
        std::vector<juce::String> all { button.getButtonText(), button.getTooltip(), label.getText(), untranslated.getText(),
                                        box.getItemText (0), box.getItemText (1), box.getItemText (2), box.getText(),
                                        box.getTextWhenNothingSelected(), box.getTextWhenNoChoicesAvailable(),
                                        box.getTooltip(), heading(), slider.getTooltip() };
        std::vector<std::string> out;
        for (const auto& s : all)
            out.push_back (s.toStdString());
        return out;
    }
};

TEST (Translation, RelabellingPassInBothLanguages)
{
    const std::vector<std::string> swedish {
        "KAST", "Nytt rum, alltid inom genren", "LÄNGD", "DIAMETER",
        "INSUG FRI", "SYNK 1/32", "SYNK 1/16", "SYNK 1/16",
        "RUMMET", "FRI",
        "Lås INSUG till takten. FRI = använd INSUG-ratten.", "RÖR", "Tunnelns längd. Styr alla fyra rören samtidigt."
    };
    const std::vector<std::string> english {
        "ROLL", "A new room, always within the genre", "LENGTH", "DIAMETER",
        "INTAKE FREE", "SYNC 1/32", "SYNC 1/16", "SYNC 1/16",
        "THE ROOM", "FREE",
        "Lock INTAKE to the tempo. FREE = use the INTAKE knob.",
        "RÖR", // headings are translated by whoever adds them
        "The tunnel's length. Controls all four pipes at once."
    };

    for (const bool en : { false, true })
    {
        SCOPED_TRACE (en ? "English" : "Swedish");
        ScopedLanguage language (true, en);
        Tree tree;
        sprak::oversattAllt (tree.root);

        EXPECT_EQ (tree.texts(), en ? english : swedish);
        EXPECT_EQ (tree.box.getSelectedId(), 3) << "the same item stays selected";
    }
}

TEST (Translation, RelabellingANothingSelectedBoxKeepsItEmpty)
{
    ScopedLanguage english (true, true);
    juce::ComboBox box;
    box.addItem ("SYNK 1/8", 4);
    box.setTextWhenNothingSelected ("PRESET");
    sprak::oversattAllt (box);

    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (box.getText(), juce::String());
    EXPECT_EQ (box.getTextWhenNothingSelected(), "PRESET");
    EXPECT_EQ (box.getItemText (0), "SYNC 1/8");
}

} // namespace
