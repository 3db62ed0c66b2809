// The VS_VERSIONINFO walk over synthetic blocks: where "ProductId" is found, and that damaged
// or hostile blocks give "not found" without reading past their end.
#include "framework/product/identity/version_info_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Builds version-resource blocks byte by byte and checks what find_product_id returns for them.
// Nodes are assembled from the leaves up: each helper returns a finished node with its length
// filled in, and the parent copies it in at a 4-byte boundary. The first test feeds well-formed
// trees and compares the text found. The second starts from one good block, damages a single place
// per row and expects no result.
void put16(bytes& out, std::size_t at, uint16_t value) {
    // Overwrites two bytes already in the buffer, so at + 2 must not exceed its size. memcpy works
    // at any alignment and stores the low byte first on Windows.
    std::memcpy(out.data() + at, &value, sizeof(value));
}

void append_text(bytes& out, const std::wstring& text) {
    for (const wchar_t c : text) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    // The two zero bytes are the UTF-16 terminator, so "ProductId" takes 9 * 2 + 2 = 20 bytes.
    out.push_back(0);
    out.push_back(0);
}

// Aligns relative to the start of this vector. That still holds after nesting, because a parent
// pads itself before it copies a child in: 38 bytes become 40, and the child starts there.
void pad4(bytes& out) {
    while (out.size() % 4 != 0) {
        out.push_back(0);
    }
}

// One node in the published layout: header, key, padding, value, padding, children.
bytes node(const std::wstring& key, const std::wstring* text_value, const std::vector<bytes>& children = {}) {
    bytes out(6, 0);
    append_text(out, key);
    pad4(out);
    // Without a value both the value length and the type stay 0, which differs from an empty
    // string: that one has length 1 for its terminator.
    if (text_value) {
        append_text(out, *text_value);
        // A text value is counted in 16-bit characters including the terminator, not in bytes:
        // "ostrel-av" gives 10 and takes 20 bytes.
        put16(out, 2, static_cast<uint16_t>(text_value->size() + 1));
        put16(out, 4, 1);
    }
    for (const bytes& child : children) {
        // Padding goes before a child and not after it, so it counts in the parent's length but
        // not in that of the child before it.
        pad4(out);
        out.insert(out.end(), child.begin(), child.end());
    }
    // The length covers the children too, so it can be written only once they are in. The field
    // has 16 bits; a node must stay below 65536 bytes.
    put16(out, 0, static_cast<uint16_t>(out.size()));
    return out;
}

bytes string(const std::wstring& key, const std::wstring& value) {
    return node(key, &value);
}

bytes table(const std::vector<bytes>& strings) {
    return node(L"040904B0", nullptr, strings);
}

// Does not go through node() because the root's value is binary: its type stays 0 and its length
// is in bytes. The key ends at 6 + 32 = 38, padding brings that to 40, and the first child starts
// at 40 + 52 = 92.
bytes version_info(const std::vector<bytes>& children) {
    // The root's value is the 52-byte VS_FIXEDFILEINFO.
    bytes out(6, 0);
    append_text(out, L"VS_VERSION_INFO");
    pad4(out);
    put16(out, 2, 52);
    out.resize(out.size() + 52, 0);
    for (const bytes& child : children) {
        pad4(out);
        out.insert(out.end(), child.begin(), child.end());
    }
    put16(out, 0, static_cast<uint16_t>(out.size()));
    return out;
}

bytes var_file_info() {
    return node(L"VarFileInfo", nullptr, {node(L"Translation", nullptr)});
}

std::wstring found(const bytes& block) {
    const wchar_t* id = zel::product::find_product_id(block.data(), block.size());
    return id ? std::wstring(id) : L"<none>";
}

