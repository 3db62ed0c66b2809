// xml_parser.cpp: the forgiving XML parser (see xml_parser.h).
//
// The grammar is naturally recursive (one element inside another); the open elements are kept
// on an explicit stack instead, so the depth of a document cannot exhaust the thread's stack.
// The document node is the bottom of the stack and starts in its content; every other element
// starts with its attributes. An element is complete at its end tag, at "/>", or when an end
// tag naming an outer element closes it.
#include "support/collection/xml/xml_parser.h"

#include "support/collection/xml/xml_entities.h"
#include "support/collection/xml/xml_node_data.h"
#include "support/collection/xml/xml_tokenizer.h"

#include <optional>
#include <vector>

namespace zel::xml {
namespace {

// Trims blanks from both ends.
std::wstring_view trimmed(std::wstring_view text) noexcept {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool ends_name(wchar_t c) noexcept {
    return is_blank(c) || c == L'/' || c == L'<' || c == L'=' || c == L'>';
}

class parser {
public:
    parser(std::wstring_view text, XmlNodeData& document) : tokens_(text) { open_.push_back(&document); }

    parse_outcome run();

private:
    enum class start_tag_end { content, complete, stop };

    bool fail(XmlError error) noexcept {
        error_ = error;
        return false;
    }

    void warn(size_t position) noexcept {
        error_ = XmlError::unmatched_end_tag_warning;
        warning_position_ = position;
    }

    XmlNodeData& top() const noexcept { return *open_.back(); }

    bool content_token(const token& current);
    bool start_tag(const token& current);
    bool end_tag(const token& current);
    bool clear_section(const token& current);
    bool end_of_text() noexcept;
    start_tag_end attributes(XmlNodeData& element);
    bool add_pending_text(XmlNodeData& element, size_t end);
    bool name_matches(const XmlNodeData& element, size_t end_tag_name) const noexcept;
    void complete_top();
    bool child_returned();

    tokenizer tokens_;
    std::vector<XmlNodeData*> open_;
    std::optional<size_t> run_start_ = 0; // start of the pending text run
    std::optional<size_t> pending_end_;   // index of the name of an end tag that closes outer elements
    size_t warning_position_ = 0;
    XmlError error_ = XmlError::none;
    bool finished_ = false;
};

parse_outcome parser::run() {
    while (!finished_ && content_token(tokens_.next())) {
    }
    return {error_, error_ == XmlError::unmatched_end_tag_warning ? warning_position_ : tokens_.position()};
}

// One token of the top element's content; false when parsing stops.
bool parser::content_token(const token& current) {
    switch (current.kind) {
    case token_kind::tag_start:
    case token_kind::declaration_start:
        return start_tag(current);
    case token_kind::end_tag_start:
        return end_tag(current);
    case token_kind::clear_section:
        return clear_section(current);
    case token_kind::end_of_text:
        return end_of_text();
    default:
        // Texts are picked up by position; stray '>', '=' and "/>" mean nothing here.
        return true;
    }
}

bool parser::start_tag(const token& current) {
    if (!add_pending_text(top(), current.start)) {
        return false;
    }
    const token name = tokens_.next();
    if (name.kind != token_kind::text) {
        return fail(XmlError::missing_start_tag_name);
    }
    XmlNode& child = top().append_child(std::wstring(name.text), current.kind == token_kind::declaration_start);
    open_.push_back(node_access::data(child));
    switch (attributes(top())) {
    case start_tag_end::content:
        return true;
    case start_tag_end::complete:
        complete_top();
        return child_returned();
    default:
        return false;
    }
}

bool parser::end_tag(const token& current) {
    if (!add_pending_text(top(), current.start)) {
        return false;
    }
    const token name = tokens_.next();
    if (name.kind != token_kind::text || tokens_.next().kind != token_kind::tag_close) {
        return fail(XmlError::missing_end_tag_name);
    }
    run_start_ = tokens_.position();
    if (!name_matches(top(), name.start)) {
        warn(tokens_.position());
        pending_end_ = name.start;
    }
    complete_top();
    if (open_.empty()) {
        // The document node itself was closed: nothing more is read.
        finished_ = true;
        return true;
    }
    return child_returned();
}

bool parser::clear_section(const token& current) {
    if (!add_pending_text(top(), current.start)) {
        return false;
    }
    const std::wstring_view rest = tokens_.text().substr(tokens_.position());
    std::wstring_view close = current.clear->close;
    if (!current.clear->subset_close.empty()) {
        const size_t first_close = rest.find(close);
        if (first_close != std::wstring_view::npos && rest.find(L'<') < first_close) {
            close = current.clear->subset_close;
        }
    }
    const size_t end = rest.find(close);
    if (end == std::wstring_view::npos) {
        return fail(XmlError::unmatched_clear_tag_end);
    }
    top().append_clear(XmlClear{std::wstring(rest.substr(0, end)), current.clear->open, close});
    tokens_.set_position(tokens_.position() + end + close.size());
    run_start_ = tokens_.position();
    return true;
}

// An element still open at the end of the text stays as it is; text after the last tag is
// dropped.
bool parser::end_of_text() noexcept {
    if (!top().declaration && top().parent != nullptr) {
        warn(tokens_.position());
    }
    return false;
}

parser::start_tag_end parser::attributes(XmlNodeData& element) {
    enum class expecting { name, equals, value } state = expecting::name;
    std::wstring_view name;
    for (;;) {
        const token current = tokens_.next();
        const bool closes = current.kind == token_kind::tag_close || current.kind == token_kind::short_close;
        if (state == expecting::name && current.kind == token_kind::text) {
            name = current.text;
            state = expecting::equals;
        } else if (state == expecting::equals && current.kind == token_kind::text) {
            element.attributes.push_back(XmlAttribute{std::wstring(name), std::nullopt});
            name = current.text;
        } else if (state == expecting::equals && current.kind == token_kind::equals) {
            state = expecting::value;
        } else if (state == expecting::value &&
                   (current.kind == token_kind::text || current.kind == token_kind::quoted_text)) {
            std::wstring_view value = current.text;
            if (element.declaration && value.ends_with(L'?')) {
                value.remove_suffix(1);
            }
            if (!name.empty()) {
                if (current.kind == token_kind::quoted_text) {
                    value = value.substr(1, value.size() - 2);
                }
                std::optional<std::wstring> decoded = decode_entities(value);
                if (!decoded) {
                    fail(XmlError::unknown_character_entity);
                    return start_tag_end::stop;
                }
                element.attributes.push_back(XmlAttribute{std::wstring(name), std::move(decoded)});
            }
            state = expecting::name;
        } else if (state != expecting::value && closes) {
            if (state == expecting::equals) {
                // "<?xml version='1.0'?>": the '?' before '>' is no attribute.
                if (element.declaration && name.ends_with(L'?')) {
                    name.remove_suffix(1);
                }
                if (!name.empty()) {
                    element.attributes.push_back(XmlAttribute{std::wstring(name), std::nullopt});
                }
            }
            run_start_ = tokens_.position();
            return current.kind == token_kind::tag_close ? start_tag_end::content : start_tag_end::complete;
        } else {
            fail(XmlError::unexpected_token);
            return start_tag_end::stop;
        }
    }
}

// Adds the text since the last tag, trimmed and decoded, when anything remains; the run is
// closed until the next tag ends.
bool parser::add_pending_text(XmlNodeData& element, size_t end) {
    if (!run_start_) {
        return true;
    }
    const size_t start = *run_start_;
    run_start_.reset();
    const std::wstring_view run = trimmed(tokens_.text().substr(start, end - start));
    if (run.empty()) {
        return true;
    }
    std::optional<std::wstring> decoded = decode_entities(run);
    if (!decoded) {
        return fail(XmlError::unknown_character_entity);
    }
    element.append_text(std::move(*decoded));
    return true;
}

// The element's name, ignoring case, starts the end tag's text and is followed there by a
// blank or one of "/<=>". The document node, which has no name, matches nothing.
bool parser::name_matches(const XmlNodeData& element, size_t end_tag_name) const noexcept {
    const std::wstring_view text = tokens_.text().substr(end_tag_name);
    const size_t length = element.name.size();
    return length != 0 && text.size() > length && starts_with_ignoring_case(text, element.name) &&
           ends_name(text[length]);
}

void parser::complete_top() {
    top().cut_to_size();
    open_.pop_back();
}

// The top element's child is complete. An end tag still pending closes the enclosing elements
// up to the one it names; reaching the document node with it is an error.
bool parser::child_returned() {
    while (pending_end_) {
        if (open_.size() == 1) {
            return fail(XmlError::unmatched_end_tag);
        }
        if (name_matches(top(), *pending_end_)) {
            pending_end_.reset();
        }
        complete_top();
    }
    return true;
}

} // namespace

parse_outcome parse_document(std::wstring_view text, XmlNodeData& document) {
    return parser(text, document).run();
}

} // namespace zel::xml
