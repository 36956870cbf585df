#include "StateXml.h"

#include <expat.h>

#include <climits>
#include <type_traits>
#include <vector>

namespace ravlund
{

namespace
{
    // The saved state is two levels deep. The cap keeps the tree's recursive
    // destruction far from the end of the stack, whatever the input.
    constexpr std::size_t kMaxDepth = 64;

    struct TreeBuilder
    {
        XML_Parser parser = nullptr;
        std::unique_ptr<juce::XmlElement> root;
        std::vector<juce::XmlElement*> open; // innermost last
        juce::MemoryBlock text;              // character data since the last tag
        bool refused = false;                // expat may still call a handler or two

        void refuse()
        {
            refused = true;
            XML_StopParser (parser, XML_FALSE);
        }

        // Like the framework's parser: text that is only whitespace is dropped.
        void flushText()
        {
            if (text.isEmpty())
                return;

            const auto s = juce::String::fromUTF8 (static_cast<const char*> (text.getData()), static_cast<int> (text.getSize()));
            text.reset();

            if (! open.empty() && ! s.containsOnly (" \t\r\n"))
                open.back()->addChildElement (juce::XmlElement::createTextElement (s));
        }

        static void XMLCALL start (void* userData, const XML_Char* name, const XML_Char** attributes)
        {
            auto& b = *static_cast<TreeBuilder*> (userData);
            if (b.refused)
                return;

            b.flushText();

            if (b.open.size() >= kMaxDepth)
                return b.refuse();

            auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
            for (auto** a = attributes; a[0] != nullptr; a += 2)
                element->setAttribute (juce::Identifier (juce::String::fromUTF8 (a[0])), juce::String::fromUTF8 (a[1]));

            auto* raw = element.get();
            if (b.open.empty())
                b.root = std::move (element);
            else
                b.open.back()->addChildElement (element.release());
            b.open.push_back (raw);
        }

        static void XMLCALL end (void* userData, const XML_Char*)
        {
            auto& b = *static_cast<TreeBuilder*> (userData);
            if (b.refused || b.open.empty())
                return;

            b.flushText();
            b.open.pop_back();
        }

        static void XMLCALL characters (void* userData, const XML_Char* s, int length)
        {
            auto& b = *static_cast<TreeBuilder*> (userData);
            if (! b.refused)
                b.text.append (s, static_cast<std::size_t> (length));
        }

        // Saving never declares entities; refusing them ends any entity expansion attack.
        static void XMLCALL entityDeclaration (void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                               const XML_Char*, const XML_Char*, const XML_Char*)
        {
            static_cast<TreeBuilder*> (userData)->refuse();
        }
    };

    struct ParserDeleter
    {
        void operator() (XML_Parser p) const { XML_ParserFree (p); }
    };
} // namespace

std::unique_ptr<juce::XmlElement> parseStateXml (const char* utf8, std::size_t length)
{
    if (length > static_cast<std::size_t> (INT_MAX))
        return nullptr;

    // The encoding given here overrides the document's own declaration: the
    // text is UTF-8 whatever it claims, as the framework's parser reads it.
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));
    if (parser == nullptr)
        return nullptr;

    TreeBuilder builder;
    builder.parser = parser.get();
    XML_SetUserData (parser.get(), &builder);
    XML_SetElementHandler (parser.get(), TreeBuilder::start, TreeBuilder::end);
    XML_SetCharacterDataHandler (parser.get(), TreeBuilder::characters);
    XML_SetEntityDeclHandler (parser.get(), TreeBuilder::entityDeclaration);

    if (XML_Parse (parser.get(), utf8, static_cast<int> (length), XML_TRUE) != XML_STATUS_OK || builder.refused)
        return nullptr;

    return std::move (builder.root);
}

} // namespace ravlund
