// report_leaf.h: a leaf of the report tree, holding one typed value. Written as "LeafNode"
// with the value's text in DATA, its type in VALUETYPE and its size in bytes in VALUESIZE.
//
// Value types: 1 unsigned 16-bit number; 2 wide text stored with its terminator (size
// (characters + 1) * 2); 3 narrow text (no DATA); 4 signed 32-bit number; 5 signed 64-bit
// number; 6 bytes (DATA in base64); 7 unsigned 32-bit Win32 code; 8 a 16-bit flag where
// 0xFFFF means true. A leaf without value keeps its title and STATUS in the file but has no
// DATA, VALUETYPE or VALUESIZE.
//
//   cLeaf* leaf = folder->appendChild(std::make_unique<cLeaf>());
//   leaf->setShortDesc(L"External IP");
//   leaf->setText(L"1.2.3.4");
//   wchar_t shown[260];
//   leaf->formatValue(shown);
#pragma once
#include "support/collection/report/report_node.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class cLeaf : public cNode {
public:
    enum value_type : int32_t {
        uint16_value = 1,
        text_value = 2,
        narrow_text_value = 3,
        int32_value = 4,
        int64_value = 5,
        bytes_value = 6,
        win32_code_value = 7,
        flag_value = 8,
    };
    static constexpr uint16_t flag_true = 0xFFFF;

    int32_t kind() const noexcept override { return 3; }
    void clear() noexcept override;
    bool readXml(const XmlNode& element) override;
    bool writeAttributes(XmlNode& element) const override;

    bool hasValue() const noexcept { return value_.has_value(); }
    int32_t valueType() const noexcept { return type_; }
    uint32_t valueSize() const noexcept { return value_ ? static_cast<uint32_t>(value_->size()) : 0; }
    const std::vector<uint8_t>* value() const noexcept { return value_ ? &*value_ : nullptr; }

    // Stores a copy of the bytes under the type; a value that cannot be allocated leaves the
    // leaf without value.
    void setValue(int32_t type, const void* bytes, size_t size) noexcept;
    void setText(std::wstring_view text) noexcept;
    // Type 2 from narrow text in the runtime's current code page; a null text changes nothing.
    void setNarrowText(const char* text) noexcept;
    void setUInt16(uint16_t number) noexcept { setValue(uint16_value, &number, sizeof number); }
    void setInt32(int32_t number) noexcept { setValue(int32_value, &number, sizeof number); }
    void setInt64(int64_t number) noexcept { setValue(int64_value, &number, sizeof number); }
    void setBytes(const void* bytes, size_t size) noexcept { setValue(bytes_value, bytes, size); }
    void setWin32Code(uint32_t code) noexcept { setValue(win32_code_value, &code, sizeof code); }
    // The flag is kept in 4 bytes; only the word flag_true counts as true.
    void setFlag(uint16_t word) noexcept;

    // The value as shown to people, cut to the buffer: true when the type has such a text
    // (types 2 to 8), except for more than 87 bytes of type 6, which fill the buffer only
    // partly and give false. Without a displayable value the buffer is left untouched.
    bool formatValue(std::span<wchar_t, 260> buffer) const;

private:
    std::optional<std::vector<uint8_t>> value_;
    int32_t type_ = 0;
};
