/*
 * Wraps expat's callback parser. parseXml creates a parser, passes it a Context through the
 * user-data pointer and feeds the document in pieces of at most 1 MiB. Static callbacks forward
 * elements and text to the XmlHandler. The Context tracks element depth and a refused flag; a
 * callback that exceeds the depth limit or meets an entity declaration sets the flag and stops the
 * parser, which makes the current XML_Parse call fail.
 */
#include "Platform/XmlParser.h"

#include <algorithm>
#include <expat.h>
#include <memory>

namespace ulmar::platform {

namespace {

struct Context {
    XML_Parser parser;
    XmlHandler& handler;
    std::size_t maxDepth;
    std::size_t depth = 0;
    bool refused = false;

    void refuse() {
        refused = true;
        XML_StopParser(parser, XML_FALSE);
    }
};

void onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& context = *static_cast<Context*>(data);
    // depth counts open elements; with maxDepth 256, the 257th nested start is refused before the
    // handler sees it.
    if (++context.depth > context.maxDepth) return context.refuse();
    context.handler.startElement(name, XmlAttributes(attributes));
}

void onEnd(void* data, const XML_Char* name) {
    auto& context = *static_cast<Context*>(data);
    --context.depth;
    context.handler.endElement(name);
}

void onCharacters(void* data, const XML_Char* text, int length) {
    auto& context = *static_cast<Context*>(data);
    // Expat may split one run of text across several calls, so the handler has to join the pieces.
    context.handler.characters(std::string_view(text, static_cast<std::size_t>(length)));
}

void onEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                         const XML_Char*, const XML_Char*, const XML_Char*) {
    // Every entity declaration, internal or external, stops the parse, so no entity is ever
    // expanded.
    static_cast<Context*>(data)->refuse();
}

struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

} // namespace

std::optional<std::string_view> XmlAttributes::find(std::string_view name) const {
    if (!pairs_) return std::nullopt;
    // The array alternates names and values and ends at a null name; the first attribute with a
    // matching name wins.
    for (const char** pair = pairs_; pair[0]; pair += 2)
        if (name == pair[0]) return std::string_view(pair[1]);
    return std::nullopt;
}

bool parseXml(std::string_view document, XmlHandler& handler, XmlLimits limits) {
    if (document.size() > limits.maxBytes) return false;
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
    if (!parser) return false;
    Context context{parser.get(), handler, limits.maxDepth};
    XML_SetUserData(parser.get(), &context);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onCharacters);
    XML_SetEntityDeclHandler(parser.get(), onEntityDeclaration);
    // No parameter entities and no external subset: nothing outside the document is read.
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    constexpr std::size_t chunk = 1u << 20;
    std::size_t at = 0;
    do {
        // An empty document still makes one final call of length zero, which expat reports as not
        // well-formed. Each piece fits in an int because it is at most 1 MiB.
        std::size_t length = std::min(chunk, document.size() - at);
        bool last = at + length == document.size();
        if (XML_Parse(parser.get(), document.data() + at, static_cast<int>(length),
                      last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
            return false;
        at += length;
    } while (at < document.size());
    return !context.refused;
}

} // namespace ulmar::platform
