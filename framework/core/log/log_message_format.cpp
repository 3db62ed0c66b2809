// log_message_format.cpp: log message formatting (see log_message_format.h).
#include "framework/core/log/log_message_format.h"

#include "framework/core/exceptions/format.h"
#include "framework/core/text/utf8.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <deque>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zel::log::detail {

// The rebuilt argument array is handed to the runtime as a va_list, which on this target is a
// plain pointer to 4-byte argument slots.
static_assert(std::is_same_v<va_list, char*>, "the log formatter builds i386 argument blocks");

namespace {

// Tells what a conversion reads, and so how many 4-byte slots the walk steps over: zero for none,
// one for word, wide_text and wide_char, two for integer64 and floating. A wrong kind would shift
// the arguments after it. Values for a '*' width or precision are read separately.
enum class argument_kind {
    none,        // "%%" and conversions the runtime does not know
    word,        // 4-byte integers, characters, pointers and narrow texts
    integer64,   // ll, I64 and j integers
    floating,    // double
    wide_text,   // rewritten to %hs
    wide_char,   // rewritten to %hs
};

// Positions are offsets into the format. For "%5.3ls" begin is 0, precision_begin is 2 and end is
// 6, so the part before precision_begin is "%5", which is kept when the conversion is rewritten.
struct conversion {
    size_t begin = 0;            // the '%'
    size_t precision_begin = 0;  // the '.' of the precision, or the size prefix when none
    size_t end = 0;              // one past the conversion character
    bool star_width = false;
    bool star_precision = false;
    bool has_precision = false;
    int precision = 0;           // when given as digits
    bool long_double = false;
    argument_kind kind = argument_kind::none;
};

std::string_view size_prefix_at(std::string_view rest) {
    // Longer prefixes stand before the ones they start with. With "l" ahead of "ll", "%lld" would
    // take its second 'l' as the conversion character and read no argument.
    for (std::string_view prefix : {"I64", "I32", "hh", "ll", "h", "l", "w", "I", "j", "z", "t", "L"}) {
        if (rest.substr(0, prefix.size()) == prefix) {
            return prefix;
        }
    }
    return {};
}

argument_kind kind_of(char conversion_char, std::string_view size) {
    const bool wide_size = size == "l" || size == "w";
    switch (conversion_char) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
        return size == "ll" || size == "I64" || size == "j" ? argument_kind::integer64 : argument_kind::word;
    case 'c':
        return wide_size ? argument_kind::wide_char : argument_kind::word;
    // C and S are wide by default in this dialect and only the h prefix makes them narrow; c and s
    // are the reverse and need l or w to be wide.
    case 'C':
        return size == "h" ? argument_kind::word : argument_kind::wide_char;
    case 's':
        return wide_size ? argument_kind::wide_text : argument_kind::word;
    case 'S':
        return size == "h" ? argument_kind::word : argument_kind::wide_text;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        return argument_kind::floating;
    case 'p': case 'n': case 'Z':
        return argument_kind::word;
    // No argument is read, so "%%" passes through without moving the walk.
    default:
        return argument_kind::none;
    }
}

size_t skip_digits(std::string_view text, size_t position) {
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        ++position;
    }
    return position;
}

// Parses the conversion that starts at the '%' at position; returns false when the format
// ends inside it.
bool parse_conversion(std::string_view format, size_t position, conversion& result) {
    result = conversion{};
    result.begin = position++;
    while (position < format.size() && std::string_view(" #+-0").find(format[position]) != std::string_view::npos) {
        ++position;
    }
    if (position < format.size() && format[position] == '*') {
        result.star_width = true;
        ++position;
    } else {
        position = skip_digits(format, position);
    }
    // Marks where the rewrite cuts: flags and width lie before it, precision and size prefix after
    // it.
    result.precision_begin = position;
    if (position < format.size() && format[position] == '.') {
        result.has_precision = true;
        ++position;
        if (position < format.size() && format[position] == '*') {
            result.star_precision = true;
            ++position;
        } else {
            const size_t digits_end = skip_digits(format, position);
            for (size_t i = position; i < digits_end; ++i) {
                result.precision = result.precision * 10 + (format[i] - '0');
            }
            position = digits_end;
        }
    }
    const std::string_view size = size_prefix_at(format.substr(position));
    result.long_double = size == "L";
    position += size.size();
    // A format that ends before its conversion character, such as "50%", yields no conversion
    // here, and parse stops at that point.
    if (position >= format.size()) {
        return false;
    }
    result.kind = kind_of(format[position], size);
    result.end = position + 1;
    return true;
}

struct parsed_format {
    std::vector<conversion> conversions;
    bool has_wide = false;
    bool has_long_double = false;
};

parsed_format parse(std::string_view format) {
    parsed_format parsed;
    for (size_t position = format.find('%'); position != std::string_view::npos;) {
        conversion item;
        if (!parse_conversion(format, position, item)) {
            break;
        }
        parsed.has_wide |= item.kind == argument_kind::wide_text || item.kind == argument_kind::wide_char;
        parsed.has_long_double |= item.long_double;
        parsed.conversions.push_back(item);
        // Searching on from the end of the conversion keeps the second '%' of "%%" from starting a
        // new one.
        position = format.find('%', item.end);
    }
    return parsed;
}

