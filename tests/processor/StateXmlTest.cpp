// The saved state's XML reader (expat underneath): the same element tree as
// the framework's parser for well-formed text, nothing for the rest, and an
// answer for every input.

#include "processor/StateXml.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

using ravlund::parseStateXml;

namespace
{
std::unique_ptr<juce::XmlElement> parse (const std::string& text) { return parseStateXml (text.data(), text.size()); }
} // namespace

TEST (StateXml, SameTreeAsTheFrameworkForWellFormedText)
{
    const std::vector<std::string> documents = {
        // what saving writes
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <RAVLUND program=\"12\"><PARAM id=\"blandning\" value=\"0.3499999940395355\"/>"
        "<PARAM id=\"lengd\" value=\"28.00008201599121\"/></RAVLUND>",
        // no declaration, whitespace, comments, a processing instruction, nesting, text, CDATA
        "<RAVLUND program=\"3\">\n  <!-- note -->\n  <PARAM id=\"rost\" value=\"0.5\"/>\n  <?pi data?>\n"
        "  <OTHER a=\"1\" b='2'><INNER>text</INNER><![CDATA[<raw>]]></OTHER>\n</RAVLUND>",
        // entities and character references in attributes and text
        "<RAVLUND program=\"&#x31;&#50;\" name=\"a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos;\">x &amp; y</RAVLUND>",
        // Swedish letters and more
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><RAVLUND name=\"r\xc3\xb6r \xe2\x80\x94 \xf0\x9f\x8e\xb5\"/>",
        // a declaration naming another encoding is read as UTF-8 all the same
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><RAVLUND a=\"\xc3\xa5\"/>",
    };

    for (const auto& text : documents)
    {
        SCOPED_TRACE (text);
        const auto ours = parse (text);
        const auto theirs = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
        ASSERT_NE (ours, nullptr);
        ASSERT_NE (theirs, nullptr);
        EXPECT_TRUE (ours->isEquivalentTo (theirs.get(), false))
            << ours->toString().toStdString() << "\n" << theirs->toString().toStdString();
    }
}

TEST (StateXml, RefusesWhatIsNotWellFormed)
{
    std::string deep;
    for (int i = 0; i < 65; ++i)
        deep += "<a>";
    for (int i = 0; i < 65; ++i)
        deep += "</a>";
    std::string deepButAllowed;
    for (int i = 0; i < 64; ++i)
        deepButAllowed += "<a>";
    for (int i = 0; i < 64; ++i)
        deepButAllowed += "</a>";

    const std::vector<std::string> refused = {
        "",
        "hello",
        "<RAVLUND>",
        "<RAVLUND></PARAM>",
        "<RAVLUND a=\"1\" a=\"2\"/>",
        "<RAVLUND/>junk",
        "<RAVLUND/><RAVLUND/>",
        "<RAVLUND a=1/>",
        "<RAVLUND a=\"&undefined;\"/>",
        // the finding that hung the framework's parser: a declaration broken off by another
        "<?xml version=\"1.0\" encoding<?xml version=\"1.0\" encoding=\"UTF-8\"?> <RAVLUND program=\"12\"/>",
        // entity declarations, the way to an expansion bomb
        "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><r>&b;</r>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>",
        deep,
    };

    for (const auto& text : refused)
        EXPECT_EQ (parse (text), nullptr) << text;

    EXPECT_NE (parse (deepButAllowed), nullptr);
    EXPECT_NE (parse ("<!DOCTYPE RAVLUND><RAVLUND/>"), nullptr); // a declaration alone declares no entity
}
