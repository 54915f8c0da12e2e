#pragma once

// The event-driven XML reader for documents from outside (feeds). It never loads external
// entities or DTDs, refuses entity declarations (no expansion bombs), and bounds the bytes it
// reads and the depth of elements.

#include <cstddef>
#include <optional>
#include <string_view>

namespace ulmar::platform {

/// The attributes of one element, as the parser gives them (qualified names, no namespace
/// processing).
class XmlAttributes {
public:
    explicit XmlAttributes(const char** pairs) : pairs_(pairs) {}
    bool empty() const { return !pairs_ || !pairs_[0]; }
    std::optional<std::string_view> find(std::string_view name) const;

private:
    const char** pairs_;
};

class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual void startElement(std::string_view name, const XmlAttributes& attributes) = 0;
    virtual void characters(std::string_view text) = 0;
    virtual void endElement(std::string_view name) = 0;
};

struct XmlLimits {
    std::size_t maxBytes = 8u << 20;
    std::size_t maxDepth = 256;
};

/// Runs the handler over the document. False when the document is not well-formed, breaks a
/// limit or declares entities; the handler may have seen part of it by then.
bool parseXml(std::string_view document, XmlHandler& handler, XmlLimits limits = {});

} // namespace ulmar::platform