// The format and argument block that the runtime formats after the wide conversions have
// been replaced by converted narrow texts.
class rebuilt_call {
public:
    void append_literal(std::string_view text) { format_.append(text); }

    void push_word(uint32_t value) { words_.push_back(value); }

    template <class T>
    void push_bytes(const T& value) {
        static_assert(sizeof(T) % sizeof(uint32_t) == 0);
        // An 8-byte value takes two slots with its bytes in memory order, as the runtime reads
        // them back from the block.
        uint32_t parts[sizeof(T) / sizeof(uint32_t)];
        std::memcpy(parts, &value, sizeof(T));
        words_.insert(words_.end(), std::begin(parts), std::end(parts));
    }

    // Keeps the text alive until formatting ends and passes it as a %hs argument.
    void push_text(std::string text) {
        texts_.push_back(std::move(text));
        // The address must stay valid until format() has run. A short string can keep its
        // characters inside the object itself, so the container must not move its elements;
        // push_back on a deque does not.
        push_word(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(texts_.back().c_str())));
    }

    std::string format() {
        words_.push_back(0); // never read; keeps data() valid when there are no arguments
        return zel::format_v(format_.c_str(), reinterpret_cast<va_list>(words_.data()));
    }

private:
    std::string format_;
    std::vector<uint32_t> words_;
    std::deque<std::string> texts_; // stable addresses
};

// "%", the flags and the width of a conversion, followed by "hs".
std::string narrow_text_spec(std::string_view format, const conversion& item) {
    return std::string(format.substr(item.begin, item.precision_begin - item.begin)) + "hs";
}

void rebuild_conversion(std::string_view format, const conversion& item, va_list& arguments, rebuilt_call& call) {
    // The caller's arguments come as width, precision, value, and must be both read and pushed in
    // that order.
    if (item.star_width) {
        call.push_word(static_cast<uint32_t>(va_arg(arguments, int)));
    }
    // -1 means no precision, and a negative '*' value counts the same, as in printf. A bare "."
    // gives 0, which prints no characters.
    int precision = item.has_precision ? item.precision : -1;
    if (item.star_precision) {
        precision = va_arg(arguments, int);
    }
    const std::string_view spec = format.substr(item.begin, item.end - item.begin);
    switch (item.kind) {
    case argument_kind::wide_text: {
        const auto* text = va_arg(arguments, const wchar_t*);
        if (text != nullptr) {
            // wcsnlen looks at no more than precision characters, so a text limited this way needs
            // no terminating null. With "%.3ls" and L"abcdef" the length is 3 and the spec becomes
            // "%hs".
            const size_t length = precision < 0 ? std::wcslen(text) : wcsnlen(text, static_cast<size_t>(precision));
            call.append_literal(narrow_text_spec(format, item));
            call.push_text(utf16_to_utf8(std::wstring_view(text, length)));
            return;
        }
        // For a null text the original spec stays as written, so a '*' precision in it still needs
        // its slot ahead of the pointer.
        call.append_literal(spec);
        if (item.star_precision) {
            call.push_word(static_cast<uint32_t>(precision));
        }
        call.push_word(0);
        return;
    }
    case argument_kind::wide_char: {
        const wchar_t character = static_cast<wchar_t>(va_arg(arguments, int));
        // The spec drops the precision here, but a '*' precision was still read above, which keeps
        // the walk on the right argument.
        call.append_literal(narrow_text_spec(format, item));
        call.push_text(utf16_to_utf8(std::wstring_view(&character, 1)));
        return;
    }
    default:
        break;
    }
    call.append_literal(spec);
    if (item.star_precision) {
        call.push_word(static_cast<uint32_t>(precision));
    }
    switch (item.kind) {
    case argument_kind::word:
        call.push_word(va_arg(arguments, uint32_t));
        break;
    case argument_kind::integer64:
        call.push_bytes(va_arg(arguments, uint64_t));
        break;
    case argument_kind::floating:
        call.push_bytes(va_arg(arguments, double));
        break;
    default:
        break;
    }
}

} // namespace

std::string format_message_v(const char* format, va_list arguments) {
    if (format == nullptr) {
        return {};
    }
    const std::string_view text(format);
    const parsed_format parsed = parse(text);
    // Comes before the other choices, because a format can hold both wide text and a long double,
    // and the walk could not step past the latter.
    if (parsed.has_long_double) {
        return std::string(text);
    }
    if (!parsed.has_wide) {
        return zel::format_v(format, arguments);
    }
    // The walk uses its own copy of the list, which rebuild_conversion takes by reference so that
    // each conversion goes on where the previous one stopped.
    va_list walk;
    va_copy(walk, arguments);
    rebuilt_call call;
    size_t position = 0;
    for (const conversion& item : parsed.conversions) {
        call.append_literal(text.substr(position, item.begin - position));
        rebuild_conversion(text, item, walk, call);
        position = item.end;
    }
    va_end(walk);
    // Adds what follows the last parsed conversion, including an unfinished one. For "a %ls b" the
    // pieces are "a ", "%hs" and " b".
    call.append_literal(text.substr(position));
    return call.format();
}

std::string format_message(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string result = format_message_v(format, arguments);
    va_end(arguments);
    return result;
}

} // namespace zel::log::detail
