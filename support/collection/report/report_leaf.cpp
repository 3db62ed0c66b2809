// report_leaf.cpp: report leaves, their values and their XML form (see report_leaf.h).
#include "support/collection/report/report_leaf.h"

#include "framework/core/exceptions/format.h"
#include "support/collection/report/decimal_text.h"
#include "support/collection/report/report_value_text.h"

#include <cstring>
#include <new>

void cLeaf::clear() noexcept {
    value_.reset();
}

void cLeaf::setValue(int32_t type, const void* bytes, size_t size) noexcept {
    value_.reset();
    type_ = type;
    try {
        const auto* first = static_cast<const uint8_t*>(bytes);
        value_.emplace(first, first + size);
    } catch (const std::bad_alloc&) {
        value_.reset();
    }
}

void cLeaf::setText(std::wstring_view text) noexcept {
    value_.reset();
    type_ = text_value;
    try {
        std::vector<uint8_t> bytes((text.size() + 1) * sizeof(wchar_t), 0);
        std::memcpy(bytes.data(), text.data(), text.size() * sizeof(wchar_t));
        value_ = std::move(bytes);
    } catch (const std::bad_alloc&) {
        value_.reset();
    }
}

// The text is widened as a "%S" argument is, so the size is that of the wide text.
void cLeaf::setNarrowText(const char* text) noexcept {
    if (text == nullptr) {
        return;
    }
    try {
        setText(zel::support::format_wide(L"%S", text));
    } catch (const std::bad_alloc&) {
        value_.reset();
    }
}

void cLeaf::setFlag(uint16_t word) noexcept {
    const uint32_t stored = word;
    setValue(flag_value, &stored, sizeof stored);
}

bool cLeaf::readXml(const XmlNode& element) {
    if (element.isEmpty()) {
        return false;
    }
    value_.reset();
    type_ = 0;
    const XmlAttribute* type = element.findAttribute(L"VALUETYPE");
    if (type != nullptr && type->value) {
        type_ = static_cast<int32_t>(zel::report::read_decimal(*type->value));
    }
    const XmlAttribute* data = element.findAttribute(L"DATA");
    if (data != nullptr && data->value) {
        try {
            value_ = zel::report::value_from_data(type_, *data->value);
        } catch (const std::bad_alloc&) {
            value_.reset();
        }
    }
    return cNode::readXml(element);
}

// A leaf without value keeps its title and STATUS in the file; DATA, VALUETYPE and VALUESIZE
// describe a value and are left out.
bool cLeaf::writeAttributes(XmlNode& element) const {
    const bool written = cNode::writeAttributes(element);
    if (!written || !value_) {
        return written;
    }
    if (const std::optional<std::wstring> data = zel::report::data_text(type_, *value_)) {
        element.addAttribute(L"DATA", data->c_str());
    }
    element.addAttribute(L"VALUETYPE", zel::support::format_wide(L"%u", static_cast<uint32_t>(type_)).c_str());
    element.addAttribute(L"VALUESIZE", zel::support::format_wide(L"%u", valueSize()).c_str());
    return written;
}