TEST(version_info_walk, where_the_product_id_is_found) {
    struct row {
        const char* name;
        bytes block;
        const wchar_t* expected;
    };
    // Some rows rule out a specific shortcut: "ProductIdentifier" begins with "ProductId", so
    // comparing a prefix would match it, and the table under VarFileInfo holds the right key in
    // the wrong place.
    const row rows[] = {
        {"first table", version_info({node(L"StringFileInfo", nullptr, {table({string(L"CompanyName", L"Ostrel"),
                                                                               string(L"ProductId", L"ostrel-av")})})}),
         L"ostrel-av"},
        {"second table",
         version_info({node(L"StringFileInfo", nullptr,
                            {table({string(L"CompanyName", L"x")}), table({string(L"ProductId", L"velmora-vpn")})})}),
         L"velmora-vpn"},
        {"after VarFileInfo",
         version_info({var_file_info(), node(L"StringFileInfo", nullptr, {table({string(L"ProductId", L"a-b")})})}),
         L"a-b"},
        {"keys in other letter case",
         version_info({node(L"stringfileinfo", nullptr, {table({string(L"PRODUCTID", L"velmora-av")})})}),
         L"velmora-av"},
        {"first of two", version_info({node(L"StringFileInfo", nullptr, {table({string(L"ProductId", L"one-1"),
                                                                               string(L"ProductId", L"two-2")})})}),
         L"one-1"},
        {"empty value", version_info({node(L"StringFileInfo", nullptr, {table({string(L"ProductId", L"")})})}), L""},
        {"only VarFileInfo", version_info({var_file_info()}), L"<none>"},
        {"other keys only",
         version_info({node(L"StringFileInfo", nullptr, {table({string(L"ProductIdentifier", L"x-y")})})}), L"<none>"},
        {"string table outside StringFileInfo", version_info({node(L"VarFileInfo", nullptr, {table({string(L"ProductId", L"x-y")})})}),
         L"<none>"},
        {"key without a value", version_info({node(L"StringFileInfo", nullptr, {table({node(L"ProductId", nullptr)})})}),
         L"<none>"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(found(r.block), r.expected) << r.name;
    }
}

// A well-formed block, and the offset of the "ProductId" node that a hostile variant damages.
struct sample {
    bytes block;
    std::size_t product_id;
};

// Locates the node by its encoded bytes, which works because parents copy children unchanged. Here
// it starts at 92 + 36 + 24 = 152, after the root's head and the heads of StringFileInfo and the
// table, and its 48 bytes end the 200-byte block.
sample well_formed() {
    const bytes id = string(L"ProductId", L"ostrel-av");
    sample s{version_info({node(L"StringFileInfo", nullptr, {table({id})})}), 0};
    const auto at = std::search(s.block.begin(), s.block.end(), id.begin(), id.end());
    s.product_id = static_cast<std::size_t>(at - s.block.begin());
    return s;
}

TEST(version_info_walk, damaged_blocks_give_nothing_and_stay_inside) {
    // Without this check the rows below could pass merely because the undamaged block gives
    // nothing either.
    ASSERT_EQ(found(well_formed().block), L"ostrel-av");
    struct row {
        const char* name;
        std::function<void(sample&)> damage;
    };
    // The lengths are worked out from the 48-byte ProductId node: 4 + 2 + 20 + 4 = 30 ends it two
    // bytes into its value, which starts at 28, and 6 + 18 = 24 ends it right before the key's
    // terminator.
    const row rows[] = {
        {"root longer than the block", [](sample& s) { put16(s.block, 0, static_cast<uint16_t>(s.block.size() + 4)); }},
        {"root length below its header", [](sample& s) { put16(s.block, 0, 4); }},
        {"child longer than its parent", [](sample& s) { put16(s.block, s.product_id, 0x7FFF); }},
        {"child of length zero", [](sample& s) { put16(s.block, s.product_id, 0); }},
        {"value cut off by the node's length",
         [](sample& s) { put16(s.block, s.product_id, static_cast<uint16_t>(4 + 2 + 20 + 4)); }},
        {"value without its terminator",
         [](sample& s) {
             // The end comes from the node's own length, low byte first; the two bytes before it
             // are the value's terminator, which becomes an 'x'.
             const std::size_t end = s.product_id + (s.block[s.product_id] | s.block[s.product_id + 1] << 8);
             s.block[end - 2] = 'x';
             s.block[end - 1] = 0;
         }},
        {"key cut off by the node's length", [](sample& s) { put16(s.block, s.product_id, 6 + 18); }},
        {"truncated to half", [](sample& s) { s.block.resize(s.block.size() / 2); }},
        {"truncated to a header", [](sample& s) { s.block.resize(4); }},
    };
    for (const row& r : rows) {
        sample s = well_formed();
        // Shrinking a vector keeps its storage, with the cut bytes still behind the end; hence the
        // walk gets a fresh copy below and not this block.
        r.damage(s);
        // The walk sees only the bytes it is given: a copy of exactly that size.
        const bytes exact(s.block.begin(), s.block.end());
        EXPECT_EQ(found(exact), L"<none>") << r.name;
    }
    // A null pointer must give null even when the size claims 100 bytes.
    EXPECT_EQ(zel::product::find_product_id(nullptr, 100), nullptr);
}

} // namespace
