// xml_text_sink.h: where the XML writer puts its characters: into a buffer, or nowhere while
// it only counts. Both passes run the same code, so the count always matches the text.
//
//   zel::xml::text_sink counter(nullptr);
//   write(counter);
//   std::wstring text(counter.count(), L'\0');
//   zel::xml::text_sink writer(text.data());
//   write(writer);
#pragma once
#include <cstddef>
#include <string_view>

namespace zel::xml {

class text_sink {
public:
    explicit text_sink(wchar_t* buffer) noexcept : buffer_(buffer) {}

    void put(wchar_t character) noexcept {
        if (buffer_ != nullptr) {
            buffer_[count_] = character;
        }
        ++count_;
    }

    void put(std::wstring_view text) noexcept {
        if (buffer_ != nullptr) {
            text.copy(buffer_ + count_, text.size());
        }
        count_ += text.size();
    }

    void put_tabs(int count) noexcept {
        for (int i = 0; i < count; ++i) {
            put(L'\t');
        }
    }

    // Takes back the last character (the blank that follows a name or an attribute).
    void drop_last() noexcept { --count_; }

    size_t count() const noexcept { return count_; }

private:
    wchar_t* buffer_;
    size_t count_ = 0;
};

} // namespace zel::xml
